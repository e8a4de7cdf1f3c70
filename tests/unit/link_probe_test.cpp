#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "Fakes.h"
#include "link/PortProbe.h"

namespace zept {
namespace {

// Several named serial lines on the virtual clock. Each far end answers a
// whole command line through `answer`, or keeps sending `noise`.
class Ports : public SerialDevice {
 public:
  struct Line {
    std::uint32_t openError = 0;  // open fails with this code
    bool refuseSettings = false;
    bool echo = false;
    std::function<std::string(const std::string&)> answer;  // empty: silent
    std::string noise;                                     // sent for ever
    std::string written;
    int opens = 0;
  };

  explicit Ports(fakes::VirtualClock& clock) : clock_(clock) {}

  PortHandle Open(const std::string& name, std::uint32_t* error) override {
    auto it = lines_.find(name);
    if (it == lines_.end()) {
      *error = 2;
      return kInvalidHandle;
    }
    Line& line = it->second;
    if (line.openError) {
      *error = line.openError;
      return kInvalidHandle;
    }
    ++line.opens;
    if (++openNow > maxOpenAtOnce) maxOpenAtOnce = openNow;
    const PortHandle h = next_++;
    handles_[h] = &line;
    return h;
  }
  bool GetState(PortHandle, LineSettings&) override { return true; }
  bool SetState(PortHandle h, const LineSettings& s) override {
    if (handles_.at(h)->refuseSettings) {
      last_ = 87;
      return false;
    }
    EXPECT_EQ(s.BaudRate, 115200u);
    return true;
  }
  bool SetTimeouts(PortHandle, const PortTimeouts&) override { return true; }
  bool ReadByte(PortHandle h, unsigned char* byte, std::uint32_t* got) override {
    Line& line = *handles_.at(h);
    std::deque<char>& out = out_[&line];
    if (out.empty() && !line.noise.empty()) out.insert(out.end(), line.noise.begin(), line.noise.end());
    if (out.empty()) {
      clock_.Sleep(600);
      *got = 0;
      return true;
    }
    clock_.Sleep(1);
    *byte = static_cast<unsigned char>(out.front());
    out.pop_front();
    *got = 1;
    return true;
  }
  bool Write(PortHandle h, const void* data, std::uint32_t len, std::uint32_t* written) override {
    Line& line = *handles_.at(h);
    const std::string bytes(static_cast<const char*>(data), len);
    line.written += bytes;
    pending_[&line] += bytes;
    std::string& p = pending_[&line];
    for (std::size_t eol; (eol = p.find("\r\n")) != std::string::npos; p.erase(0, eol + 2)) {
      const std::string command = p.substr(0, eol);
      std::string reply = line.echo ? command + "\r" : "";
      if (line.answer) reply += line.answer(command);
      out_[&line].insert(out_[&line].end(), reply.begin(), reply.end());
    }
    *written = len;
    return true;
  }
  bool Close(PortHandle h) override {
    handles_.erase(h);
    --openNow;
    return true;
  }
  std::uint32_t LastError() override { return last_; }

  Line& operator[](const std::string& name) { return lines_[name]; }

  int openNow = 0;
  int maxOpenAtOnce = 0;

