#include <cstdint>
#include <string>

#include "app/Unit1.h"
#include "text/Numbers.h"
#include "text/Paths.h"

namespace zept {

std::string ConfigFileNameFor(const std::string& exePath) {
  // Exactly four characters go, whatever the extension looks like.
  const std::size_t keep = exePath.size() > 4 ? exePath.size() - 4 : 0;
  return exePath.substr(0, keep) + ".ini";
}

std::string DefaultPicsPath(const std::string& exePath) {
  return PicsFolderFor(exePath);
}

std::string PicsFolder(const std::string& configured) {
  if (configured.empty()) return configured;
  const char last = configured.back();
  if (last == '\\' || last == '/') return configured;
  return configured + kPathDelim;
}

std::int32_t ProfileInt(const std::string& text, std::int32_t def) {
  return StrToIntDef(text, def);
}

}  // namespace zept
