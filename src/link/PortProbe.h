// Finding the phone: which serial port answers as one. Every port is opened
// on its own, one after the other, asked "ATZ" and, only when that comes back
// "OK", "AT+CGMI" and "AT+CGMM"; nothing else is ever sent to it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace zept {

enum class ProbeOutcome { Phone, NoAnswer, Busy, Failed, Monitor };

struct ProbeRow {
  std::string port;
  ProbeOutcome outcome = ProbeOutcome::NoAnswer;
  std::string maker;   // Phone only
  std::string model;   // Phone only
  std::string reason;  // Busy and Failed: the system's reason
};

// The text of a row's result: "phone: <maker> <model>", "no answer",
// "busy: <reason>", "in use by ZEPT", or the error.
std::string ProbeResultText(const ProbeRow& row);
// "<port>\t<result>\r\n" per row.
std::string ProbeRowsText(const std::vector<ProbeRow>& rows);
bool AnyPhone(const std::vector<ProbeRow>& rows);
// One port under both names: case ignored, with or without the device
// namespace prefix ("\\.\COM12" is "com12").
bool SamePortName(const std::string& a, const std::string& b);

// A name to probe. `listed`: the system lists it as a serial port; a name
// that is only a guess (COM1 to COM9) gives no row when it does not exist.
struct ProbeCandidate {
  std::string name;
  bool listed = false;
};

// The system's serial ports plus COM1 to COM9, each name once (case
// ignored), in port-number order.
std::vector<ProbeCandidate> ProbeCandidates(const std::vector<std::string>& listed);

struct ProbeOptions {
  // The port the monitor holds: never opened, shown as in use by ZEPT.
  std::string monitorPort;
  // The system's text for an error code.
  std::function<std::string(std::uint32_t)> errorText;
  // Asked before each port; true ends the search there.
  std::function<bool()> cancelled;
  // Each row as soon as it is known.
  std::function<void(const ProbeRow&)> onRow;
};

// Time limits, in milliseconds of the platform clock: for the "OK" of "ATZ",
// and for each of the two identity queries.
constexpr std::uint32_t kProbeResetMs = 2000;
constexpr std::uint32_t kProbeQueryMs = 1000;

// Probes one port. False when it gave no row (a guessed name that does not
// exist).
bool ProbePort(const Platform& platform, const ProbeCandidate& candidate,
               const ProbeOptions& options, ProbeRow& row);
std::vector<ProbeRow> ProbePorts(const Platform& platform,
                                 const std::vector<ProbeCandidate>& candidates,
                                 const ProbeOptions& options);

}  // namespace zept
