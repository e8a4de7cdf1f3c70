#include "platform/Platform.h"

#include <fstream>
#include <iterator>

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

// Both systems' standard file streams read a file whole alike.
bool FileSystem::ReadWhole(const std::string& path, std::string& data) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

}  // namespace zept
