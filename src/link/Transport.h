// The AT command transport: lines to and from the phone, the final-line
// rules, the exchange and the phone's initialisation, and the diagnostic log.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "link/ComPort.h"
#include "phone/ReadResult.h"
#include "platform/Deadline.h"
#include "platform/Platform.h"

namespace zept {

// Logs prefix + text when the port's FDebugLog is set.
void WriteLog(TComPort& port, const std::string& prefix, const std::string& text);

// Records of ZEPT's own in the log (start, failed opens, a silent phone)
// begin with this, so a reader and the replay can tell them from the
// phone's lines and the commands sent ("AT-out ").
constexpr const char* kLogInfoMark = "ZEPT-info ";
void WriteLogInfo(TComPort& port, const std::string& text);
// No phone sends a line this long. A longer one is cut here: ReadLine gives
// its first kMaxLineLength bytes as a line (without LF, FLineCut set) and
// drops the rest up to the next LF, at most kMaxLineLength bytes per call,
// so a phone that streams without LF costs neither memory nor a wait past
// its bound.
constexpr std::size_t kMaxLineLength = 4096;

// Transact's bounds: the wait for the next line, and the whole exchange from
// the send, whatever arrives (a device that never stops talking).
constexpr std::uint32_t kLineWaitMs = 3000;
constexpr std::uint32_t kExchangeLimitMs = 30000;

// How an AT exchange ended.
enum class TExchangeEnd {
  Ok,          // a final "OK"
  NoCarrier,   // a final "NO CARRIER"
  ErrorLine,   // a line containing "ERROR": ERROR, +CME ERROR: 22, +CME ERROR: not found
  Silence,     // no final line within the waits
  ReadError,   // the device reported a failed read
  SendFailed,  // the command did not go out
  BadReply,    // answered, but the reply does not have the shape asked for
  Unavailable, // answered, but what it holds not given now: an error other than
               // "no entry here" (+CME ERROR: 14 SIM busy, 3 not allowed), or
               // no entry although some are in use
  GaveWay,     // not asked: a download stopped between exchanges for a call or command
};

// Whether the link itself is gone (or the phone no longer answers), as
// opposed to a phone that answered something unexpected.
inline bool LinkLost(TExchangeEnd end) {
  return end == TExchangeEnd::Silence || end == TExchangeEnd::ReadError ||
         end == TExchangeEnd::SendFailed;
}

// The readers that wait for a final line, each by its own rules; the rules
// of all four stand side by side in one table (Transport.cpp).
enum TFinalSet : unsigned {
  kExchangeFinals = 1u << 0,  // Exchange: Transact, InitPhone, the phonebook's queries
  kPollFinals = 1u << 1,      // the reply to the monitor's status query
  kChunkFinals = 1u << 2,     // a chunk of phonebook entries (+CPBR=<first>,<last>)
  kProbeFinals = 1u << 3,     // the probe's questions, on lines trimmed of blanks
};

// How the final line `line` ends its reader's wait; none when it is not one.
std::optional<TExchangeEnd> FinalLine(TFinalSet set, const std::string& line);

// How a rule's text is looked for in a line.
enum class TMatch { Prefix, Contains };

struct TLineRule {
  const char* text;
  TMatch match;
  bool Matches(const std::string& line) const;
};

// Entry lines, +CPBR: 1,"+79990000001",145,"BOOKING", by what each rule is
// for. A line that begins as one is never the final line of an exchange,
// whatever its name holds.
inline constexpr TLineRule kEntryLine{"+CPBR:", TMatch::Prefix};
// A phonebook chunk takes a line that holds one anywhere as an entry, and
// never as its end.
inline constexpr TLineRule kEntryInLine{"+CPBR:", TMatch::Contains};

// What may end a ReadLine before its line does, besides the port's read
// time-out (it then gives kReadSilence and the line so far), and the cap
// that a longer line is cut at.
struct TLineBounds {
  std::size_t maxLength = kMaxLineLength;
  const TDeadline* deadline = nullptr;  // once expired
  const std::atomic<bool>* stop = nullptr;  // once set, from any thread
};

bool SendLine(TComPort& port, const std::string& command);
int ReadLine(TComPort& port, std::string& line);
int ReadLine(TComPort& port, std::string& line, const TLineBounds& bounds);
// ReadLine whose wait for a line's first byte `wake` ends (kReadWoken, the
// line empty); a line once begun is read to its end, so a wake never cuts
// into a line.
int ReadLineOrWake(TComPort& port, std::string& line, WakeSignal& wake);
// A line that starts a ring report: RING, +CRING: ..., +CLIP: ...
bool IsRingReport(const std::string& line);
// Sends the command and waits for its final line; the reply receives the
// last information line before it (unchanged when none came).
TExchangeEnd Exchange(TComPort& port, const std::string& command, std::string& reply);
// True for a final "OK" or "NO CARRIER".
bool Transact(TComPort& port, const std::string& command, std::string& reply);
bool InitPhone(TComPort& port);

}  // namespace zept
