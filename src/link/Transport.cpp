#include <algorithm>

#include "link/Transport.h"
#include "log/Log.h"
#include "text/Strings.h"

namespace zept {

void WriteLog(TComPort& port, const std::string& prefix, const std::string& text) {
  if (!port.FDebugLog) return;
  const Platform& p = port.platform();
  Tlog log(*p.clock, *p.files);
  log.SetFileName(ExtractFileDir(p.files->ExePath()) + kPathDelim + "hardware.log");
  log.Write(prefix + text);
}

void WriteLogInfo(TComPort& port, const std::string& text) {
  WriteLog(port, kLogInfoMark, text);
}

bool SendLine(TComPort& port, const std::string& command) {
  if (port.FDemo) return true;
  WriteLog(port, "AT-out ", command);
  SerialDevice& dev = *port.platform().serial;
  std::uint32_t written = 0;
  if (port.FCutBytes > 0) {
    // The start of a cut command may still wait in the phone's line buffer:
    // erased first (V.250's editing character), so it prefixes nothing.
    const std::string erase(port.FCutBytes, '\b');
    const bool ok = dev.Write(port.FHandle, erase.data(), static_cast<std::uint32_t>(erase.size()),
                              &written);
    port.FCutBytes -= std::min<std::size_t>(written, port.FCutBytes);
    if (!ok || port.FCutBytes > 0) return false;
  }
  const auto size = static_cast<std::uint32_t>(command.size());
  written = 0;
  const bool ok = dev.Write(port.FHandle, command.data(), size, &written);
  if (written < size) {
    // Cut by the write time-out: without its line end it is no command yet.
    port.FCutBytes += written;
    if (ok)
      WriteLogInfo(port, "write cut: " + std::to_string(written) + " of " + std::to_string(size) +
                             " bytes went out");
    return false;
  }
  if (!ok) return false;
  written = 0;
  const bool ended = dev.Write(port.FHandle, "\r\n", 2, &written);
  if (written == 0) port.FCutBytes += size;  // the whole command waits for a line end
  return ended && written == 2;
}

TRingReport RingReportOf(const std::string& line) {
  TRingReport report;
  if (line.compare(0, 4, "RING") == 0) {
    report.kind = TRingKind::Ring;
    return report;
  }
  if (kEntryInLine.Matches(line)) return report;
  const std::size_t ring = line.find("+CRING: ");
  if (ring != std::string::npos) {
    report.kind = TRingKind::Ring;
    report.at = ring;
    report.type = line.substr(ring + 8);
    return report;
  }
  const std::size_t clip = line.find("+CLIP:");
  if (clip != std::string::npos) {
    report.kind = TRingKind::Caller;
    report.at = clip;
  }
  return report;
}

bool IsRingReport(const std::string& line) { return RingReportOf(line).kind != TRingKind::None; }

namespace {

bool Bounded(const TLineBounds& bounds, Clock& clock) {
  return (bounds.deadline && bounds.deadline->Expired(clock)) ||
         (bounds.stop && bounds.stop->load());
}

int ReadLineFrom(TComPort& port, std::string& line, WakeSignal* wake, const TLineBounds& bounds) {
  line.clear();  // keeps its capacity: no allocation per byte on the hot path
  SerialDevice& dev = *port.platform().serial;
  Clock& clock = *port.platform().clock;
  std::size_t dropped = 0;
  for (;;) {
    if (Bounded(bounds, clock)) return kReadSilence;
    unsigned char byte = 0;
    std::uint32_t got = 0;
    // Only the wait for a new line gives way to the wake.
    if (wake && line.empty() && !port.FLineCut) {
      bool woken = false;
      if (!dev.ReadByteOrWake(port.FHandle, &byte, &got, *wake, &woken)) return kReadError;
      if (woken) return kReadWoken;
    } else if (!dev.ReadByte(port.FHandle, &byte, &got)) {
      return kReadError;
    }
    if (got == 0) return kReadSilence;
    port.FHeardTick = clock.Tick();
    if (port.FLineCut) {
      // The rest of a cut line: dropped up to its LF, a bounded run per call.
      if (byte == '\n') {
        port.FLineCut = false;
        continue;
      }
      if (++dropped < bounds.maxLength) continue;
      return kReadLine;
    }
    line.push_back(static_cast<char>(byte));
    if (byte == '\n') break;
    if (line.size() >= bounds.maxLength) {
      port.FLineCut = true;
      break;
    }
  }
  WriteLog(port, std::string(), line);
  if (port.FRingLines && IsRingReport(line)) port.FRingLines->push_back(line);
  return kReadLine;
}

// Side by side, so that the readers' differences show. A reader goes down
// the table and the first row of its set that matches the line decides.
struct TFinalRule {
  TLineRule line;
  std::optional<TExchangeEnd> end;  // none: never a final line
  unsigned sets;
};

constexpr unsigned kAllFinals = kExchangeFinals | kPollFinals | kChunkFinals | kProbeFinals;
constexpr std::optional<TExchangeEnd> kNotFinal = std::nullopt;

constexpr TFinalRule kFinalRules[] = {
    // An entry's name may hold any word ("BOOKING", "ERROR").
    {kEntryLine, kNotFinal, kExchangeFinals},
    {kEntryInLine, kNotFinal, kChunkFinals},
    {{"OK", TMatch::Prefix}, TExchangeEnd::Ok, kExchangeFinals | kProbeFinals},
    {{"OK", TMatch::Contains}, TExchangeEnd::Ok, kPollFinals | kChunkFinals},
    {{"ERROR", TMatch::Contains}, TExchangeEnd::ErrorLine, kAllFinals},
    {{"NO CARRIER", TMatch::Contains}, TExchangeEnd::NoCarrier, kExchangeFinals | kPollFinals},
};

}  // namespace

bool TLineRule::Matches(const std::string& line) const {
  return match == TMatch::Prefix ? line.rfind(text, 0) == 0
                                 : line.find(text) != std::string::npos;
}

std::optional<TExchangeEnd> FinalLine(TFinalSet set, const std::string& line) {
  for (const TFinalRule& rule : kFinalRules)
    if ((rule.sets & set) != 0 && rule.line.Matches(line)) return rule.end;
  return std::nullopt;
}

int ReadLine(TComPort& port, std::string& line) {
  return ReadLineFrom(port, line, nullptr, TLineBounds());
}

int ReadLine(TComPort& port, std::string& line, const TLineBounds& bounds) {
  return ReadLineFrom(port, line, nullptr, bounds);
}

int ReadLineOrWake(TComPort& port, std::string& line, WakeSignal& wake) {
  return ReadLineFrom(port, line, &wake, TLineBounds());
}

namespace {

// Before each line read the exchange gives the phone 100 ms: its answer
// gathers meanwhile and the read takes what is there, and a phone that
// floods unasked lines is read at a bounded pace. So a silent phone ends the
// exchange between kLineWaitMs and kLineWaitMs + 700 ms after its last line
// (one pause and one read time-out). The chunk and the poll read back to
// back: their lines are answers already under way.
constexpr std::uint32_t kLinePauseMs = 100;

// The probe's lines: parts that a read time-out splits are joined and a line
// counts whole, at its LF; of a line past the cap its first bytes count, once
// its rest is dropped. `judge` gets each whole line; true ends the read.
class TWholeLines {
 public:
  explicit TWholeLines(std::size_t maxLength) : FMax(maxLength) {}

