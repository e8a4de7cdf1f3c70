#include "Scenario.h"

#include <cstdlib>
#include <functional>
#include <memory>

namespace zept::phonesim {

namespace {

bool ToInt(const std::string& s, long& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtol(s.c_str(), &end, 10);
  return *end == 0;
}

bool ToRefusal(const std::vector<std::string>& w, std::size_t i, Refusal& r) {
  if (i >= w.size()) return false;
  if (w[i] == "none") r = Refusal::None();
  else if (w[i] == "error") r = Refusal::Error();
  else if (w[i] == "cme") {
    long code = 0;
    if (i + 1 >= w.size() || !ToInt(w[i + 1], code)) return false;
    r = Refusal::Cme(static_cast<int>(code));
  } else if (w[i] == "cme-text") {
    if (i + 1 >= w.size() || w[i + 1].empty()) return false;
    r = Refusal::CmeText(w[i + 1]);
  } else {
    return false;
  }
  return true;
}

bool OnOff(const std::string& s, bool& v) {
  if (s == "on" || s == "1") v = true;
  else if (s == "off" || s == "0") v = false;
  else return false;
  return true;
}

}  // namespace

std::vector<std::string> SplitWords(const std::string& line, std::string& error) {
  std::vector<std::string> words;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n) {
    while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n')) ++i;
    if (i >= n || line[i] == '#') break;
    std::string w;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < n) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && i < n) {
          const char e = line[i++];
          switch (e) {
            case 'r': c = '\r'; break;
            case 'n': c = '\n'; break;
            case 't': c = '\t'; break;
            case 'x':
              if (i + 1 < n) {
                c = static_cast<char>(std::strtol(line.substr(i, 2).c_str(), nullptr, 16));
                i += 2;
              }
              break;
            default: c = e;
          }
        }
        w += c;
      }
      if (!closed) {
        error = "unterminated quotation";
        return {};
      }
    } else {
      while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n') w += line[i++];
    }
    words.push_back(w);
  }
  return words;
}

