#include "link/Identity.h"

#include "platform/Ascii.h"
#include "text/Strings.h"

namespace zept {

std::string IdentityText(const std::string& reply, const std::string& query) {
  std::string s = TrimControls(reply);
  const std::string prefix = query.substr(2) + ":";  // "+CGMI:"
  if (StartsWithAscii(s, prefix)) s = TrimControls(s.substr(prefix.size()));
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