  template <typename Judge>
  bool Take(TComPort& port, bool wasCut, int got, const std::string& part, Judge judge) {
    // A new line begun, or the drop ended: the cut line has had its LF.
    if (wasCut && (!port.FLineCut || !part.empty())) {
      if (judge(FLine)) return true;
      FLine.clear();
    }
    const bool whole = got == kReadLine && !part.empty() && part.back() == '\n';
    FLine.append(part, 0, std::min(part.size() - (whole ? 1 : 0), FMax - FLine.size()));
    if (whole) {
      if (judge(FLine)) return true;
      FLine.clear();
    }
    return false;
  }

 private:
  std::size_t FMax;
  std::string FLine;
};

}  // namespace

TReplyEnd ReadReply(TComPort& port, TFinalSet finals, const TReplyWait& wait,
                    const TReplyLine& line) {
  Clock& clock = *port.platform().clock;
  const std::uint32_t start = clock.Tick();
  const TDeadline whole(start, wait.limitMs);
  TDeadline quiet(start, wait.quietMs);
  const TLineBounds bounds{wait.maxLength, wait.wholeLines ? &whole : nullptr, wait.stop};
  auto over = [&](std::uint32_t now) {
    return (wait.limitMs != 0 && whole.Expired(now)) || (wait.stop && wait.stop->load());
  };
  std::optional<TExchangeEnd> end;
  auto judge = [&](const std::string& text) {
    end = FinalLine(finals, text);
    if (line) line(text, end);
    return end.has_value();
  };
  std::string text;
  if (wait.wholeLines) {
    // Each question starts a line of its own.
    port.FLineCut = false;
    TWholeLines lines(wait.maxLength);
    auto judgeTrimmed = [&](const std::string& l) { return judge(TrimControls(l)); };
    for (;;) {
      const bool wasCut = port.FLineCut;
      const int got = ReadLine(port, text, bounds);
      if (got == kReadError) return {TExchangeEnd::ReadError};
      if (lines.Take(port, wasCut, got, text, judgeTrimmed)) return {*end};
      if (over(clock.Tick())) return {TExchangeEnd::Silence};
    }
  }
  bool begun = false;
  for (;;) {
    if (wait.pause) clock.Sleep(kLinePauseMs);
    const int got = ReadLine(port, text, bounds);
    if (got == kReadError) return {TExchangeEnd::ReadError};
    if (got == kReadSilence && !wait.judgeFragments) {
      // A slow phone may take the whole quiet wait to begin its answer (an
      // echo without its line end is no beginning).
      if (wait.quietMs == 0 || (wait.silenceEndsAnswer && begun) || quiet.Expired(clock))
        return {TExchangeEnd::Silence};
      continue;
    }
    if (got == kReadLine) {
      if (wait.cutEnds && port.FLineCut) return {TExchangeEnd::Silence, true};
      // A ring report before the answer, and the blank line in front of it,
      // are no beginning: the answer may still be on its way.
      if (!IsRingReport(text) && text != "\r\n") begun = true;
    }
    if (wait.limitFirst && over(clock.Tick())) return {TExchangeEnd::Silence};
    end = FinalLine(finals, text);
    if (end) {
      if (line) line(text, end);
      return {*end};
    }
    // A cut line is no sign of a phone that answers: it renews no wait.
    const std::uint32_t now = clock.Tick();
    if (wait.renewed && got == kReadLine && !port.FLineCut) quiet.Restart(now);
    if ((wait.renewed && quiet.Expired(now)) || over(now)) return {TExchangeEnd::Silence};
    if (line) line(text, end);
  }
}

TExchangeEnd Exchange(TComPort& port, const std::string& command, std::string& reply) {
  if (!SendLine(port, command)) return TExchangeEnd::SendFailed;
  // The last text before the final line, whole line or fragment.
  return ReadReply(port, kExchangeFinals, kExchangeWait,
                   [&reply](const std::string& text, std::optional<TExchangeEnd> end) {
                     if (!end && !text.empty() && text != "\r\n") reply = text;
                   })
      .end;
}

bool Transact(TComPort& port, const std::string& command, std::string& reply) {
  const TExchangeEnd end = Exchange(port, command, reply);
  return end == TExchangeEnd::Ok || end == TExchangeEnd::NoCarrier;
}

bool InitPhone(TComPort& port) {
  port.FUcs2 = false;
  std::string reply;
  if (!Transact(port, "ATZ", reply)) return false;
  Transact(port, "ATE0;+CRC=1;+CLIP=1", reply);
  // A phone that refuses UCS2 sends its texts in its own character set.
  port.FUcs2 = Exchange(port, "at+cscs=\"UCS2\"", reply) == TExchangeEnd::Ok;
  return true;
}

}  // namespace zept
