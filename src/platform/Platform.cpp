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

// Both systems' standard file streams read a file whole alike. A path that
// names a folder opens on POSIX, and its first read throws: no file either.
bool FileSystem::ReadWhole(const std::string& path, std::string& data) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  try {
    data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    data.clear();
    return false;
  }
  return !file.bad();
}

}  // namespace zept
