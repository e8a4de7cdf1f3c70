#include "TempDir.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>
#include <vector>

namespace zept::fakes {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
  const std::string pattern = (fs::temp_directory_path() / ("zept-" + prefix + "-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // A test without its folder would write somewhere else: it stops here.
  if (!mkdtemp(name.data())) throw std::runtime_error("no temporary folder at " + pattern);
  path_ = name.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempDir::MakeProgramFolder() const {
  fs::create_directories(path_ / "phonepics");
  return (path_ / "ZEPT.exe").string();
}

}  // namespace zept::fakes
