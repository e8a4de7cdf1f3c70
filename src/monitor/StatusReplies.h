// The lines of the phone's status replies and its unasked reports, each read
// into a value. The poll cycle (PollPhone) applies the values to the thread.
#pragma once

#include <cstdint>
#include <string>

namespace zept {

// One entry of the phone's list of current calls (+CLCC).
struct TCall {
  std::int32_t id = 0;
  bool dir = false;
  std::uint8_t stat = 0;
  std::int32_t mode = 0;
  bool mpty = false;
  std::string number;
  std::int32_t type = 0;
};

// +CLCC: <id>,<dir>,<stat>,<mode>,<mpty>[,<number>,<type>]
// Writes every member (a missing one as its default); false when no call id
// can be read. With `ucs2` (the phone took UCS2) a number in UCS2 hex of
// dial characters is decoded, as in the phonebook (text/DialNumber.h).
bool ParseCallLine(TCall& call, const std::string& line, bool ucs2 = false);

// What one line of a status reply tells; the first rule that matches applies:
//   +CPAS: 3                                 the activity: 2 characters after "+CPAS:"
//   +CLCC: 1,1,4,0,0,"+79990000001",145      a call
//   +CSQ: 17,99                              the signal: up to the comma
//   +CBC: 0,80                               the charge: 3 characters after the first comma
enum class TStatusKind { None, Activity, Call, Signal, Battery };

struct TStatusLine {
  TStatusKind kind = TStatusKind::None;
  // Activity (-1 unreadable), signal or charge (0 unreadable).
  std::int32_t value = 0;
  // Call: as ParseCallLine read it, whether it read, and whether the line
  // goes on past <mpty> (a call without a known number ends there).
  TCall call;
  bool callRead = false;
  bool callNumbered = false;
};

// `ucs2` as for ParseCallLine.
TStatusLine ParseStatusLine(const std::string& line, bool ucs2 = false);

// An unasked line:
//   +CRING: VOICE | +CRING: UNKNOWN          a ring
//   +CLIP: "+79990000001",145                the caller's number
enum class TReportKind { None, Ring, Caller };

struct TReport {
  TReportKind kind = TReportKind::None;
  std::string number;  // Caller
};

// `ucs2`: the caller's number as ParseCallLine reads a call's.
TReport ParseReport(const std::string& line, bool ucs2 = false);

}  // namespace zept
