#include "platform/Platform.h"

namespace zept {

std::string ExtractFileDir(const std::string& path) {
  const auto pos = path.find_last_of("\\/");
  return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

}  // namespace zept
