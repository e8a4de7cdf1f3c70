#include "link/PortProbe.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "link/Identity.h"
#include "link/Transport.h"
#include "platform/Ascii.h"
#include "text/Numbers.h"
#include "text/Strings.h"

namespace zept {

const char kIncomingPortText[] = "Bluetooth incoming port \x97 the phone cannot be reached here";

namespace {

using SteadyClock = std::chrono::steady_clock;

// Longer lines are cut: a port with something else on it (a GPS receiver at
// another rate) may send bytes that never make a line.
constexpr std::size_t kMaxLine = 256;
constexpr std::uint32_t kLastSortedComNumber = 1000009;
// How often a search that waits looks whether it was cancelled, and a
// thread waiting for its port whether it was given up.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

std::string Bare(const std::string& name) {
  return AsciiUpper(name.compare(0, 4, "\\\\.\\") == 0 ? name.substr(4) : name);
}

// A port's place among the COM ports; 0 (with the other names) for any
// other name and for a number longer than a port's.
std::uint32_t SortNumber(const std::string& name) {
  const std::uint32_t n = ComNumber(name);
  return n > kLastSortedComNumber ? 0 : n;
}

// Sends `command` and reads lines until one is final by the probe's rules,
// `limitMs` have passed since the command went out, or *stop is set. The
// last other line that is not the echo of the command goes to *text.
TExchangeEnd Ask(TComPort& port, const std::string& command, std::uint32_t limitMs,
                 const std::atomic<bool>* stop, std::string* text) {
  if (!SendLine(port, command)) return TExchangeEnd::SendFailed;
  const std::string echo = AsciiUpper(command);
  return ReadReply(port, kProbeFinals, ProbeWait(limitMs, kMaxLine, stop),
                   [&](const std::string& line, std::optional<TExchangeEnd> end) {
                     if (!end && !line.empty() && AsciiUpper(line) != echo && text) *text = line;
                   })
      .end;
}

std::string Reason(const ProbeOptions& options, std::uint32_t code) {
  if (options.errorText) return options.errorText(code);
  return "System error " + std::to_string(code);
}

bool IsZeptPort(const ProbeOptions& options, const std::string& name) {
  return std::any_of(options.zeptPorts.begin(), options.zeptPorts.end(),
                     [&name](const std::string& p) { return !p.empty() && SamePortName(p, name); });
}

enum class OpenStep { Opened, RowDone, NoRow };

// Opens the port and applies its line settings. Anything but Opened leaves
// it closed, with the row filled unless NoRow.
OpenStep OpenForProbe(TComPort& port, const ProbeCandidate& candidate, const ProbeOptions& options,
                      ProbeRow& row) {
  // A listen-only open skips the line settings; they are applied right after,
  // so that a refusal can still be told with the system's reason.
  if (!port.Open(true, false, candidate.name)) {
    const ErrorCause cause = port.OpenCause();
    if (!candidate.listed && (cause == ErrorCause::NotFound || cause == ErrorCause::NoPath))
      return OpenStep::NoRow;
    row.outcome = (cause == ErrorCause::Denied || cause == ErrorCause::Busy) ? ProbeOutcome::Busy
                                                                             : ProbeOutcome::Failed;
    row.reason = Reason(options, port.FLastError);
    if (cause == ErrorCause::Unreachable)
      row.reason = "the device is out of reach or switched off: " + row.reason;
    return OpenStep::RowDone;
  }
  port.FDemo = false;
  if (!port.Setup()) {
    const std::uint32_t code = port.platform().serial->LastError();
    port.Close();
    row.outcome = ProbeOutcome::Failed;
    row.reason = "line settings refused: " + Reason(options, code);
    return OpenStep::RowDone;
  }
  return OpenStep::Opened;
}

// The questions to an open port; it is left open.
void AskIdentity(TComPort& port, ProbeRow& row, const std::atomic<bool>* stop) {
  row.outcome = ProbeOutcome::NoAnswer;
  if (Ask(port, "ATZ", kProbeResetMs, stop, nullptr) != TExchangeEnd::Ok) return;
  row.outcome = ProbeOutcome::Phone;
  std::string maker, model;
  if (Ask(port, "AT+CGMI", kProbeQueryMs, stop, &maker) == TExchangeEnd::Ok)
    row.maker = IdentityText(maker, "AT+CGMI");
  if (Ask(port, "AT+CGMM", kProbeQueryMs, stop, &model) == TExchangeEnd::Ok)
    row.model = IdentityText(model, "AT+CGMM");
}

ProbeRow FirstRow(const ProbeCandidate& candidate) {
  ProbeRow row;
  row.port = candidate.name;
  row.incoming = candidate.incoming;
  return row;
}

// Ports that probe threads hold or are opening, for the whole process: a
// thread given up on keeps its port until its open returns and it closes
// it. Never destroyed: such a thread may outlive everything else.
struct Claims {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> held;  // bare upper-case names
};

Claims& PortClaims() {
  static Claims* claims = new Claims;
  return *claims;
}

// Waits until no other probe holds the port, then holds it. False when the
// wait was given up (*stop) first.
bool ClaimPort(const std::string& name, const std::atomic<bool>& stop) {
  Claims& c = PortClaims();
  const std::string bare = Bare(name);
  std::unique_lock<std::mutex> lock(c.m);
  for (;;) {
    if (stop.load()) return false;
    if (std::find(c.held.begin(), c.held.end(), bare) == c.held.end()) {
      c.held.push_back(bare);
      return true;
    }
    c.cv.wait_for(lock, kPollInterval);
  }
}

void ReleasePort(const std::string& name) {
  Claims& c = PortClaims();
  const std::string bare = Bare(name);
  {
    std::lock_guard<std::mutex> lock(c.m);
    auto it = std::find(c.held.begin(), c.held.end(), bare);
    if (it != c.held.end()) c.held.erase(it);
  }
  c.cv.notify_all();
}

// One candidate of a search. The search and the candidate's thread share
// it; all but `stop` under the search's mutex.
struct Slot {
  enum Phase { Idle, Opening, Probing, Done } phase = Idle;
  // Real time, not a TDeadline: the search sleeps on a condition variable
  // while opens block inside the system, which no platform tick wakes.
  SteadyClock::time_point deadline;
  bool hasRow = false;
  ProbeRow row;
  std::atomic<bool> stop{false};  // the search gave up on it
};

struct SearchState {
  explicit SearchState(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) slots.push_back(std::make_unique<Slot>());
  }
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::unique_ptr<Slot>> slots;
};

// A candidate's thread. Touches nothing of the search's caller, so it may
// go on after the search has ended.
void ProbeOnThread(Platform platform, ProbeCandidate candidate, ProbeOptions options,
                   std::shared_ptr<SearchState> state, std::size_t index) {
  Slot& slot = *state->slots[index];
  if (!ClaimPort(candidate.name, slot.stop)) return;
  const std::uint32_t probeLimitMs = options.afterOpenLimitMs;
  ProbeRow row = FirstRow(candidate);
  TComPort port(platform);
  const OpenStep step = OpenForProbe(port, candidate, options, row);
  bool givenUp;
  {
    std::lock_guard<std::mutex> lock(state->m);
    givenUp = slot.stop.load();
    if (!givenUp && step == OpenStep::Opened) {
      slot.phase = Slot::Probing;
      slot.deadline = SteadyClock::now() + std::chrono::milliseconds(probeLimitMs);
    }
  }
  state->cv.notify_all();
  if (step == OpenStep::Opened) {
    if (!givenUp) AskIdentity(port, row, &slot.stop);
    port.Close();
  }
  ReleasePort(candidate.name);
  {
    std::lock_guard<std::mutex> lock(state->m);
    if (!slot.stop.load()) {
      slot.row = row;
      slot.hasRow = step != OpenStep::NoRow;
      slot.phase = Slot::Done;
    }
  }
  state->cv.notify_all();
}

}  // namespace

