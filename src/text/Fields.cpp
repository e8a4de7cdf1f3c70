#include "text/Fields.h"

namespace zept {
namespace {

bool IsBlank(unsigned char c) { return c >= 1 && c <= 32; }

}  // namespace

std::vector<std::string> SplitDelimitedText(const std::string& text) {
  constexpr char kDelim = ',';
  constexpr char kQuote = '"';
  std::vector<std::string> items;
  // The text is walked as a zero-terminated string: a byte 0 ends it.
  const char* p = text.c_str();
  auto at = [&p]() { return static_cast<unsigned char>(*p); };
  while (IsBlank(at())) ++p;
  while (*p != '\0') {
    std::string item;
    if (*p == kQuote) {
      ++p;
      while (*p != '\0') {
        if (*p == kQuote) {
          ++p;
          if (*p != kQuote) break;  // closing mark; a doubled one stands for one
        }
        item.push_back(*p);
        ++p;
      }
    } else {
      while (at() > 32 && *p != kDelim) item.push_back(*p++);
    }
    items.push_back(std::move(item));
    while (IsBlank(at())) ++p;
    if (*p == kDelim) {
      if (p[1] == '\0') items.emplace_back();
      do {
        ++p;
      } while (IsBlank(at()));
    }
  }
  return items;
}

}  // namespace zept
