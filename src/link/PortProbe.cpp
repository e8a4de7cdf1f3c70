#include "link/PortProbe.h"

#include <algorithm>
#include <cctype>

#include "link/Hardware.h"
#include "text/Strings.h"

namespace zept {

namespace {

constexpr std::uint32_t kErrorPathNotFound = 3;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorSharingViolation = 32;
// Longer lines are cut: a port with something else on it (a GPS receiver at
// another rate) may send bytes that never make a line.
constexpr std::size_t kMaxLine = 256;
constexpr std::size_t kMaxName = 64;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// COM number of a "COMn" name, 0 for any other name.
unsigned long ComNumber(const std::string& name) {
  if (name.size() < 4 || Upper(name.substr(0, 3)) != "COM") return 0;
  unsigned long n = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i])) || n > 100000) return 0;
    n = n * 10 + static_cast<unsigned long>(name[i] - '0');
  }
  return n;
}

// An identity reply as it may be shown on one row: "+CGMI: " and quotes
// dropped, control characters (a tab would split the row) made spaces.
std::string IdentityText(const std::string& reply, const std::string& query) {
  std::string s = TrimControls(reply);
  const std::string prefix = query.substr(2) + ":";  // "+CGMI:"
  if (Upper(s.substr(0, prefix.size())) == Upper(prefix)) s = TrimControls(s.substr(prefix.size()));
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  std::string out;
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    const char shown = (u < ' ' || u == 0x7F) ? ' ' : c;
    if (shown == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(shown);
  }
  out = TrimControls(out);
  if (out.size() > kMaxName) out.resize(kMaxName);
  return out;
}

enum class Answer { Ok, Error, Silent, Failed };

// Sends `command` and reads lines until one begins "OK" or holds "ERROR", or
// `limitMs` have passed since the command went out. The last other line
// that is not the echo of the command goes to *text.
Answer Ask(TComPort& port, const std::string& command, std::uint32_t limitMs,
           std::string* text) {
  if (!SendLine(port, command)) return Answer::Failed;
  SerialDevice& dev = *port.platform().serial;
  Clock& clock = *port.platform().clock;
  const std::uint32_t start = clock.Tick();
  const std::string echo = Upper(command);
  std::string line;
  while (static_cast<std::uint32_t>(clock.Tick() - start) < limitMs) {
    unsigned char byte = 0;
    std::uint32_t got = 0;
    if (!dev.ReadByte(port.FHandle, &byte, &got)) return Answer::Failed;
    if (got == 0) continue;
    if (byte != '\n') {
      if (line.size() < kMaxLine) line.push_back(static_cast<char>(byte));
      continue;
    }
    const std::string trimmed = TrimControls(line);
    line.clear();
    if (trimmed.compare(0, 2, "OK") == 0) return Answer::Ok;
    if (trimmed.find("ERROR") != std::string::npos) return Answer::Error;
    if (!trimmed.empty() && Upper(trimmed) != echo && text) *text = trimmed;
  }
  return Answer::Silent;
}

std::string Reason(const ProbeOptions& options, std::uint32_t code) {
  if (options.errorText) return options.errorText(code);
  return "System error " + std::to_string(code);
}

}  // namespace

bool SamePortName(const std::string& a, const std::string& b) {
  auto bare = [](const std::string& name) {
    return Upper(name.compare(0, 4, "\\\\.\\") == 0 ? name.substr(4) : name);
  };
  return bare(a) == bare(b);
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
      return "no answer";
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

std::vector<ProbeCandidate> ProbeCandidates(const std::vector<std::string>& listed) {
  std::vector<ProbeCandidate> all;
  auto add = [&all](const std::string& name, bool isListed) {
    if (name.empty()) return;
    for (ProbeCandidate& c : all) {
      if (SamePortName(c.name, name)) {
        c.listed = c.listed || isListed;
        return;
      }
    }
    all.push_back({name, isListed});
  };
  for (const std::string& name : listed) add(TrimControls(name), true);
  for (int i = 1; i <= 9; ++i) add("COM" + std::to_string(i), false);
  std::stable_sort(all.begin(), all.end(), [](const ProbeCandidate& a, const ProbeCandidate& b) {
    const unsigned long na = ComNumber(a.name), nb = ComNumber(b.name);
    if ((na == 0) != (nb == 0)) return na != 0;  // COM ports first
    if (na != nb) return na < nb;
    return Upper(a.name) < Upper(b.name);
  });
  return all;
}

bool ProbePort(const Platform& platform, const ProbeCandidate& candidate,
               const ProbeOptions& options, ProbeRow& row) {
  row = ProbeRow();
  row.port = candidate.name;
  if (!options.monitorPort.empty() && SamePortName(candidate.name, options.monitorPort)) {
    row.outcome = ProbeOutcome::Monitor;
    return true;
  }
  TComPort port(platform);
  // A listen-only open skips the line settings; they are applied right after,
  // so that a refusal can still be told with the system's reason.
  if (!port.Open(true, false, candidate.name)) {
    const std::uint32_t code = port.FLastError;
    if (!candidate.listed && (code == kErrorFileNotFound || code == kErrorPathNotFound))
      return false;
    row.outcome = (code == kErrorAccessDenied || code == kErrorSharingViolation)
                      ? ProbeOutcome::Busy
                      : ProbeOutcome::Failed;
    row.reason = Reason(options, code);
    return true;
  }
  port.FDemo = false;
  if (!port.Setup()) {
    const std::uint32_t code = platform.serial->LastError();
    port.Close();
    row.outcome = ProbeOutcome::Failed;
    row.reason = "line settings refused: " + Reason(options, code);
    return true;
  }
  row.outcome = ProbeOutcome::NoAnswer;
  if (Ask(port, "ATZ", kProbeResetMs, nullptr) == Answer::Ok) {
    row.outcome = ProbeOutcome::Phone;
    std::string maker, model;
    if (Ask(port, "AT+CGMI", kProbeQueryMs, &maker) == Answer::Ok)
      row.maker = IdentityText(maker, "AT+CGMI");
    if (Ask(port, "AT+CGMM", kProbeQueryMs, &model) == Answer::Ok)
      row.model = IdentityText(model, "AT+CGMM");
  }
  port.Close();
  return true;
}

std::vector<ProbeRow> ProbePorts(const Platform& platform,
                                 const std::vector<ProbeCandidate>& candidates,
                                 const ProbeOptions& options) {
  std::vector<ProbeRow> rows;
  for (const ProbeCandidate& candidate : candidates) {
    if (options.cancelled && options.cancelled()) break;
    ProbeRow row;
    if (!ProbePort(platform, candidate, options, row)) continue;
    rows.push_back(row);
    if (options.onRow) options.onRow(rows.back());
  }
  return rows;
}

}  // namespace zept