bool SamePortName(const std::string& a, const std::string& b) { return Bare(a) == Bare(b); }

bool IsBluetoothIncoming(const PortDescription& description) {
  const std::string id = AsciiUpper(description.instanceId);
  if (id.compare(0, 8, "BTHENUM\\") == 0) {
    // ...\<n>&<id>&<n>&<remote address, 12 hex digits>_<n>
    const std::size_t instance = id.rfind('\\');
    const std::size_t amp = id.rfind('&');
    if (amp != std::string::npos && amp > instance) {
      std::string address = id.substr(amp + 1);
      address = address.substr(0, address.find('_'));
      const bool isAddress =
          address.size() == 12 && std::all_of(address.begin(), address.end(), [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0;
          });
      if (isAddress) return address == "000000000000";
    }
  }
  // The driver's own word for it.
  const std::string name = AsciiUpper(description.friendlyName);
  for (std::size_t at = name.find("INCOMING"); at != std::string::npos;
       at = name.find("INCOMING", at + 1)) {
    const bool wordStart = at == 0 || !std::isalpha(static_cast<unsigned char>(name[at - 1]));
    const std::size_t end = at + 8;
    const bool wordEnd = end == name.size() || !std::isalpha(static_cast<unsigned char>(name[end]));
    if (wordStart && wordEnd) return true;
  }
  return false;
}

