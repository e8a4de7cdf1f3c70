// Reading the arguments of an AT command: what the command parser, the
// phonebook and the call commands of the model share.
#pragma once

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace zept::phonesim {

inline std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

inline bool ParseInt(const std::string& text, int& v) {
  std::size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  if (b == e) return false;
  std::size_t i = b;
  if (text[i] == '-' || text[i] == '+') ++i;
  if (i == e) return false;
  long n = 0;
  for (; i < e; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    n = n * 10 + (text[i] - '0');
    if (n > 1000000000L) return false;
  }
  v = static_cast<int>(text[b] == '-' ? -n : n);
  return true;
}

// Splits a parameter list at commas outside quotes; quoted values lose their
// quotes and have their \HH escapes resolved.
inline std::vector<std::string> SplitArgs(const std::string& arg) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (std::size_t i = 0; i < arg.size(); ++i) {
    const char c = arg[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted && c == '\\' && i + 2 < arg.size() &&
               std::isxdigit(static_cast<unsigned char>(arg[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(arg[i + 2]))) {
      cur += static_cast<char>(std::strtol(arg.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else if (!quoted && c == ',') {
      out.push_back(cur);
      cur.clear();
    } else if (quoted || c != ' ') {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

inline bool Flag(const std::string& arg, int max, int& v) {
  if (arg.empty()) {
    v = 0;
    return true;
  }
  return ParseInt(arg, v) && v >= 0 && v <= max;
}

}  // namespace zept::phonesim
