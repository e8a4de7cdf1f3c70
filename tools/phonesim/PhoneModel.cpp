#include "PhoneModel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "Charset.h"

namespace zept::phonesim {

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool ParseInt(const std::string& text, int& v) {
  std::size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  if (b == e) return false;
  std::size_t i = b;
  if (text[i] == '-' || text[i] == '+') ++i;
  if (i == e) return false;
  long n = 0;
  for (; i < e; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    n = n * 10 + (text[i] - '0');
    if (n > 1000000000L) return false;
  }
  v = static_cast<int>(text[b] == '-' ? -n : n);
  return true;
}

// Splits a parameter list at commas outside quotes; quoted values lose their
// quotes and have their \HH escapes resolved.
std::vector<std::string> SplitArgs(const std::string& arg) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (std::size_t i = 0; i < arg.size(); ++i) {
    const char c = arg[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted && c == '\\' && i + 2 < arg.size() &&
               std::isxdigit(static_cast<unsigned char>(arg[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(arg[i + 2]))) {
      cur += static_cast<char>(std::strtol(arg.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else if (!quoted && c == ',') {
      out.push_back(cur);
      cur.clear();
    } else if (quoted || c != ' ') {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

bool Flag(const std::string& arg, int max, int& v) {
  if (arg.empty()) {
    v = 0;
    return true;
  }
  return ParseInt(arg, v) && v >= 0 && v <= max;
}

const char* CmeText(int code) {
  switch (code) {
    case 3: return "operation not allowed";
    case 4: return "operation not supported";
    case 21: return "invalid index";
    case 22: return "not found";
    case 50: return "incorrect parameters";
    default: return "unknown";
  }
}

}  // namespace

std::string CallTypeOf(const std::string& number) {
  return !number.empty() && number[0] == '+' ? "145" : "129";
}

PhoneModel::PhoneModel() {
  books_["ME"].total = 250;
  books_["SM"].total = 250;
  books_["MC"].total = 30;
  books_["RC"].total = 30;
  books_["LD"].total = 30;
  charset_ = defaultCharset;
}

Storage& PhoneModel::Book(const std::string& name) { return books_[Upper(name)]; }

int PhoneModel::AddEntry(const std::string& storage, const std::string& number,
                         const std::string& name, const std::string& extra, int index) {
  Storage& s = Book(storage);
  if (index <= 0) {
    index = 1;
    while (s.entries.count(index)) ++index;
  }
  if (index > s.total) s.total = index;
  s.entries[index] = {number, name, extra};
  return index;
}

void PhoneModel::Return() {
  PeerCore::Return();
  // A new link is a new session: the stored profile again.
  cur_ = stored_;
  charset_ = defaultCharset;
}

// ---- command lines ---------------------------------------------------------

void PhoneModel::OnCommandLine(const std::string& line) {
  if (keepHistory) commands_.push_back(line);
  std::size_t at = std::string::npos;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if ((line[i] == 'A' && line[i + 1] == 'T') || (line[i] == 'a' && line[i + 1] == 't')) {
      at = i;
      break;
    }
  }
  if (at == std::string::npos) return;  // not a command line: ignored
  const std::string body = line.substr(at + 2);
  const std::uint64_t delay = replyDelayMs * 1000;
  std::vector<Part> parts;
  if (!Parse(body, parts)) {
    Emit(FinalText({Outcome::kError}), delay);
    return;
  }
  for (const Part& p : parts) {
    auto o = overrides.find(p.name);
    if (o != overrides.end()) {
      Emit(o->second, delay);
      return;
    }
  }
  std::string out;
  Result last;
  for (const Part& p : parts) {
    std::vector<std::string> info;
    last = Execute(p, info);
    out += InfoText(info);
    if (last.outcome != Outcome::kOk) break;
  }
  if (last.outcome != Outcome::kNone) out += FinalText(last);
  Emit(out, delay);
}

bool PhoneModel::Parse(const std::string& body, std::vector<Part>& parts) const {
  const std::size_t n = body.size();
  auto digitsFrom = [&](std::size_t j) {
    while (j < n && std::isdigit(static_cast<unsigned char>(body[j]))) ++j;
    return j;
  };
  std::size_t i = 0;
  while (i < n) {
    const char c = body[i];
    if (c == ' ' || c == ';') {
      ++i;
      continue;
    }
    Part p;
    if (c == '+' || c == '*' || c == '^' || c == '$' || c == '%') {
      std::size_t j = i + 1;
      while (j < n && (std::isalnum(static_cast<unsigned char>(body[j])) ||
                       std::string("!%-./:_").find(body[j]) != std::string::npos))
        ++j;
      if (j == i + 1) return false;
      p.name = Upper(body.substr(i, j - i));
      if (j < n && body[j] == '=') {
        if (j + 1 < n && body[j + 1] == '?') {
          p.op = 't';
          j += 2;
        } else {
          p.op = '=';
          std::size_t k = ++j;
          bool quoted = false;
          while (k < n && (quoted || body[k] != ';')) {
            if (body[k] == '"') quoted = !quoted;
            ++k;
          }
          p.arg = body.substr(j, k - j);
          j = k;
        }
      } else if (j < n && body[j] == '?') {
        p.op = '?';
        ++j;
      }
      while (j < n && body[j] == ' ') ++j;
      if (j < n && body[j] != ';') return false;
      i = j;
    } else if (c == '&') {
      if (i + 1 >= n || !std::isalpha(static_cast<unsigned char>(body[i + 1]))) return false;
      const std::size_t j = digitsFrom(i + 2);
      p.name = "&" + Upper(body.substr(i + 1, 1));
      p.arg = body.substr(i + 2, j - i - 2);
      i = j;
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (u == 'D') {
        p.name = "D";
        p.arg = body.substr(i + 1);
        i = n;
      } else if (u == 'S') {
        std::size_t j = digitsFrom(i + 1);
        if (j == i + 1 || j >= n) return false;
        p.name = "S" + body.substr(i + 1, j - i - 1);
        if (body[j] == '?') {
          p.op = '?';
          ++j;
        } else if (body[j] == '=') {
          p.op = '=';
          const std::size_t k = digitsFrom(j + 1);
          p.arg = body.substr(j + 1, k - j - 1);
          j = k;
        } else {
          return false;
        }
        i = j;
      } else {
        const std::size_t j = digitsFrom(i + 1);
        p.name = std::string(1, u);
        p.arg = body.substr(i + 1, j - i - 1);
        i = j;
      }
    } else {
      return false;
    }
    parts.push_back(p);
  }
  return true;
}

std::string PhoneModel::InfoText(const std::vector<std::string>& lines) const {
  if (lines.empty()) return "";
  std::string out;
  if (cur_.verbose) {
    out = "\r\n";
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\r\n" : "") + lines[i];
    return out + "\r\n";
  }
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

std::string PhoneModel::FinalText(const Result& r) const {
  if (cur_.quiet) return "";
  if (r.outcome == Outcome::kError && !r.cmeText.empty())
    return cur_.verbose ? "\r\n+CME ERROR: " + r.cmeText + "\r\n" : "+CME ERROR: " + r.cmeText + "\r\n";
  if (r.outcome == Outcome::kError && r.cme >= 0 && (r.forced || cur_.cmee != 0)) {
    const std::string code = (!r.forced && cur_.cmee == 2) ? CmeText(r.cme) : std::to_string(r.cme);
    return cur_.verbose ? "\r\n+CME ERROR: " + code + "\r\n" : "+CME ERROR: " + code + "\r\n";
  }
  switch (r.outcome) {
    case Outcome::kOk: return cur_.verbose ? "\r\nOK\r\n" : "0\r";
    case Outcome::kNoCarrier: return cur_.verbose ? "\r\nNO CARRIER\r\n" : "3\r";
    case Outcome::kError: return cur_.verbose ? "\r\nERROR\r\n" : "4\r";
    case Outcome::kNone: break;
  }
  return "";
}

void PhoneModel::Unsolicited(const std::string& text) {
  if (!cur_.verbose) {
    static const std::map<std::string, std::string> codes = {
        {"RING", "2\r"}, {"NO CARRIER", "3\r"}, {"BUSY", "7\r"}, {"NO ANSWER", "8\r"}};
    auto it = codes.find(text);
    Emit(it != codes.end() ? it->second : text + "\r\n");
    return;
  }
  Emit("\r\n" + text + "\r\n");
}

PhoneModel::Result PhoneModel::Refused(const Refusal& r) {
  if (r.kind == Refusal::kCmeError) return {Outcome::kError, r.code, true, {}};
  if (r.kind == Refusal::kCmeText) return {Outcome::kError, 0, true, r.text};
  return {Outcome::kError, -1, true, {}};
}

PhoneModel::Result PhoneModel::Execute(const Part& p, std::vector<std::string>& info) {
  const Result ok;
  const Result error{Outcome::kError};
  if (p.name[0] != '+') return ExecuteBasic(p, info);
  if (p.name == "+CPBS" || p.name == "+CPBR") return Phonebook(p, info);

  auto flagCommand = [&](int& value, int max, const std::string& readExtra) -> Result {
    int v = 0;
    switch (p.op) {
      case '=':
        if (!Flag(SplitArgs(p.arg)[0], max, v)) return {Outcome::kError, 50};
        value = v;
        return ok;
      case '?': info.push_back(p.name + ": " + std::to_string(value) + readExtra); return ok;
      case 't': info.push_back(p.name + ": (0-" + std::to_string(max) + ")"); return ok;
      default: return error;
    }
  };
  if (p.name == "+CRC") return flagCommand(cur_.crc, 1, "");
  if (p.name == "+CLIP") return flagCommand(cur_.clip, 1, ",1");
  if (p.name == "+CCWA") return flagCommand(cur_.ccwa, 1, "");
  if (p.name == "+CMEE") return flagCommand(cur_.cmee, 2, "");

  if (p.name == "+CSCS") {
    if (p.op == '=') {
      if (refuseCharset.kind != Refusal::kNone) return Refused(refuseCharset);
      const std::string cs = Upper(SplitArgs(p.arg)[0]);
      if (cs != "GSM" && cs != "IRA" && cs != "UCS2") return {Outcome::kError, 4};
      charset_ = cs;
      return ok;
    }
    if (p.op == '?') {
      info.push_back("+CSCS: \"" + charset_ + "\"");
      return ok;
    }
    if (p.op == 't') {
      info.push_back("+CSCS: (\"GSM\",\"IRA\",\"UCS2\")");
      return ok;
    }
    return error;
  }
  if (p.name == "+CPAS") {
    if (p.op == 't') {
      info.push_back("+CPAS: (0,3,4)");
      return ok;
    }
    if (p.op != 0) return error;
    int v = 0;
    for (const Call& c : calls_) v = std::max(v, c.stat == Call::kIncoming ? 3 : 4);
    info.push_back("+CPAS: " + std::to_string(v));
    return ok;
  }
  if (p.name == "+CLCC") {
    if (p.op == 't') return ok;
    if (p.op != 0) return error;
    std::vector<Call> sorted = calls_;
    std::sort(sorted.begin(), sorted.end(), [](const Call& a, const Call& b) { return a.id < b.id; });
    for (const Call& c : sorted) {
      std::string l = "+CLCC: " + std::to_string(c.id) + "," + (c.incoming ? "1" : "0") + "," +
                      std::to_string(c.stat) + ",0,0";
      if (!c.number.empty()) l += ",\"" + c.number + "\"," + CallTypeOf(c.number);
      info.push_back(l);
    }
    return ok;
  }
  if (p.name == "+CBC") {
    if (p.op == 't') {
      info.push_back("+CBC: (0,1),(0-100)");
      return ok;
    }
    if (p.op != 0) return error;
    info.push_back("+CBC: " + std::string(charging ? "1" : "0") + "," + std::to_string(battery));
    return ok;
  }
  if (p.name == "+CSQ") {
    if (p.op == 't') {
      info.push_back("+CSQ: (0-31,99),(0-7,99)");
      return ok;
    }
    if (p.op != 0) return error;
    info.push_back("+CSQ: " + std::to_string(signal) + "," + std::to_string(ber));
    return ok;
  }
  if (p.name == "+CHUP") {
    if (p.op == 't') return ok;
    if (p.op != 0) return error;
    while (!calls_.empty()) EndCall(calls_.front().id, false);
    return ok;
  }
  if (p.name == "+CHLD") {
    if (p.op == 't') {
      info.push_back("+CHLD: (0,1,2)");
      return ok;
    }
    int n = -1;
    if (p.op != '=' || !ParseInt(p.arg, n) || n < 0 || n > 2) return {Outcome::kError, 50};
    std::vector<int> ids;
    if (n == 0) {
      for (const Call& c : calls_)
        if (c.stat == Call::kWaiting || (!Find(Call::kWaiting) && c.stat == Call::kHeld)) ids.push_back(c.id);
      for (int id : ids) EndCall(id, false);
      return ok;
    }
    Call* other = Find(Call::kWaiting);
    if (!other) other = Find(Call::kHeld);
    for (Call& c : calls_) {
      if (c.stat == Call::kActive) {
        if (n == 1) ids.push_back(c.id);
        else c.stat = Call::kHeld;
      }
    }
    if (other) {
      other->stat = Call::kActive;
      other->answered = true;
    }
    for (int id : ids) EndCall(id, false);
    return ok;
  }
  if (p.name == "+CREG") {
    if (p.op == '?') info.push_back("+CREG: 0,1");
    else if (p.op == 't') info.push_back("+CREG: (0-2)");
    return p.op == 0 ? error : ok;
  }
  const std::map<std::string, std::string> ids = {{"+CGMI", "ZEPT"},
                                                  {"+CGMM", "Phone simulator"},
                                                  {"+CGMR", "1.0"},
                                                  {"+CGSN", "000000000000000"}};
  auto id = ids.find(p.name);
  if (id != ids.end()) {
    if (p.op == 0) info.push_back(id->second);
    return p.op == 0 || p.op == 't' ? ok : error;
  }
  return error;  // unknown command
}

PhoneModel::Result PhoneModel::ExecuteBasic(const Part& p, std::vector<std::string>& info) {
  const Result ok;
  const Result error{Outcome::kError};
  int v = 0;
  const char c = p.name[0];
  if (p.name == "E" || p.name == "V" || p.name == "Q") {
    if (!Flag(p.arg, 1, v)) return error;
    (c == 'E' ? cur_.echo : c == 'V' ? cur_.verbose : cur_.quiet) = v != 0;
    return ok;
  }
  if (p.name == "Z") {
    if (!Flag(p.arg, 0, v)) return error;
    cur_ = stored_;
    charset_ = defaultCharset;
    return ok;
  }
  if (p.name == "&F") {
    cur_ = Profile{};
    return ok;
  }
  if (p.name == "&W") {
    stored_ = cur_;
    return ok;
  }
  if (p.name == "&C" || p.name == "&D" || p.name == "&K" || p.name == "L" || p.name == "M" ||
      p.name == "X")
    return ok;
  if (p.name == "I") {
    info.push_back("ZEPT phone simulator");
    return ok;
  }
  if (p.name == "A") {
    Call* in = Find(Call::kIncoming);
    if (!in) return {Outcome::kNoCarrier};
    in->stat = Call::kActive;
    in->answered = true;
    return ok;
  }
  if (p.name == "H") {
    if (!Flag(p.arg, 0, v)) return error;
    while (!calls_.empty()) EndCall(calls_.front().id, false);
    return ok;
  }
  if (p.name == "D") return Dial(p.arg);
  if (c == 'S') {
    const int reg = std::atoi(p.name.c_str() + 1);
    if (p.op == '=') {
      if (!ParseInt(p.arg, v) || v < 0 || v > 255) return error;
      sregs_[reg] = v;
      return ok;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03d", sregs_.count(reg) ? sregs_[reg] : 0);
    info.push_back(buf);
    return ok;
  }
  return error;
}

PhoneModel::Result PhoneModel::Phonebook(const Part& p, std::vector<std::string>& info) {
  const Result ok;
  const Result error{Outcome::kError};
  if (p.name == "+CPBS") {
    if (p.op == '=') {
      const std::string s = Upper(SplitArgs(p.arg)[0]);
      if (!books_.count(s)) return {Outcome::kError, 50};
      storage_ = s;
      return ok;
    }
    if (p.op == '?') {
      const Storage& b = books_[storage_];
      std::string l = "+CPBS: \"" + storage_ + "\"";
      if (storageCounts == StorageCounts::kShown)
        l += "," + std::to_string(b.entries.size()) + "," + std::to_string(b.total);
      else if (storageCounts == StorageCounts::kGarbled)
        l += ",used,total";
      info.push_back(l);
      return ok;
    }
    if (p.op == 't') {
      std::string l = "+CPBS: (";
      for (const char* s : {"ME", "SM", "MC", "RC", "LD"}) l += std::string(l.size() > 8 ? "," : "") + "\"" + s + "\"";
      info.push_back(l + ")");
      return ok;
    }
    return error;
  }
  // +CPBR
  const Storage& b = books_[storage_];
  if (p.op == 't') {
    if (refuseProbe.kind != Refusal::kNone) return Refused(refuseProbe);
    info.push_back("+CPBR: (1-" + std::to_string(b.total) + "),40,14");
    return ok;
  }
  if (p.op != '=') return error;
  const std::vector<std::string> args = SplitArgs(p.arg);
  int first = 0, last = 0;
  if (args.size() > 2 || !ParseInt(args[0], first)) return {Outcome::kError, 50};
  if (args.size() < 2) last = first;
  else if (!ParseInt(args[1], last)) return {Outcome::kError, 50};
  if (first < 1 || last < first) return {Outcome::kError, 21};
  if (last > b.total) {
    if (refuseOutOfRange.kind != Refusal::kNone) return Refused(refuseOutOfRange);
    if (first > b.total) return {Outcome::kError, 21};
    last = b.total;
  }
  for (auto it = b.entries.lower_bound(first); it != b.entries.end() && it->first <= last; ++it) {
    const PhonebookEntry& e = it->second;
    std::string l = "+CPBR: " + std::to_string(it->first) + ",\"" + e.number + "\"," +
                    CallTypeOf(e.number) + ",\"" + EncodeText(charset_, e.name) + "\"";
    if (!e.extra.empty()) l += "," + e.extra;
    info.push_back(l);
  }
  if (info.empty() && refuseEmptyChunk.kind != Refusal::kNone) return Refused(refuseEmptyChunk);
  return ok;
}

// ---- calls -------------------------------------------------------------------

Call* PhoneModel::Find(int stat) {
  for (Call& c : calls_)
    if (c.stat == stat) return &c;
  return nullptr;
}

Call* PhoneModel::FindId(int id) {
  for (Call& c : calls_)
    if (c.id == id) return &c;
  return nullptr;
}

Call* PhoneModel::FindSerial(std::uint64_t serial) {
  for (Call& c : calls_)
    if (c.serial == serial) return &c;
  return nullptr;
}

int PhoneModel::FreeId() const {
  int id = 1;
  for (;;) {
    bool used = false;
    for (const Call& c : calls_) used = used || c.id == id;
    if (!used) return id;
    ++id;
  }
}

PhoneModel::Result PhoneModel::Dial(const std::string& dial) {
  if (!dial.empty() && dial[0] == '>') return {Outcome::kError, 4};
  std::string number;
  for (char c : dial) {
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '*' || c == '#' ||
        (c == '+' && number.empty()) || (c >= 'A' && c <= 'D'))
      number += c;
  }
  const bool voice = !dial.empty() && dial.back() == ';';
  if (number.empty()) return {Outcome::kError};
  if (!voice) return {Outcome::kNoCarrier};  // no data calls on this phone
  for (const Call& c : calls_) {
    if (c.stat != Call::kActive && c.stat != Call::kHeld) return {Outcome::kError, 3};
  }
  for (Call& c : calls_) c.stat = Call::kHeld;
  Call c;
  c.id = FreeId();
  c.incoming = false;
  c.stat = Call::kDialling;
  c.number = number;
  c.serial = ++serials_;
  calls_.push_back(c);
  StartProgress(c.serial);
  return {};
}

void PhoneModel::StartProgress(std::uint64_t serial) {
  AfterUs(dialDelayMs * 1000, [this, serial] {
    Call* c = FindSerial(serial);
    if (!c || c->stat != Call::kDialling) return;
    if (outgoing == OutgoingOutcome::kBusy) {
      EndCall(c->id, false);
      Unsolicited("BUSY");
      return;
    }
    c->stat = Call::kAlerting;
    AfterUs(alertDelayMs * 1000, [this, serial] {
      Call* c = FindSerial(serial);
      if (!c || c->stat != Call::kAlerting) return;
      if (outgoing == OutgoingOutcome::kAnswer) {
        c->stat = Call::kActive;
        c->answered = true;
      } else if (outgoing == OutgoingOutcome::kNoAnswer) {
        EndCall(c->id, false);
        Unsolicited("NO ANSWER");
      }
    });
  });
}

bool PhoneModel::IncomingCall(const std::string& number, RingType ring) {
  if (Find(Call::kIncoming) || Find(Call::kWaiting)) return false;
  Call c;
  c.id = FreeId();
  c.incoming = true;
  c.stat = calls_.empty() ? Call::kIncoming : Call::kWaiting;
  c.number = number;
  c.ring = ring;
  c.serial = ++serials_;
  calls_.push_back(c);
  const std::uint64_t serial = c.serial;
  if (c.stat == Call::kIncoming) {
    RingLoop(serial);
  } else if (cur_.ccwa) {
    Unsolicited("+CCWA: \"" + number + "\"," + (number.empty() ? "128" : CallTypeOf(number)) + ",1");
  }
  if (ringTimeoutMs) {
    AfterUs(ringTimeoutMs * 1000, [this, serial] {
      Call* c = FindSerial(serial);
      if (c && !c->answered) RemoteHangup(c->id);
    });
  }
  return true;
}

void PhoneModel::RingLoop(std::uint64_t serial) {
  Call* c = FindSerial(serial);
  if (!c || c->stat != Call::kIncoming) return;
  if (cur_.crc) Unsolicited(c->ring == RingType::kVoice ? "+CRING: VOICE" : "+CRING: UNKNOWN");
  else Unsolicited("RING");
  if (cur_.clip) {
    Unsolicited(c->number.empty() ? "+CLIP: \"\",128,,,,1"
                                  : "+CLIP: \"" + c->number + "\"," + CallTypeOf(c->number));
  }
  AfterUs(ringIntervalMs * 1000, [this, serial] { RingLoop(serial); });
}

void PhoneModel::RemoteAnswer() {
  for (Call& c : calls_) {
    if (!c.incoming && (c.stat == Call::kDialling || c.stat == Call::kAlerting)) {
      c.stat = Call::kActive;
      c.answered = true;
      return;
    }
  }
}

void PhoneModel::RemoteHangup(int id) {
  if (calls_.empty()) return;
  Call* c = id ? FindId(id) : Find(Call::kActive);
  if (!c) c = &calls_.front();
  EndCall(c->id, true);
}

void PhoneModel::EndCall(int id, bool remote) {
  auto it = std::find_if(calls_.begin(), calls_.end(), [id](const Call& c) { return c.id == id; });
  if (it == calls_.end()) return;
  const Call ended = *it;
  calls_.erase(it);
  FileCall(ended);
  if (remote) Unsolicited("NO CARRIER");
  Settle();
}

void PhoneModel::Settle() {
  for (const Call& c : calls_)
    if (c.stat != Call::kWaiting) return;
  for (Call& c : calls_) {
    if (c.stat == Call::kWaiting) {
      c.stat = Call::kIncoming;
      RingLoop(c.serial);
      return;
    }
  }
}

void PhoneModel::FileCall(const Call& c) {
  if (c.number.empty()) return;
  Storage& list = Book(c.incoming ? (c.answered ? "RC" : "MC") : "LD");
  std::map<int, PhonebookEntry> shifted;
  for (const auto& [index, e] : list.entries)
    if (index + 1 <= list.total) shifted[index + 1] = e;
  std::string name;
  for (const auto& [index, e] : Book("ME").entries) {
    if (e.number == c.number) {
      name = e.name;
      break;
    }
  }
  shifted[1] = {c.number, name, callListExtra};
  list.entries = std::move(shifted);
}

}  // namespace zept::phonesim