 private:
  fakes::VirtualClock& clock_;
  std::map<std::string, Line> lines_;
  std::map<PortHandle, Line*> handles_;
  std::map<Line*, std::deque<char>> out_;
  std::map<Line*, std::string> pending_;
  PortHandle next_ = 10;
  std::uint32_t last_ = 0;
};

std::string PhoneAnswer(const std::string& command) {
  if (command == "ATZ") return "\r\nOK\r\n";
  if (command == "AT+CGMI") return "\r\n+CGMI: \"Maker\tX\"\r\n\r\nOK\r\n";
  if (command == "AT+CGMM") return "\r\nModel 7\r\n\r\nOK\r\n";
  return "\r\nERROR\r\n";
}

struct Probe {
  fakes::FakePlatform fp;
  Ports ports{fp.clock};
  ProbeOptions options;
  Platform Get() {
    Platform p = fp.Get();
    p.serial = &ports;
    return p;
  }
  Probe() {
    options.errorText = [](std::uint32_t code) { return "reason " + std::to_string(code); };
  }
  std::vector<ProbeRow> Run(const std::vector<std::string>& listed) {
    return ProbePorts(Get(), ProbeCandidates(listed), options);
  }
};

std::map<std::string, std::string> Texts(const std::vector<ProbeRow>& rows) {
  std::map<std::string, std::string> m;
  for (const ProbeRow& r : rows) m[r.port] = ProbeResultText(r);
  return m;
}

TEST(PortProbe, OneRowPerPortWithItsResult) {
  Probe p;
  p.ports["COM3"].echo = true;  // ATZ turns echo on
  p.ports["COM3"].answer = PhoneAnswer;
  p.ports["COM4"];  // silent line
  p.ports["COM5"].openError = 5;
  p.ports["\\\\.\\COM12"].openError = 1164;  // a plain file named as a port
  p.ports["COM7"].refuseSettings = true;
  p.ports["COM8"].answer = [](const std::string&) { return std::string("\r\nERROR\r\n"); };
  p.ports["COM9"].answer = PhoneAnswer;
  p.options.monitorPort = "com9";
  const auto rows = p.Run({"COM12", "COM4", "COM20"});
  const std::map<std::string, std::string> expected = {
      {"COM3", "phone: Maker X Model 7"},
      {"COM4", "no answer"},
      {"COM5", "busy: reason 5"},
      {"COM7", "line settings refused: reason 87"},
      {"COM8", "no answer"},
      {"COM9", "in use by ZEPT"},
      {"COM12", "reason 1164"},
      {"COM20", "reason 2"},  // listed by the system, yet gone
  };
  EXPECT_EQ(Texts(rows), expected);
  std::vector<std::string> order;
  for (const ProbeRow& r : rows) order.push_back(r.port);
  EXPECT_EQ(order, (std::vector<std::string>{"COM3", "COM4", "COM5", "COM7", "COM8", "COM9",
                                             "COM12", "COM20"}));
  EXPECT_TRUE(AnyPhone(rows));
  EXPECT_EQ(p.ports["COM9"].opens, 0);  // the monitor's port is never opened
}

TEST(PortProbe, SendsNothingButResetAndIdentity) {
  Probe p;
  p.ports["COM1"].answer = PhoneAnswer;
  p.ports["COM2"].answer = [](const std::string& c) {
    return c == "ATZ" ? std::string("\r\nERROR\r\n") : PhoneAnswer(c);
  };
  p.ports["COM3"];
  p.Run({});
  EXPECT_EQ(p.ports["COM1"].written, "ATZ\r\nAT+CGMI\r\nAT+CGMM\r\n");
  EXPECT_EQ(p.ports["COM2"].written, "ATZ\r\n");  // no identity queries without "OK"
  EXPECT_EQ(p.ports["COM3"].written, "ATZ\r\n");
  for (const char* name : {"COM1", "COM2", "COM3"}) EXPECT_EQ(p.ports[name].opens, 1) << name;
  EXPECT_EQ(p.ports.maxOpenAtOnce, 1);
  EXPECT_EQ(p.ports.openNow, 0);
}

TEST(PortProbe, EveryPortEndsWithinItsTimeLimits) {
  struct Case {
    const char* what;
    Ports::Line line;
    std::uint64_t maxMs;
  };
  Ports::Line silent, noise, slowIdentity;
  noise.noise = "\x55\xAA";  // a device at another rate: bytes, never a line
  slowIdentity.answer = [](const std::string& c) {
    return c == "ATZ" ? std::string("OK\r\n") : std::string();
  };
  const Case cases[] = {
      {"silent", silent, kProbeResetMs + 600},
      {"noise", noise, kProbeResetMs + 1},
      {"identity unanswered", slowIdentity, kProbeResetMs + 2 * (kProbeQueryMs + 600)},
  };
  for (const Case& c : cases) {
    Probe p;
    p.ports["COM1"] = c.line;
    const std::uint64_t start = p.fp.clock.now;
    ProbeRow row;
    ASSERT_TRUE(ProbePort(p.Get(), {"COM1", true}, p.options, row)) << c.what;
    EXPECT_LE(p.fp.clock.now - start, c.maxMs) << c.what;
    EXPECT_EQ(p.ports.openNow, 0) << c.what;
  }
  Probe p;
  p.ports["COM1"] = slowIdentity;
  ProbeRow row;
  ProbePort(p.Get(), {"COM1", true}, p.options, row);
  EXPECT_EQ(ProbeResultText(row), "phone: ? ?");
}

TEST(PortProbe, GuessedNamesThatDoNotExistGiveNoRow) {
  Probe p;
  p.ports["COM2"];
  const auto rows = p.Run({});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].port, "COM2");
  EXPECT_FALSE(AnyPhone(rows));
}

TEST(PortProbe, StopsBetweenPortsWhenCancelled) {
  Probe p;
  p.ports["COM1"];
  p.ports["COM2"];
  std::vector<std::string> seen;
  p.options.onRow = [&](const ProbeRow& r) { seen.push_back(r.port); };
  p.options.cancelled = [&] { return !seen.empty(); };
  const auto rows = p.Run({});
  EXPECT_EQ(seen, std::vector<std::string>{"COM1"});
  EXPECT_EQ(rows.size(), 1u);
  EXPECT_EQ(p.ports["COM2"].opens, 0);
}

TEST(PortProbe, TheMonitorsPortUnderAnyOfItsNames) {
  for (const char* monitor : {"COM12", "com12", "\\\\.\\COM12"}) {
    Probe p;
    p.ports["\\\\.\\COM12"].answer = PhoneAnswer;
    p.options.monitorPort = monitor;
    ProbeRow row;
    ASSERT_TRUE(ProbePort(p.Get(), {"COM12", true}, p.options, row));
    EXPECT_EQ(row.outcome, ProbeOutcome::Monitor) << monitor;
    EXPECT_EQ(p.ports["\\\\.\\COM12"].opens, 0) << monitor;
  }
  EXPECT_FALSE(SamePortName("COM1", "COM12"));
}

TEST(PortProbe, CandidatesAreTheListedPortsAndComOneToNineOnce) {
  const auto c = ProbeCandidates({"COM10", " com3 ", "CNCA0", "COM3", ""});
  std::vector<std::string> names;
  for (const auto& x : c) names.push_back(x.name + (x.listed ? "+" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"COM1", "COM2", "com3+", "COM4", "COM5", "COM6",
                                             "COM7", "COM8", "COM9", "COM10+", "CNCA0+"}));
}

TEST(PortProbe, RowsAsTextOnePerLine) {
  std::vector<ProbeRow> rows(2);
  rows[0].port = "COM1";
  rows[0].outcome = ProbeOutcome::NoAnswer;
  rows[1].port = "COM2";
  rows[1].outcome = ProbeOutcome::Phone;
  rows[1].maker = "M";
  rows[1].model = "X 1";
  EXPECT_EQ(ProbeRowsText(rows), "COM1\tno answer\r\nCOM2\tphone: M X 1\r\n");
}

}  // namespace
}  // namespace zept
