// Finding the phone: which serial port answers as one. Every port is opened
// on its own, asked "ATZ" and, only when that comes back "OK", "AT+CGMI" and
// "AT+CGMM"; nothing else is ever sent to it. A few ports are tried side by
// side, each on a thread of its own and within a time limit, so that a port
// whose open blocks (a Bluetooth link to a phone out of range) holds up
// neither the search nor the one after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace zept {

enum class ProbeOutcome { Phone, NoAnswer, Busy, Failed, Monitor, NotOpened };

struct ProbeRow {
  std::string port;
  ProbeOutcome outcome = ProbeOutcome::NoAnswer;
  std::string maker;              // Phone only
  std::string model;              // Phone only
  std::string reason;             // Busy and Failed: the system's reason
  std::uint32_t openLimitMs = 0;  // NotOpened: how long the open was given
  bool incoming = false;          // the system names it a Bluetooth incoming port
};

// The result of a Bluetooth incoming port that gave no answer, and the
// status window's words for such a port (Windows-1251).
extern const char kIncomingPortText[];

// The text of a row's result: "phone: <maker> <model>", "no answer",
// "no answer (the port did not open in <n> s)", "busy: <reason>",
// "in use by ZEPT", the error, or kIncomingPortText for an incoming port
// that did not answer.
std::string ProbeResultText(const ProbeRow& row);
// "<port>\t<result>\r\n" per row.
std::string ProbeRowsText(const std::vector<ProbeRow>& rows);
bool AnyPhone(const std::vector<ProbeRow>& rows);
// One port under both names: case ignored, with or without the device
// namespace prefix ("\\.\COM12" is "com12").
bool SamePortName(const std::string& a, const std::string& b);

// True when the system's description of a port says that it is a Bluetooth
// incoming (server) port: one no phone can be reached through. Said by an
// all-zero remote address in a Bluetooth device instance id
// ("BTHENUM\...&000000000000_..."), or by the word "incoming" in the name
// the driver gave it. Anything else is not taken for one.
bool IsBluetoothIncoming(const PortDescription& description);
// The same for a port by name, as the platform describes it.
bool IsBluetoothIncomingPort(const Platform& platform, const std::string& name);

// A name to probe. `listed`: the system lists it as a serial port; a name
// that is only a guess (COM1 to COM9) gives no row when it does not exist.
struct ProbeCandidate {
  std::string name;
  bool listed = false;
  bool incoming = false;
};

// The system's serial ports plus COM1 to COM9, each name once (case
// ignored), in port-number order, the Bluetooth incoming ports last.
// `describe` gives the system's description of a port (none: no port is
// taken for an incoming one).
std::vector<ProbeCandidate> ProbeCandidates(
    const std::vector<std::string>& listed,
    const std::function<PortDescription(const std::string&)>& describe = nullptr);

// Time limits, in milliseconds: for the "OK" of "ATZ" and for each of the
// two identity queries (the platform clock), for the open and line settings
// of one port, and for its whole probe once open (real time, as the threads
// that wait on them run).
constexpr std::uint32_t kProbeResetMs = 2000;
constexpr std::uint32_t kProbeQueryMs = 1000;
constexpr std::uint32_t kProbeOpenLimitMs = 8000;
constexpr std::uint32_t kProbeAfterOpenLimitMs = 8000;
// Ports tried at once.
constexpr unsigned kProbeSideBySide = 4;

// How a search runs: a value, copied to the ports' threads (which may
// outlive the search).
struct ProbeOptions {
  // The ports ZEPT holds (the monitor's, and that of a running ZEPT):
  // never opened, shown as in use by ZEPT.
  std::vector<std::string> zeptPorts;
  // The system's text for an error code; none: "System error <n>".
  std::string (*errorText)(std::uint32_t code) = nullptr;
  std::uint32_t openLimitMs = kProbeOpenLimitMs;
  std::uint32_t afterOpenLimitMs = kProbeAfterOpenLimitMs;
  unsigned sideBySide = kProbeSideBySide;
};

// Who follows a search, on the thread that runs ProbePorts.
class ProbeListener {
 public:
  virtual ~ProbeListener() = default;
  // Asked while the search runs; true ends it there, without waiting for
  // the ports still being tried.
  virtual bool Cancelled() = 0;
  // Each row as soon as it and the rows before it are known, in the order
  // of the candidates.
  virtual void OnRow(const ProbeRow& row) = 0;
};

// Probes one port on the calling thread, without the time limits of
// ProbePorts. False when it gave no row (a guessed name that does not
// exist).
bool ProbePort(const Platform& platform, const ProbeCandidate& candidate,
               const ProbeOptions& options, ProbeRow& row);
// Probes every candidate, up to options.sideBySide at once, never one port
// twice at once (also across searches: a port whose open an earlier search
// gave up on is waited for as part of the open) and never one of ZEPT's. A
// port whose open does not return within options.openLimitMs gives
// NotOpened, one whose probe does not end within options.afterOpenLimitMs
// of the open NoAnswer; its thread is left to end on its own and closes the
// port when it does. The rows come in the order of the candidates.
// `listener` (may be null) hears of each row and is asked whether to stop.
std::vector<ProbeRow> ProbePorts(const Platform& platform,
                                 const std::vector<ProbeCandidate>& candidates,
                                 const ProbeOptions& options, ProbeListener* listener = nullptr);
// The ports that probe threads hold or are opening, those of abandoned
// opens included.
std::size_t PortsHeldByProbes();

}  // namespace zept
