// Splits a text the way a VCL string list does through its delimited-text
// property with the default settings: delimiter ",", quote '"', blanks also
// separate. Call-list lines and phonebook entry lines are both split so.
#pragma once

#include <string>
#include <vector>

namespace zept {

std::vector<std::string> SplitDelimitedText(const std::string& text);

}  // namespace zept
