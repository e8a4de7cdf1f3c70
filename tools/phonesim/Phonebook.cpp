// The phonebook storages (ME, SM, MC, RC, LD) and +CPBS / +CPBR.
#include "PhoneModel.h"

#include <algorithm>
#include <cstdio>

#include "Charset.h"
#include "CommandArgs.h"

namespace zept::phonesim {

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
  Storage& b = books_[storage_];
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
  if (refuseChunk.kind != Refusal::kNone) return Refused(refuseChunk);
  if (b.refuse.kind != Refusal::kNone && b.refuseTimes != 0) {
    if (b.refuseTimes > 0) --b.refuseTimes;
    return Refused(b.refuse);
  }
  if (refuseMulti.kind != Refusal::kNone && last > first) {
    bool hit = refuseMultiAt.empty();
    for (int at : refuseMultiAt) hit = hit || (at >= first && at <= last);
    if (hit) return Refused(refuseMulti);
  }
  if (b.hidden) return ok;
  if (last > b.total) {
    if (refuseOutOfRange.kind != Refusal::kNone) return Refused(refuseOutOfRange);
    if (first > b.total) return {Outcome::kError, 21};
    last = b.total;
  }
  for (auto it = b.entries.lower_bound(first); it != b.entries.end() && it->first <= last; ++it) {
    const PhonebookEntry& e = it->second;
    const std::string number = numbersInCharset ? EncodeText(charset_, e.number) : e.number;
    std::string l = "+CPBR: " + std::to_string(it->first) + ",\"" + number + "\"," +
                    CallTypeOf(e.number) + ",\"" + EncodeText(charset_, e.name) + "\"";
    if (!e.extra.empty()) l += "," + e.extra;
    info.push_back(l);
  }
  if (info.empty() && refuseEmptyChunk.kind != Refusal::kNone) return Refused(refuseEmptyChunk);
  return ok;
}

}  // namespace zept::phonesim