bool IsBluetoothIncomingPort(const Platform& platform, const std::string& name) {
  if (!platform.serial || name.empty()) return false;
  return IsBluetoothIncoming(platform.serial->Describe(Bare(name)));
}

std::string ProbeResultText(const ProbeRow& row) {
  switch (row.outcome) {
    case ProbeOutcome::Phone: {
      std::string text = "phone:";
      text += ' ' + (row.maker.empty() ? std::string("?") : row.maker);
      text += ' ' + (row.model.empty() ? std::string("?") : row.model);
      return text;
    }
    case ProbeOutcome::NoAnswer:
      if (row.incoming) return kIncomingPortText;
      return "no answer";
    case ProbeOutcome::NotOpened:
      if (row.incoming) return kIncomingPortText;
      return "no answer (the port did not open in " +
             std::to_string((row.openLimitMs + 999) / 1000) + " s)";
    case ProbeOutcome::Busy:
      return "busy: " + row.reason;
    case ProbeOutcome::Monitor:
      return "in use by ZEPT";
    case ProbeOutcome::Failed:
      break;
  }
  return row.reason;
}

std::string ProbeRowsText(const std::vector<ProbeRow>& rows) {
  std::string text;
  for (const ProbeRow& row : rows) text += row.port + '\t' + ProbeResultText(row) + "\r\n";
  return text;
}

bool AnyPhone(const std::vector<ProbeRow>& rows) {
  return std::any_of(rows.begin(), rows.end(),
                     [](const ProbeRow& r) { return r.outcome == ProbeOutcome::Phone; });
}

std::vector<ProbeCandidate> ProbeCandidates(
    const std::vector<std::string>& listed,
    const std::function<PortDescription(const std::string&)>& describe) {
  std::vector<ProbeCandidate> all;
  auto add = [&all](const std::string& name, bool isListed) {
    if (name.empty()) return;
    for (ProbeCandidate& c : all) {
      if (SamePortName(c.name, name)) {
        c.listed = c.listed || isListed;
        return;
      }
    }
    all.push_back({name, isListed, false});
  };
  for (const std::string& name : listed) add(TrimControls(name), true);
  for (int i = 1; i <= 9; ++i) add("COM" + std::to_string(i), false);
  if (describe)
    for (ProbeCandidate& c : all) c.incoming = IsBluetoothIncoming(describe(Bare(c.name)));
  std::stable_sort(all.begin(), all.end(), [](const ProbeCandidate& a, const ProbeCandidate& b) {
    if (a.incoming != b.incoming) return b.incoming;  // the phone is never there: last
    const std::uint32_t na = SortNumber(a.name), nb = SortNumber(b.name);
    if ((na == 0) != (nb == 0)) return na != 0;  // COM ports first
    if (na != nb) return na < nb;
    return AsciiUpper(a.name) < AsciiUpper(b.name);
  });
  return all;
}