bool ApplyStatement(PhoneModel& m, const std::string& line, EventSink& sink, std::string& error) {
  error.clear();
  std::vector<std::string> w = SplitWords(line, error);
  if (!error.empty()) return false;
  if (w.empty()) return true;
  const std::string& k = w[0];
  const std::size_t n = w.size();
  long v = 0;
  auto bad = [&](const char* why) {
    error = std::string(why) + ": " + line;
    return false;
  };

  if (k == "at" || k == "after") {
    if (n < 3 || !ToInt(w[1], v) || v < 0) return bad("usage: at|after MS STATEMENT");
    const std::size_t rest = line.find(w[1]) + w[1].size();
    const std::string stmt = line.substr(rest);
    std::string probe;
    if (SplitWords(stmt, probe).empty() || !probe.empty()) return bad("bad statement after at");
    auto run = [&m, &sink, stmt] {
      std::string e;
      ApplyStatement(m, stmt, sink, e);
    };
    if (k == "at") m.At(static_cast<std::uint64_t>(v), run);
    else m.AfterUs(static_cast<std::uint64_t>(v) * 1000, run);
    return true;
  }
  if (k == "every") {
    if (n < 3 || !ToInt(w[1], v) || v < 1) return bad("usage: every MS STATEMENT");
    const std::size_t rest = line.find(w[1]) + w[1].size();
    const std::string stmt = line.substr(rest);
    std::string probe;
    if (SplitWords(stmt, probe).empty() || !probe.empty()) return bad("bad statement after every");
    const auto periodUs = static_cast<std::uint64_t>(v) * 1000;
    auto tick = std::make_shared<std::function<void()>>();
    // The schedule holds the only reference; each run queues the next.
    *tick = [&m, &sink, stmt, periodUs, weak = std::weak_ptr<std::function<void()>>(tick)] {
      std::string e;
      ApplyStatement(m, stmt, sink, e);
      if (auto self = weak.lock()) m.AfterUs(periodUs, [self] { (*self)(); });
    };
    m.AfterUs(periodUs, [tick] { (*tick)(); });
    return true;
  }
  if (k == "demo" && n == 1) {
    LoadDemo(m);
    return true;
  }
  if (k == "battery" || k == "signal") {
    if (n != 2 || !ToInt(w[1], v)) return bad("usage: battery|signal N");
    (k == "battery" ? m.battery : m.signal) = static_cast<int>(v);
    return true;
  }
  if (k == "charging") {
    if (n != 2 || !OnOff(w[1], m.charging)) return bad("usage: charging on|off");
    return true;
  }
  if (k == "contact") {
    if (n != 3) return bad("usage: contact NUMBER NAME");
    m.AddEntry("ME", w[1], w[2]);
    return true;
  }
  if (k == "entry") {
    if (n < 5 || n > 6) return bad("usage: entry STORAGE INDEX|next NUMBER NAME [EXTRA]");
    long index = 0;
    if (w[2] != "next" && (!ToInt(w[2], index) || index < 1)) return bad("bad index");
    m.AddEntry(w[1], w[3], w[4], n == 6 ? w[5] : "", static_cast<int>(index));
    return true;
  }
  if (k == "size") {
    if (n != 3 || !ToInt(w[2], v) || v < 1) return bad("usage: size STORAGE N");
    m.Book(w[1]).total = static_cast<int>(v);
    return true;
  }
  if (k == "clear") {
    if (n != 2) return bad("usage: clear STORAGE");
    m.Book(w[1]).entries.clear();
    return true;
  }
  if (k == "refuse" && n >= 2 && w[1] == "list") {
    // refuse list STORAGE WHAT [times N]
    Refusal r;
    std::size_t end = 3;
    if (n < 4 || !ToRefusal(w, 3, r)) return bad("usage: refuse list STORAGE none|error|cme N|cme-text TEXT [times N]");
    end = r.kind == Refusal::kCmeError || r.kind == Refusal::kCmeText ? 5 : 4;
    long times = -1;
    if (n == end + 2 && w[end] == "times") {
      if (!ToInt(w[end + 1], times) || times < 0) return bad("bad times");
    } else if (n != end) {
      return bad("usage: refuse list STORAGE none|error|cme N|cme-text TEXT [times N]");
    }
    Storage& b = m.Book(w[2]);
    b.refuse = r;
    b.refuseTimes = static_cast<int>(times);
    return true;
  }
  if (k == "refuse" && n >= 2 && w[1] == "multi") {
    // refuse multi WHAT [at INDEX...]
    Refusal r;
    if (n < 3 || !ToRefusal(w, 2, r)) return bad("usage: refuse multi none|error|cme N|cme-text TEXT [at INDEX...]");
    std::size_t i = r.kind == Refusal::kCmeError || r.kind == Refusal::kCmeText ? 4 : 3;
    m.refuseMultiAt.clear();
    if (i < n) {
      if (w[i] != "at" || i + 1 >= n) return bad("usage: refuse multi ... at INDEX...");
      for (++i; i < n; ++i) {
        if (!ToInt(w[i], v) || v < 1) return bad("bad index");
        m.refuseMultiAt.push_back(static_cast<int>(v));
      }
    }
    m.refuseMulti = r;
    return true;
  }
  if (k == "hidden") {
    bool on = false;
    if (n != 3 || !OnOff(w[2], on)) return bad("usage: hidden STORAGE on|off");
    m.Book(w[1]).hidden = on;
    return true;
  }
  if (k == "refuse") {
    Refusal r;
    if (n < 3 || !ToRefusal(w, 2, r)) return bad("usage: refuse WHAT none|error|cme N|cme-text TEXT");
    if (w[1] == "probe") m.refuseProbe = r;
    else if (w[1] == "empty-chunk") m.refuseEmptyChunk = r;
    else if (w[1] == "out-of-range") m.refuseOutOfRange = r;
    else if (w[1] == "charset") m.refuseCharset = r;
    else if (w[1] == "chunk") m.refuseChunk = r;
    else if (w[1] == "tones") m.refuseTones = r;
    else if (w[1] == "hold") m.refuseHold = r;
    else return bad("refuse probe|empty-chunk|out-of-range|chunk|charset|tones|hold");
    return true;
  }
  if (k == "override") {
    if (n == 3 && w[2] == "off") m.overrides.erase(w[1]);
    else if (n == 3) m.overrides[w[1]] = w[2];
    else return bad("usage: override NAME TEXT|off");
    return true;
  }
  if (k == "set") {
    if (n < 3) return bad("usage: set KEY VALUE");
    const std::string& key = w[1];
    const bool num = ToInt(w[2], v) && v >= 0;
    const auto ms = static_cast<std::uint64_t>(v);
    if (key == "outgoing") {
      if (w[2] == "answer") m.outgoing = OutgoingOutcome::kAnswer;
      else if (w[2] == "busy") m.outgoing = OutgoingOutcome::kBusy;
      else if (w[2] == "no-answer") m.outgoing = OutgoingOutcome::kNoAnswer;
      else if (w[2] == "manual") m.outgoing = OutgoingOutcome::kManual;
      else return bad("set outgoing answer|busy|no-answer|manual");
    } else if (key == "charset") {
      if (w[2] != "GSM" && w[2] != "IRA" && w[2] != "UCS2") return bad("set charset GSM|IRA|UCS2");
      m.defaultCharset = w[2];
    } else if (key == "storage-counts") {
      if (w[2] == "shown") m.storageCounts = StorageCounts::kShown;
      else if (w[2] == "missing") m.storageCounts = StorageCounts::kMissing;
      else if (w[2] == "garbled") m.storageCounts = StorageCounts::kGarbled;
      else return bad("set storage-counts shown|missing|garbled");
    } else if (key == "call-list-extra") {
      m.callListExtra = w[2];
    } else if (key == "numbers-in-charset") {
      if (!OnOff(w[2], m.numbersInCharset)) return bad("set numbers-in-charset on|off");
    } else if (key == "report-numbers-in-charset") {
      if (!OnOff(w[2], m.reportNumbersInCharset))
        return bad("set report-numbers-in-charset on|off");
    } else if (key == "silent") {
      if (!OnOff(w[2], m.faults.silent)) return bad("set silent on|off");
    } else if (!num) {
      return bad("unknown setting or bad value");
    } else if (key == "ring-interval") {
      m.ringIntervalMs = ms;
    } else if (key == "ring-timeout") {
      m.ringTimeoutMs = ms;
    } else if (key == "dial-delay") {
      m.dialDelayMs = ms;
    } else if (key == "alert-delay") {
      m.alertDelayMs = ms;
    } else if (key == "reply-delay") {
      m.replyDelayMs = ms;
    } else if (key == "byte-delay") {
      m.faults.byteDelayMs = static_cast<double>(v);
    } else if (key == "split") {
      long pause = 0;
      if (n != 4 || !ToInt(w[3], pause) || pause < 0) return bad("set split N PAUSE_MS");
      m.faults.splitAt = static_cast<std::size_t>(v);
      m.faults.splitPauseMs = static_cast<std::uint64_t>(pause);
    } else {
      return bad("unknown setting");
    }
    return true;
  }
  // Live events.
  if (k == "ring") {
    if (n < 2 || n > 3) return bad("usage: ring NUMBER|withheld [voice|unknown]");
    RingType t = RingType::kVoice;
    if (n == 3) {
      if (w[2] == "unknown") t = RingType::kUnknown;
      else if (w[2] != "voice") return bad("ring type is voice or unknown");
    }
    if (!m.IncomingCall(w[1] == "withheld" ? "" : w[1], t)) return bad("a call already rings or waits");
    return true;
  }
  if (k == "answer-remote" && n == 1) {
    m.RemoteAnswer();
    return true;
  }
  if (k == "hangup") {
    if (n > 2 || (n == 2 && !ToInt(w[1], v))) return bad("usage: hangup [ID]");
    m.RemoteHangup(n == 2 ? static_cast<int>(v) : 0);
    return true;
  }
  if (k == "drop" && n == 1) {
    sink.Drop(m);
    return true;
  }
  if (k == "silence") {
    bool on = false;
    if (n != 2 || !OnOff(w[1], on)) return bad("usage: silence on|off");
    m.SetSilence(on);
    return true;
  }
  if (k == "return" && n == 1) {
    sink.Return(m);
    return true;
  }
  if (k == "garbage") {
    if (n != 2 || !ToInt(w[1], v) || v < 0) return bad("usage: garbage N");
    m.SendGarbage(static_cast<std::size_t>(v));
    return true;
  }
  if (k == "stream") {
    // Line noise without LF for MS, 10 ms at a time: at the line rate when
    // paced, else as fast as 115200 baud would carry it.
    if (n != 2 || !ToInt(w[1], v) || v < 0) return bad("usage: stream MS");
    m.StreamNoise(static_cast<std::uint64_t>(v));
    return true;
  }
  if (k == "send") {
    if (n != 2) return bad("usage: send TEXT");
    m.SendRaw(w[1]);
    return true;
  }
  if (k == "quit" && n == 1) {
    sink.Quit();
    return true;
  }
  return bad("unknown statement");
}

bool LoadScenario(PhoneModel& m, std::istream& in, EventSink& sink, std::string& error) {
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!ApplyStatement(m, line, sink, error)) {
      error = "line " + std::to_string(number) + ": " + error;
      return false;
    }
  }
  return true;
}

void LoadDemo(PhoneModel& m) {
  const char* me[][2] = {
      {"+79990000001", "Иван Петров"},
      {"89990000002", "Office"},
      {"+79161234567", "Мама"},
      {"+79035550199", "Ольга Смирнова"},
      {"+74951234567", "Сервис"},
      {"88005553535", "Доставка пиццы"},
  };
  for (const auto& e : me) m.AddEntry("ME", e[0], e[1]);
  m.AddEntry("MC", "+79161234567", "Мама");
  m.AddEntry("MC", "+79037778899", "");
  m.AddEntry("RC", "+79990000001", "Иван Петров");
  m.AddEntry("RC", "89990000002", "Office");
  m.AddEntry("LD", "+79035550199", "Ольга Смирнова");
  m.AddEntry("LD", "88005553535", "Доставка пиццы");
  m.AddEntry("LD", "+79990000001", "Иван Петров");
  m.battery = 80;
  m.signal = 17;
}

}  // namespace zept::phonesim
