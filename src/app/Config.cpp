#include <string>

#include "app/Config.h"
#include "platform/Platform.h"

namespace zept {

std::string ConfigFileNameFor(const std::string& exePath) {
  // Exactly four characters go, whatever the extension looks like.
  const std::size_t keep = exePath.size() > 4 ? exePath.size() - 4 : 0;
  return exePath.substr(0, keep) + ".ini";
}

std::string PicsFolder(const std::string& configured) {
  if (configured.empty()) return configured;
  const char last = configured.back();
  if (last == '\\' || last == '/') return configured;
  return configured + kPathDelim;
}

}  // namespace zept
