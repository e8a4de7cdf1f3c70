#include "monitor/StatusReplies.h"

#include <vector>

#include "link/Transport.h"
#include "text/DialNumber.h"
#include "text/Fields.h"
#include "text/Numbers.h"
#include "text/Strings.h"

namespace zept {
namespace {

// n characters from 0-based index i; fewer at the end, none past it.
std::string Take(const std::string& line, std::size_t i, std::size_t n) {
  return i < line.size() ? line.substr(i, n) : std::string();
}

// A whole integer after trimming (sign, decimal, or hex behind "$" or "0x").
std::int32_t NumberOr(const std::string& text, std::int32_t def) {
  return StrToIntDef(TrimControls(text), def);
}

}  // namespace

bool ParseCallLine(TCall& call, const std::string& line, bool ucs2) {
  const std::vector<std::string> items = SplitDelimitedText(line);
  // A short line (a call without a known number ends after <mpty>) leaves the
  // missing members at their defaults.
  auto item = [&items](std::size_t k) -> std::string {
    return k < items.size() ? items[k] : std::string();
  };
  call.id = NumberOr(item(1), -1);
  call.dir = NumberOr(item(2), 0) != 0;
  call.stat = static_cast<std::uint8_t>(NumberOr(item(3), -1));
  call.mode = NumberOr(item(4), -1);
  call.mpty = NumberOr(item(5), -1) != 0;
  call.number = DecodeNumberField(item(6), ucs2);
  call.type = NumberOr(item(7), -1);
  return call.id != -1;
}

TStatusLine ParseStatusLine(const std::string& line, bool ucs2) {
  TStatusLine out;
  std::size_t i = line.find("+CPAS:");
  if (i != std::string::npos) {
    out.kind = TStatusKind::Activity;
    out.value = NumberOr(Take(line, i + 6, 2), -1);
    return out;
  }
  if (Contains(line, "+CLCC:")) {
    out.kind = TStatusKind::Call;
    out.callRead = ParseCallLine(out.call, line, ucs2);
    out.callNumbered = out.callRead && SplitDelimitedText(line).size() > 6;
    return out;
  }
  i = line.find("+CSQ:");
  if (i != std::string::npos) {
    const std::size_t from = i + 5;
    const std::size_t comma = line.find(',', from);
    const std::string rssi = comma == std::string::npos ? Take(line, from, std::string::npos)
                                                        : line.substr(from, comma - from);
    out.kind = TStatusKind::Signal;
    out.value = NumberOr(rssi, 0);
    return out;
  }
  if (Contains(line, "+CBC:")) {
    // The charge follows the first comma; without one the line's own start is
    // read, which is no number.
    const std::size_t comma = line.find(',');
    out.kind = TStatusKind::Battery;
    out.value = NumberOr(Take(line, comma == std::string::npos ? 0 : comma + 1, 3), 0);
  }
  return out;
}

TReport ParseReport(const std::string& line, bool ucs2) {
  TReport out;
  const TRingReport ring = RingReportOf(line);
  // A voice ring is a ring like an unknown one: the caller's number then
  // shows from the first ring on. A plain RING, or a fax or data call, is
  // left to the call list of the next status query.
  if (ring.kind == TRingKind::Ring) {
    if (ring.type.rfind("UNKNOWN", 0) == 0 || ring.type.rfind("VOICE", 0) == 0)
      out.kind = TReportKind::Ring;
    return out;
  }
  if (ring.kind != TRingKind::Caller) return out;
  const std::size_t from = ring.at + 8;  // past the space and the opening quote
  const std::size_t quote = from < line.size() ? line.find('"', from) : std::string::npos;
  out.kind = TReportKind::Caller;
  out.number = DecodeNumberField(
      TrimControls(quote == std::string::npos ? Take(line, from, std::string::npos)
                                              : line.substr(from, quote - from)),
      ucs2);
  return out;
}

}  // namespace zept
