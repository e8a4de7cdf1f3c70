// The phone's answers about a phonebook storage, each read into a value: its
// index range (+CPBR=?), its counts (+CPBS?) and its entry lines (+CPBR=).
// The download (contacts/Download.cpp) applies the values to the phonebook.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Platform.h"

namespace zept {

// +CPBR: (1-250),40,14   the first "(" and "-" before the first ")" after "+CPBR:"
struct TIndexRange {
  bool shaped = false;     // the marks are there
  std::int32_t first = 0;  // -1 where the text between them is no decimal
  std::int32_t last = 0;
  // (1-1): a SIM storage of one place on some USB modems.
  bool Usable() const { return shaped && first >= 0 && last >= first; }
};
TIndexRange ParseIndexRange(const std::string& reply);

// +CPBS: "ME",150,500    used and total between and after the first two commas
// past the reply's fifth character; the reply ends in its line's LF.
struct TStorageCounts {
  bool shaped = false;      // "+CPBS:" and both commas are there
  std::int32_t used = -1;   // -1 unreadable
  std::int32_t total = -1;
};
TStorageCounts ParseStorageCounts(const std::string& reply);
// How many entries to read: the used count, or the total where the used
// count is 0 or unreadable. Negative when the counts tell nothing.
std::int32_t EntriesToRead(const TStorageCounts& counts);

// +CPBR: <index>,<number>,<type>,<text>[,...]
struct TEntryLine {
  std::string number;
  std::string name;  // as stored: a call list's entry numbered, "03.<name or number>"
};
// Nothing for a line of fewer than five fields. With `ucs2` (agreed with
// the phone) the fields are decoded as DecodeName and DecodeNumber say.
std::optional<TEntryLine> ParseEntryLine(AnsiCodec& ansi, const std::string& storage, bool ucs2,
                                         const std::string& line);

// UCS2 hex text to ANSI, one code unit at a time.
std::string DecodeUcs2(AnsiCodec& ansi, const std::string& hex);
// A name as the phone sent it: with UCS2 agreed, UCS2 hex decoded and any
// other text kept byte for byte; without, always kept as sent.
std::string DecodeName(AnsiCodec& ansi, const std::string& text, bool ucs2);
// A number field: with UCS2 agreed, UCS2 hex that decodes to dial characters
// only (text/DialNumber.h) is decoded; anything else is kept as sent.
std::string DecodeNumber(const std::string& text, bool ucs2);

}  // namespace zept
