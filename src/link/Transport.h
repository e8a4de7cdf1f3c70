// The AT command transport: lines to and from the phone, the final-line
// rules, the exchange and the phone's initialisation, and the diagnostic log.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// The exchange's bounds: the wait for the next line, and the whole exchange
// from the send, whatever arrives (a device that never stops talking).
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
// The phone's unasked reports of a call coming in, wherever a reader meets
// them: "RING" at a line's start (the plain report, before +CRC=1 is in
// force), "+CRING: <type>" and "+CLIP: <number>,..." anywhere in a line that
// is no phonebook entry (a contact's name may hold those words).
enum class TRingKind { None, Ring, Caller };

struct TRingReport {
  TRingKind kind = TRingKind::None;
  // Ring: the text after "+CRING: " as sent, line end included ("VOICE\r\n");
  // empty for a plain RING.
  std::string type;
  // Where the report's marker begins in the line.
  std::size_t at = 0;
};

TRingReport RingReportOf(const std::string& line);
// Any ring report: what the contacts phase gives way to.
bool IsRingReport(const std::string& line);
// How a reply's reader waits for its lines, field by field in this order;
// the named policies below.
struct TReplyWait {
  // The pause before each line read (kLinePauseMs).
  bool pause = false;
  // How long the phone may be silent, counted from the start of the read;
  // 0: the first read time-out ends the reply.
  std::uint32_t quietMs = 0;
  // Each whole line starts that wait again: a phone that keeps talking keeps
  // the reply open (up to limitMs).
  bool renewed = false;
  // Once the answer has begun (a line neither blank nor a ring report), the
  // first read time-out ends the reply.
  bool silenceEndsAnswer = false;
  // The whole reply from the start of the read, whatever arrives; 0: none.
  std::uint32_t limitMs = 0;
  // The limit is looked at before a line is judged: a final line that comes
  // past it ends nothing (else only the lines that are no final are held to it).
  bool limitFirst = false;
  // A line cut at the cap ends the reply, unjudged (bytes without line ends
  // are no answer).
  bool cutEnds = false;
  // What a read time-out left of a line is judged by the final rules too.
  bool judgeFragments = false;
  // Lines judged whole, at their LF: parts a read time-out split are
  // joined, lines are trimmed of blanks and cut at maxLength, and each read
  // ends at limitMs or at *stop.
  bool wholeLines = false;
  std::size_t maxLength = kMaxLineLength;
  const std::atomic<bool>* stop = nullptr;
};

// The exchange: kLinePauseMs before each read, kLineWaitMs from the send and
// from each whole line, kExchangeLimitMs in all.
inline constexpr TReplyWait kExchangeWait{true, kLineWaitMs, true, false, kExchangeLimitMs,
                                          false, false, true};
// A chunk of entries: its first line may take as long as the exchange allows
// (kLineWaitMs from the send), then the first silence ends it; a cut line
// ends it; kExchangeLimitMs in all, its final line included.
inline constexpr TReplyWait kChunkWait{false, kLineWaitMs, false, true, kExchangeLimitMs, true,
                                       true};
// The poll's status reply: silence ends it, and so does a cut line.
inline constexpr TReplyWait kPollWait{false, 0, false, false, 0, false, true};
// A question of the probe: whole lines of at most `maxLength` bytes, until
// `limitMs` from the send or *stop.
inline TReplyWait ProbeWait(std::uint32_t limitMs, std::size_t maxLength,
                            const std::atomic<bool>* stop) {
  return {false, 0, false, false, limitMs, false, false, false, true, maxLength, stop};
}

// How ReadReply ended: the final line's end, or why there was none.
struct TReplyEnd {
  TExchangeEnd end = TExchangeEnd::Silence;
  bool cut = false;  // Silence: ended by a line cut at the cap (cutEnds)
};

// Each text the reader judged, with its end when it is final (the final
// line itself comes last). Entry lines are never finals of a set that reads
// them (the table's rows say so).
using TReplyLine = std::function<void(const std::string& text, std::optional<TExchangeEnd> end)>;

// Reads the reply to a command just sent, line by line, until a final line
// of `finals` or the end `wait` gives. `line` may be empty.
TReplyEnd ReadReply(TComPort& port, TFinalSet finals, const TReplyWait& wait,
                    const TReplyLine& line);

// Sends the command and waits for its final line; the reply receives the
// last information line before it (unchanged when none came).
TExchangeEnd Exchange(TComPort& port, const std::string& command, std::string& reply);
// True for a final "OK" or "NO CARRIER".
bool Transact(TComPort& port, const std::string& command, std::string& reply);
bool InitPhone(TComPort& port);

}  // namespace zept
