// The phone's answer to an identity query (AT+CGMI, AT+CGMM), read into the
// text the probe shows for it.
#pragma once

#include <cstddef>
#include <string>

namespace zept {

// The longest identity text shown; the rest is cut.
constexpr std::size_t kMaxIdentity = 64;

// The answer's line as it may be shown on one row: the query's "+CGMI:"
// (any case) and surrounding quotes dropped, control characters (a tab
// would split the row) made spaces, runs of spaces made one.
std::string IdentityText(const std::string& reply, const std::string& query);

}  // namespace zept