bool ProbePort(const Platform& platform, const ProbeCandidate& candidate,
               const ProbeOptions& options, ProbeRow& row) {
  row = FirstRow(candidate);
  if (IsZeptPort(options, candidate.name)) {
    row.outcome = ProbeOutcome::Monitor;
    return true;
  }
  TComPort port(platform);
  const OpenStep step = OpenForProbe(port, candidate, options, row);
  if (step == OpenStep::NoRow) return false;
  if (step == OpenStep::Opened) {
    AskIdentity(port, row, nullptr);
    port.Close();
  }
  return true;
}

std::vector<ProbeRow> ProbePorts(const Platform& platform,
                                 const std::vector<ProbeCandidate>& candidates,
                                 const ProbeOptions& options, ProbeListener* listener) {
  const std::size_t n = candidates.size();
  auto state = std::make_shared<SearchState>(n);
  const unsigned sideBySide = std::max(1u, options.sideBySide);
  std::vector<ProbeRow> rows;
  std::size_t next = 0, shown = 0;
  std::unique_lock<std::mutex> lock(state->m);
  for (;;) {
    const auto now = SteadyClock::now();
    unsigned running = 0;
    for (std::size_t i = 0; i < next; ++i) {
      Slot& s = *state->slots[i];
      if (s.phase != Slot::Opening && s.phase != Slot::Probing) continue;
      if (now < s.deadline) {
        ++running;
        continue;
      }
      // Given up: its thread ends on its own and closes the port then.
      s.stop.store(true);
      s.row = FirstRow(candidates[i]);
      s.row.outcome = s.phase == Slot::Opening ? ProbeOutcome::NotOpened : ProbeOutcome::NoAnswer;
      s.row.openLimitMs = options.openLimitMs;
      s.hasRow = true;
      s.phase = Slot::Done;
    }
    // Rows in the candidates' order, each as soon as those before it are in.
    while (shown < n && state->slots[shown]->phase == Slot::Done) {
      Slot& s = *state->slots[shown++];
      if (!s.hasRow) continue;
      rows.push_back(s.row);
      if (listener) {
        lock.unlock();
        listener->OnRow(rows.back());
        lock.lock();
      }
    }
    if (shown == n) break;
    if (listener) {
      lock.unlock();
      const bool cancelled = listener->Cancelled();
      lock.lock();
      if (cancelled) break;
    }
    while (running < sideBySide && next < n) {
      Slot& s = *state->slots[next];
      const ProbeCandidate& candidate = candidates[next];
      ++next;
      if (IsZeptPort(options, candidate.name)) {
        s.row = FirstRow(candidate);
        s.row.outcome = ProbeOutcome::Monitor;
        s.hasRow = true;
        s.phase = Slot::Done;
        continue;
      }
      s.phase = Slot::Opening;
      s.deadline = now + std::chrono::milliseconds(options.openLimitMs);
      try {
        std::thread(&ProbeOnThread, platform, candidate, options, state, next - 1).detach();
        ++running;
      } catch (const std::system_error&) {
        s.row = FirstRow(candidate);
        s.row.outcome = ProbeOutcome::Failed;
        s.row.reason = "not tried: no thread could be started for it";
        s.hasRow = true;
        s.phase = Slot::Done;
      }
    }
    if (shown < n && state->slots[shown]->phase == Slot::Done) continue;  // a row of ZEPT's
    auto wake = SteadyClock::now() + kPollInterval;
    for (std::size_t i = shown; i < next; ++i) {
      const Slot& s = *state->slots[i];
      if (s.phase == Slot::Opening || s.phase == Slot::Probing) wake = std::min(wake, s.deadline);
    }
    state->cv.wait_until(lock, wake);
  }
  // Cancelled: whatever still runs is given up.
  for (std::size_t i = 0; i < next; ++i) state->slots[i]->stop.store(true);
  return rows;
}

std::size_t PortsHeldByProbes() {
  Claims& c = PortClaims();
  std::lock_guard<std::mutex> lock(c.m);
  return c.held.size();
}

}  // namespace zept
