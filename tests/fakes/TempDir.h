// A folder of its own for one test, so that tests running side by side
// never see each other's files.
#pragma once

#include <filesystem>
#include <string>

namespace zept::fakes {

class TempDir {
 public:
  // A new, empty folder in the system's temporary folder, named after
  // `prefix`; the test fails at once when it cannot be made.
  explicit TempDir(const std::string& prefix);
  // Removes the folder with everything in it.
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // ZEPT's folder: its phonepics folder made, gives the executable's path.
  std::string MakeProgramFolder() const;

 private:
  std::filesystem::path path_;
};

}  // namespace zept::fakes
