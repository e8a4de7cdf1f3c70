// The model's commands: what each AT command does to the settings, the
// status and the calls (the phonebook commands are in Phonebook.cpp).
#include "PhoneModel.h"

#include <algorithm>
#include <cstdio>

#include "Charset.h"
#include "CommandArgs.h"

namespace zept::phonesim {

std::string CallTypeOf(const std::string& number) {
  return !number.empty() && number[0] == '+' ? "145" : "129";
}

std::string PhoneModel::ReportNumber(const std::string& number) const {
  return reportNumbersInCharset ? EncodeText(charset_, number) : number;
}

PhoneModel::PhoneModel() {
  books_["ME"].total = 250;
  books_["SM"].total = 250;
  books_["MC"].total = 30;
  books_["RC"].total = 30;
  books_["LD"].total = 30;
  charset_ = defaultCharset;
}

void PhoneModel::Return() {
  PeerCore::Return();
  // A new link is a new session: the stored profile again.
  cur_ = stored_;
  charset_ = defaultCharset;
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
      if (!c.number.empty()) l += ",\"" + ReportNumber(c.number) + "\"," + CallTypeOf(c.number);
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
    if (refuseHold.kind != Refusal::kNone) return Refused(refuseHold);
    if (p.op == 't') {
      info.push_back("+CHLD: (0,1,1x,2,2x)");
      return ok;
    }
    if (p.op != '=') return {Outcome::kError, 50};
    return Hold(p.arg);
  }
  if (p.name == "+VTS") {
    if (p.op == 't') {
      info.push_back("+VTS: (0-9,*,#,A-D)");
      return ok;
    }
    if (refuseTones.kind != Refusal::kNone) return Refused(refuseTones);
    std::string tone = p.arg;
    if (tone.size() == 3 && tone.front() == '"' && tone.back() == '"') tone = tone.substr(1, 1);
    if (p.op != '=' || tone.size() != 1 ||
        std::string("0123456789*#ABCD").find(tone[0]) == std::string::npos)
      return {Outcome::kError, 50};
    if (!Find(Call::kActive)) return {Outcome::kError, 3};
    tones_ += tone;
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

}  // namespace zept::phonesim
