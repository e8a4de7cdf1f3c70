// The call state machine: incoming calls with their rings, outgoing calls
// from dialling to the far end's answer, and the call lists they end in.
#include "PhoneModel.h"

#include <algorithm>
#include <cstdio>

#include "CommandArgs.h"

namespace zept::phonesim {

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
    Unsolicited("+CCWA: \"" + ReportNumber(number) + "\"," +
                (number.empty() ? "128" : CallTypeOf(number)) + ",1");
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
    Unsolicited(c->number.empty()
                    ? "+CLIP: \"\",128,,,,1"
                    : "+CLIP: \"" + ReportNumber(c->number) + "\"," + CallTypeOf(c->number));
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

// AT+CHLD=n (27.007 7.13): 0 ends the waiting call, or else the held ones;
// 1 ends the active calls and takes the waiting or held one; 1x ends call x;
// 2 holds the active calls and takes the waiting or held one; 2x keeps call
// x active and holds the others.
PhoneModel::Result PhoneModel::Hold(const std::string& arg) {
  const Result ok;
  int n = -1;
  if (!ParseInt(arg, n) || n < 0) return {Outcome::kError, 50};
  std::vector<int> ids;
  if (n == 0) {
    for (const Call& c : calls_)
      if (c.stat == Call::kWaiting || (!Find(Call::kWaiting) && c.stat == Call::kHeld)) ids.push_back(c.id);
    for (int id : ids) EndCall(id, false);
    return ok;
  }
  if (n >= 10 && n <= 29) {
    Call* x = FindId(n % 10);
    if (!x || n % 10 == 0) return {Outcome::kError, 22};
    if (n < 20) {
      EndCall(x->id, false);
      return ok;
    }
    if (x->stat != Call::kActive && x->stat != Call::kHeld) return {Outcome::kError, 3};
    for (Call& c : calls_)
      if (c.stat == Call::kActive) c.stat = Call::kHeld;
    x->stat = Call::kActive;
    return ok;
  }
  if (n > 2) return {Outcome::kError, 50};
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
