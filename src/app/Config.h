// Where the configuration and the pictures are.
#pragma once

#include <string>

namespace zept {

constexpr const char* kConfigSection = "Main";
// The executable's name less its last four characters, plus ".ini".
std::string ConfigFileNameFor(const std::string& exePath);
// The configured pictures folder as file names are appended to it: with a
// separator at its end, given or not (an empty value stays empty).
std::string PicsFolder(const std::string& configured);

}  // namespace zept
