// Small searches and trims on the phone's reply lines.
#pragma once

#include <string>

namespace zept {

inline bool Contains(const std::string& text, const char* marker) {
  return text.find(marker) != std::string::npos;
}

// Removes leading and trailing characters with codes 0 to 32.
std::string TrimControls(const std::string& text);

}  // namespace zept
