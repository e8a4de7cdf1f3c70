// Where ZEPT keeps its files beside the executable.
#pragma once

#include <string>

namespace zept {

// exe folder + "phonepics" + separator: the caller pictures and the
// phonebook files live there.
std::string PicsFolderFor(const std::string& exePath);

}  // namespace zept
