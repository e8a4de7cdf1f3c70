#include <cstdint>
#include <string>

#include "link/DelimitedText.h"
#include "monitor/ReadThread.h"

namespace zept {

std::int32_t gPollCounter = 0;

namespace {

const char kLongQuery[] = "AT+CPAS;+CLCC;+CBC;+CSQ";
const char kShortQuery[] = "AT+CPAS;+CLCC";

bool Contains(const std::string& line, const char* marker) {
  return line.find(marker) != std::string::npos;
}

// n characters from 0-based index i; fewer at the end, none past it.
std::string Take(const std::string& line, std::size_t i, std::size_t n) {
  return i < line.size() ? line.substr(i, n) : std::string();
}

std::string Trim(const std::string& s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A whole 32-bit integer after trimming: optional sign, then decimal digits,
// or hexadecimal digits behind "$" or "0x"; anything else gives `def`.
std::int32_t NumberOr(const std::string& text, std::int32_t def) {
  const std::string s = Trim(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i == s.size()) return def;
  std::uint64_t value = 0;
  for (; i < s.size(); ++i) {
    const int d = hex ? HexDigit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (d < 0) return def;
    value = value * (hex ? 16 : 10) + static_cast<unsigned>(d);
    if (value > 0xFFFFFFFFull) return def;
  }
  if (hex) {
    // Hexadecimal covers the whole 32-bit pattern, as the system's reader does.
    const auto bits = static_cast<std::uint32_t>(value);
    const auto v = static_cast<std::int32_t>(bits);
    return negative ? static_cast<std::int32_t>(0u - bits) : v;
  }
  if (negative ? value > 0x80000000ull : value > 0x7FFFFFFFull) return def;
  return negative ? static_cast<std::int32_t>(0 - static_cast<std::int64_t>(value))
                  : static_cast<std::int32_t>(value);
}

std::uint8_t StateForActivity(std::int32_t activity, std::uint8_t current, bool ringSeen) {
  if (activity == 0) return ringSeen ? current : 0;
  if (activity == 1) return 3;
  return static_cast<std::uint8_t>(activity);
}

std::uint8_t StateForCall(std::uint8_t stat) {
  if (stat == 2) return 3;
  if (stat == 3 || stat == 4) return 6;
  return 4;
}

// One line of a status reply; the first rule that matches applies.
void ParseReplyLine(TReadThread& t, const std::string& line) {
  std::size_t i = line.find("+CPAS:");
  if (i != std::string::npos) {
    t.FActivity = NumberOr(Take(line, i + 6, 2), -1);
    t.FState = StateForActivity(t.FActivity, t.FState, t.FRingSeen);
    return;
  }
  if (Contains(line, "+CLCC:")) {
    if (ParseCallLine(t.FCall, line)) {
      t.FNumber = t.FCall.number;
      t.FState = StateForCall(t.FCall.stat);
    }
    return;
  }
  i = line.find("+CSQ:");
  if (i != std::string::npos) {
    const std::size_t from = i + 5;
    const std::size_t comma = line.find(',', from);
    const std::string rssi = comma == std::string::npos ? Take(line, from, std::string::npos)
                                                        : line.substr(from, comma - from);
    t.FSignal = NumberOr(rssi, 0);
    return;
  }
  if (Contains(line, "+CBC:")) {
    // The charge follows the first comma; without one the line's own start is
    // read, which is no number.
    const std::size_t comma = line.find(',');
    t.FBattery = NumberOr(Take(line, comma == std::string::npos ? 0 : comma + 1, 3), 0);
  }
}

bool IsFinal(const std::string& line) {
  return Contains(line, "ERROR") || Contains(line, "NO CARRIER") || Contains(line, "OK");
}

// Unasked lines: rings, caller number, and the end of the ring window.
void TakeReport(TReadThread& t, const std::string& line) {
  const std::size_t clip = line.find("+CLIP:");
  // A voice ring is a ring like an unknown one: the caller's number then
  // shows from the first ring on.
  if (Contains(line, "+CRING: UNKNOWN") || Contains(line, "+CRING: VOICE")) {
    t.FRingSeen = true;
    t.FRingTick = t.platform().clock->Tick();
    t.FState = 6;
  } else if (clip != std::string::npos && t.FRingSeen) {
    t.FState = 6;
    const std::size_t from = clip + 8;  // past the space and the opening quote
    const std::size_t quote = from < line.size() ? line.find('"', from) : std::string::npos;
    t.FNumber = Trim(quote == std::string::npos ? Take(line, from, std::string::npos)
                                                : line.substr(from, quote - from));
  }
  if (t.FRingSeen &&
      static_cast<std::uint32_t>(t.platform().clock->Tick() - t.FRingTick) > 5000) {
    t.FRingTick = 0;
    t.FRingSeen = false;
  }
}

void CarryOutCommand(TReadThread& t) {
  std::string reply;
  switch (t.FCommand) {
    case 1:
      if (t.FState == 6) Transact(t.FPort, t.FAnswerCmd, reply);
      break;
    case 2:
      Transact(t.FPort, t.FHangupCmd, reply);
      break;
    case 3:
      Transact(t.FPort, t.FDialCmd + t.FDialNumber + ";", reply);
      t.FState = 3;
      break;
    default:
      break;
  }
  t.FCommand = 0;
}

}  // namespace

bool ParseCallLine(TCall& call, const std::string& line) {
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
  call.number = item(6);
  call.type = NumberOr(item(7), -1);
  return call.id != -1;
}

std::int32_t PollPhone(TReadThread& t) {
  std::string first;
  const int got = ReadLine(t.FPort, first);
  if (got == kReadError) return kLinkReadFailed;

  if (got == kReadSilence) {
    if (t.FCommand != 0) {
      CarryOutCommand(t);
      return kLinkDone;
    }
    ++gPollCounter;
    const char* query = kShortQuery;
    if (gPollCounter == 1) {
      query = kLongQuery;
    } else if (gPollCounter > 10) {
      gPollCounter = 0;
    }
    if (!SendLine(t.FPort, query)) return kLinkSendFailed;

    std::string reply;
    for (;;) {
      const int r = ReadLine(t.FPort, reply);
      if (r == kReadSilence) return kLinkDone;
      if (r == kReadError) return kLinkReadFailed;
      ParseReplyLine(t, reply);
      if (IsFinal(reply)) break;
    }
  }

  TakeReport(t, first);
  return kLinkDone;
}

}  // namespace zept
