#include "link/Identity.h"

#include <cctype>

#include "text/Strings.h"

namespace zept {
namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) !=
        std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

}  // namespace

std::string IdentityText(const std::string& reply, const std::string& query) {
  std::string s = TrimControls(reply);
  const std::string prefix = query.substr(2) + ":";  // "+CGMI:"
  if (StartsWithNoCase(s, prefix)) s = TrimControls(s.substr(prefix.size()));
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  std::string out;
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    const char shown = (u < ' ' || u == 0x7F) ? ' ' : c;
    if (shown == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(shown);
  }
  out = TrimControls(out);
  if (out.size() > kMaxIdentity) out.resize(kMaxIdentity);
  return out;
}

}  // namespace zept
