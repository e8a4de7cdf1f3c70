#include "contacts/StorageReplies.h"

#include <cstdio>
#include <vector>

#include "text/DialNumber.h"
#include "text/Fields.h"
#include "text/Numbers.h"
#include "text/Strings.h"

namespace zept {
namespace {

// Phone indexes and counts are decimal only.
std::int32_t DecimalOr(const std::string& s, std::int32_t def) {
  return StrToIntDef(s, def, /*allowHex=*/false);
}

// Four hex digits per character, at least one character.
bool IsUcs2Hex(const std::string& text) {
  if (text.empty() || text.size() % 4 != 0) return false;
  for (char c : text)
    if (DigitValue(c, /*hex=*/true) < 0) return false;
  return true;
}

// Only the call lists number their entries in the names.
bool IsCallList(const std::string& storage) {
  return storage == "MC" || storage == "RC" || storage == "LD";
}

}  // namespace

TIndexRange ParseIndexRange(const std::string& reply) {
  TIndexRange range;
  const std::size_t marker = reply.find("+CPBR:");
  if (marker == std::string::npos) return range;
  const std::size_t close = reply.find(')', marker);
  if (close == std::string::npos) return range;
  const std::size_t open = reply.rfind('(', close);
  const std::size_t dash = reply.rfind('-', close);
  if (open == std::string::npos || open < marker || dash == std::string::npos || dash < open)
    return range;
  range.shaped = true;
  range.first = DecimalOr(reply.substr(open + 1, dash - open - 1), -1);
  range.last = DecimalOr(reply.substr(dash + 1, close - dash - 1), -1);
  return range;
}

TStorageCounts ParseStorageCounts(const std::string& reply) {
  TStorageCounts counts;
  // The counts are optional (+CPBS: "ME"): without them nothing tells how
  // much to read.
  if (!Contains(reply, "+CPBS:")) return counts;
  const std::size_t comma1 = reply.find(',', 5);
  if (comma1 == std::string::npos) return counts;
  const std::size_t comma2 = reply.find(',', comma1 + 1);
  if (comma2 == std::string::npos) return counts;
  counts.shaped = true;
  counts.used = DecimalOr(TrimControls(reply.substr(comma1 + 1, comma2 - comma1 - 1)), -1);
  std::string rest = reply.substr(comma2 + 1);
  if (!rest.empty()) rest.pop_back();  // the line's LF
  counts.total = DecimalOr(TrimControls(rest), -1);
  return counts;
}

std::int32_t EntriesToRead(const TStorageCounts& counts) {
  return counts.used > 0 ? counts.used : counts.total;
}

std::optional<TEntryLine> ParseEntryLine(AnsiCodec& ansi, const std::string& storage, bool ucs2,
                                         const std::string& line) {
  const std::vector<std::string> items = SplitDelimitedText(line);
  if (items.size() < 5) return std::nullopt;
  TEntryLine entry;
  entry.number = DecodeNumber(items[2], ucs2);
  entry.name = DecodeName(ansi, items[4], ucs2);
  if (items.size() > 5 && IsCallList(storage)) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%02i.", DecimalOr(items[1], 0));
    entry.name = prefix + (entry.name.empty() ? entry.number : entry.name);
  }
  return entry;
}

std::string DecodeUcs2(AnsiCodec& ansi, const std::string& hex) {
  std::string name;
  // A last group of one digit is dropped; of two or three it is read short.
  for (std::size_t pos = 0; pos + 1 < hex.size(); pos += 4)
    name += ansi.FromUtf16Unit(HexUnit(hex.substr(pos, 4)));
  return name;
}

std::string DecodeName(AnsiCodec& ansi, const std::string& text, bool ucs2) {
  // Without UCS2 "Cafe", "ABBA" and "2000" are names, not code units.
  return ucs2 && IsUcs2Hex(text) ? DecodeUcs2(ansi, text) : text;
}

std::string DecodeNumber(const std::string& text, bool ucs2) {
  return DecodeNumberField(text, ucs2);
}

}  // namespace zept
