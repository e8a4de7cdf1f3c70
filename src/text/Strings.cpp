/*
 * Narrows two indexes from both ends, so a text of only such characters comes out empty.
 */
#include "text/Strings.h"

namespace zept {

std::string TrimControls(const std::string& text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return text.substr(b, e - b);
}

}  // namespace zept
