#include "platform/Platform.h"

namespace zept {

std::string ExtractFileDir(const std::string& path) {
  const auto pos = path.find_last_of("\\/");
  return pos == std::string::npos ? std::string() : path.substr(0, pos);
}

bool WriteFileWhole(FileSystem& files, const std::string& path, const std::string& data) {
  const std::string temp = path + ".tmp";
  if (files.WriteNew(temp, data) && files.Replace(temp, path)) return true;
  files.Remove(temp);
  return false;
}

}  // namespace zept
