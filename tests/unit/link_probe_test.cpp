/*
 * Runs the port search against scripted serial lines and checks which ports get a row, what it
 * says, what was sent and how long it took. Most tests use `Ports` on the virtual clock with one
 * port at a time, so a silent line costs no real time and limits can be checked to the
 * millisecond. Opens that block need real threads, so those tests use `BlockingPorts` with
 * `RealClock`, and probe threads left behind must be drained before that device goes away. The
 * closing tests follow incoming Bluetooth ports from their recognition to the status window's
 * text.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "Fakes.h"
#include "app/StatusDetails.h"
#include "app/Unit1.h"
#include "link/PortProbe.h"
#include "monitor/ReadThread.h"
#include "text/Cp1251.h"

namespace zept {
namespace {

// Several named serial lines on the virtual clock. Each far end answers a
// whole command line through `answer`, or keeps sending `noise`.
class Ports : public SerialDevice {
 public:
  // The upper fields are set by a test before the search; `written` and `opens` are read after it.
  // `opens` counts successful opens, not refused ones.
  struct Line {
    std::uint32_t openError = 0;  // open fails with this code
    bool refuseSettings = false;
    bool echo = false;
    std::function<std::string(const std::string&)> answer;  // empty: silent
    std::string noise;                                      // sent for ever
    std::string written;
    int opens = 0;
  };

  explicit Ports(fakes::VirtualClock& clock) : clock_(clock) {}

  // Looks the name up exactly as the probe passes it. COM12 therefore has to be registered as
  // "\\.\COM12", while COM3 goes by its plain name.
  PortHandle Open(const std::string& name, std::uint32_t* error) override {
    auto it = lines_.find(name);
    // A port nobody registered fails with 2, which is how the tests stand for a name that does not
    // exist.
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
    // Pointers to the lines stay valid when more ports are added, because std::map does not move
    // its elements.
    handles_[h] = &line;
    return h;
  }
  bool GetState(PortHandle, LineSettings&) override { return true; }
  bool SetState(PortHandle h, const LineSettings& s) override {
    // at() throws for a handle that was never given out or is already closed, so a use after Close
    // fails the test.
    if (handles_.at(h)->refuseSettings) {
      last_ = 87;
      return false;
    }
    EXPECT_EQ(s.BaudRate, 115200u);
    return true;
  }
  bool SetTimeouts(PortHandle, const PortTimeouts&) override { return true; }
  ErrorCause CauseOf(std::uint32_t code) override { return fakes::WindowsError(code).cause; }
  std::string ErrorText(std::uint32_t code) override { return fakes::WindowsError(code).text; }
  // Success with `got` at 0 is a read time-out. Every read moves the virtual clock, by 600 ms on
  // silence and 1 ms per byte; without that, a line of endless noise would never reach the probe's
  // time limit.
  bool ReadByte(PortHandle h, unsigned char* byte, std::uint32_t* got) override {
    Line& line = *handles_.at(h);
    std::deque<char>& out = out_[&line];
    // Refilled whenever it runs dry, so the noise never ends.
    if (out.empty() && !line.noise.empty())
      out.insert(out.end(), line.noise.begin(), line.noise.end());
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
  // Collects bytes until a CR LF completes a command, so a command and its line end may come in
  // separate writes. The reply is queued for ReadByte at once.
  bool Write(PortHandle h, const void* data, std::uint32_t len, std::uint32_t* written) override {
    Line& line = *handles_.at(h);
    const std::string bytes(static_cast<const char*>(data), len);
    line.written += bytes;
    pending_[&line] += bytes;
    std::string& p = pending_[&line];
    // Each pass removes one finished command, so two in a single write get two replies in order,
    // and an unfinished rest waits for the next write.
    for (std::size_t eol; (eol = p.find("\r\n")) != std::string::npos; p.erase(0, eol + 2)) {
      const std::string command = p.substr(0, eol);
      // With echo on, ATZ yields "ATZ\r" and then "\r\nOK\r\n", so the probe reads the echo as a
      // line before it gets to the OK.
      std::string reply = line.echo ? command + "\r" : "";
      // Calling an empty std::function throws, so a silent line has to be told apart here.
      if (line.answer) reply += line.answer(command);
      out_[&line].insert(out_[&line].end(), reply.begin(), reply.end());
    }
    *written = len;
    return true;
  }
  // The probe asks what a port holds; it drops nothing.
  bool DiscardInput(PortHandle) override {
    ADD_FAILURE() << "the probe discarded a port's input";
    return false;
  }
  // Unread input and half a command belong to the line, not the handle, and outlive the close.
  bool Close(PortHandle h) override {
    handles_.erase(h);
    --openNow;
    return true;
  }
  std::uint32_t LastError() override { return last_; }

  // Naming a port creates it: `p.ports["COM4"];` alone makes a line that opens and stays silent.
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

// Expects the command without its line end. The maker carries a prefix, quotes and a tab, so a row
// reading "Maker X Model 7" also shows that the identity text was tidied.
std::string PhoneAnswer(const std::string& command) {
  if (command == "ATZ") return "\r\nOK\r\n";
  if (command == "AT+CGMI") return "\r\n+CGMI: \"Maker\tX\"\r\n\r\nOK\r\n";
  if (command == "AT+CGMM") return "\r\nModel 7\r\n\r\nOK\r\n";
  return "\r\nERROR\r\n";
}

// A search's follower made of two functions, either of which may be left out.
struct FnListener : ProbeListener {
  // Left empty, it means the search is never cancelled.
  std::function<bool()> cancelled;
  std::function<void(const ProbeRow&)> onRow;
  bool Cancelled() override { return cancelled && cancelled(); }
  void OnRow(const ProbeRow& row) override {
    if (onRow) onRow(row);
  }
};

// Puts the bare code into the row, so that expected texts do not depend on the system's messages.
std::string ReasonText(std::uint32_t code) { return "reason " + std::to_string(code); }

// `fp` is declared before `ports` because `ports` keeps a reference to its clock. The Platform
// from Get() points into this object and must not outlive it.
struct Probe {
  fakes::FakePlatform fp;
  Ports ports{fp.clock};
  ProbeOptions options;
  FnListener listener;
  Platform Get() {
    Platform p = fp.Get();
    p.serial = &ports;
    return p;
  }
  Probe() {
    options.sideBySide = 1;  // the fakes here are for one thread at a time
    options.errorText = &ReasonText;
  }
  // COM1 to COM9 are tried even when `listed` is empty, since ProbeCandidates adds them.
  std::vector<ProbeRow> Run(const std::vector<std::string>& listed) {
    return ProbePorts(Get(), ProbeCandidates(listed), options, &listener);
  }
};

std::map<std::string, std::string> Texts(const std::vector<ProbeRow>& rows) {
  std::map<std::string, std::string> m;
  for (const ProbeRow& r : rows) m[r.port] = ProbeResultText(r);
  return m;
}

// COM1, COM2 and COM6 are neither registered nor listed and so leave no row. COM20 is missing as
// well, but the system listed it, so its failure is shown.
TEST(PortProbe, OneRowPerPortWithItsResult) {
  Probe p;
  p.ports["COM3"].echo = true;  // ATZ turns echo on
  p.ports["COM3"].answer = PhoneAnswer;
  p.ports["COM4"];  // silent line
  p.ports["COM5"].openError = 5;
  p.ports["\\\\.\\COM12"].openError = 1164;  // a plain file named as a port
  p.ports["COM7"].refuseSettings = true;
  // It does answer, but not with OK, and that counts as no answer.
  p.ports["COM8"].answer = [](const std::string&) { return std::string("\r\nERROR\r\n"); };
  p.ports["COM9"].answer = PhoneAnswer;
  // In small letters on purpose: the monitor's port has to be recognised whatever the case.
  p.options.zeptPorts = {"com9"};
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
  // The maps compared above sort by text, with COM12 ahead of COM3, so they cannot show the order
  // of the rows; that needs a check of its own.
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
  // Refuses ATZ but would give its identity, so a query sent after the ERROR would show up in
  // `written`.
  p.ports["COM2"].answer = [](const std::string& c) {
    return c == "ATZ" ? std::string("\r\nERROR\r\n") : PhoneAnswer(c);
  };
  p.ports["COM3"];
  p.Run({});
  EXPECT_EQ(p.ports["COM1"].written, "ATZ\r\nAT+CGMI\r\nAT+CGMM\r\n");
  EXPECT_EQ(p.ports["COM2"].written, "ATZ\r\n");  // no identity queries without "OK"
  EXPECT_EQ(p.ports["COM3"].written, "ATZ\r\n");
  // All three questions go through one open; the port is not reopened between them.
  for (const char* name : {"COM1", "COM2", "COM3"}) EXPECT_EQ(p.ports[name].opens, 1) << name;
  EXPECT_EQ(p.ports.maxOpenAtOnce, 1);
  EXPECT_EQ(p.ports.openNow, 0);
}

// A read that starts just before a limit may still run to its end, so each bound allows one read
// more: 600 ms on a silent line, 1 ms for a byte of noise. The last case has two identity queries,
// each with that allowance.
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
    // A new Probe per case, so neither the clock nor unread bytes carry over from the one before.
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
  // The OK to ATZ alone makes it a phone; each identity query left unanswered shows as "?".
  EXPECT_EQ(ProbeResultText(row), "phone: ? ?");
}

// A line counts whole, at its LF, its first 256 bytes: parts that a pause
// longer than the read time-out splits are joined; what a long line holds
// past the cap, or before an LF that never comes, ends no question.
TEST(PortProbe, ALineCountsWholeAtItsLineEnd) {
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, std::uint64_t>> reset;  // ATZ's answer: bytes, delay
    const char* result;
  };
  const std::string x300(300, 'x');
  // With 300 x's in front, the first 256 bytes hold no ERROR, so the line is passed over and the
  // OK after it counts. With 200 x's the ERROR lies at bytes 201 to 205, inside the cap, and ends
  // the question before the OK is read.
  const Row rows[] = {
      {"OK in two parts", {{"\r\nO", 20}, {"K\r\n", 700}}, "phone: Maker X Model 7"},
      {"echo in parts", {{"AT", 20}, {"Z\r\r\nOK\r\n", 700}}, "phone: Maker X Model 7"},
      {"ERROR past the cap", {{x300 + "ERROR\r\nOK\r\n", 20}}, "phone: Maker X Model 7"},
      {"ERROR before the cap", {{std::string(200, 'x') + "ERROR\r\nOK\r\n", 20}}, "no answer"},
      {"OK of a line that never ends", {{"OK" + x300, 20}}, "no answer"},
      {"OK of a long line", {{"OK" + x300 + "\r\n", 20}}, "phone: Maker X Model 7"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fakes::FakePlatform fp;
    fakes::ScriptedPeer peer;
    fp.serial.SetPeer(&peer);
    // ATZ gets the row's parts with their delays; the identity queries are answered normally, so
    // the result depends on the reset alone.
    peer.onCommand = [&row](const std::string& c, fakes::ScriptedPeer& p) {
      if (c != "ATZ") return p.Send(PhoneAnswer(c), 20);
      for (const auto& [bytes, delay] : row.reset) p.Send(bytes, delay);
    };
    ProbeOptions options;
    ProbeRow result;
    ASSERT_TRUE(ProbePort(fp.Get(), {"COM1", true}, options, result));
    EXPECT_EQ(ProbeResultText(result), row.result);
  }
}

TEST(PortProbe, GuessedNamesThatDoNotExistGiveNoRow) {
  Probe p;
  // COM2 is not listed either, but it opens, and that is enough for a row even without an answer.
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
  p.listener.onRow = [&](const ProbeRow& r) { seen.push_back(r.port); };
  // Turns true with the first row. As one port is tried at a time, COM2 has not been begun by then
  // and must stay unopened.
  p.listener.cancelled = [&] { return !seen.empty(); };
  const auto rows = p.Run({});
  EXPECT_EQ(seen, std::vector<std::string>{"COM1"});
  EXPECT_EQ(rows.size(), 1u);
  EXPECT_EQ(p.ports["COM2"].opens, 0);
}

// The names match regardless of case and of the "\\.\" prefix, and the match comes before any
// open. The whole name has to agree, or COM1 would be taken for COM12.
TEST(PortProbe, TheMonitorsPortUnderAnyOfItsNames) {
  for (const char* monitor : {"COM12", "com12", "\\\\.\\COM12"}) {
    Probe p;
    p.ports["\\\\.\\COM12"].answer = PhoneAnswer;
    p.options.zeptPorts = {monitor};
    ProbeRow row;
    ASSERT_TRUE(ProbePort(p.Get(), {"COM12", true}, p.options, row));
    EXPECT_EQ(row.outcome, ProbeOutcome::Monitor) << monitor;
    EXPECT_EQ(p.ports["\\\\.\\COM12"].opens, 0) << monitor;
  }
  EXPECT_FALSE(SamePortName("COM1", "COM12"));
}

TEST(PortProbe, CandidatesAreTheListedPortsAndComOneToNineOnce) {
  // " com3 " is trimmed and takes the place of the guessed COM3, keeping its first spelling; the
  // later "COM3" is the same port and adds nothing. The empty name is dropped.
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
  // Every row ends in CR LF, the last one too.
  EXPECT_EQ(ProbeRowsText(rows), "COM1\tno answer\r\nCOM2\tphone: M X 1\r\n");
}

// Ports whose open blocks, on real threads and the real clock: the open of
// each waits `blockMs` (or until released), then fails with 121 or, for the
// phones, succeeds on a line that answers at once. Counts opens at once,
// per port and in all.
class BlockingPorts : public SerialDevice {
 public:
  struct Line {
    std::uint32_t blockMs = 0;
    bool phone = false;
  };
  explicit BlockingPorts(std::map<std::string, Line> lines) : lines_(std::move(lines)) {}

  PortHandle Open(const std::string& device, std::uint32_t* error) override {
    std::unique_lock<std::mutex> lock(m_);
    // Drops the device prefix, so unlike in `Ports` the lines here go by their plain names.
    const std::string name = device.compare(0, 4, "\\\\.\\") == 0 ? device.substr(4) : device;
    auto it = lines_.find(name);
    if (it == lines_.end()) {
      *error = 2;
      return kInvalidHandle;
    }
    // `inside_` counts the opens under way plus the ports held open, so it reaches 0 only when no
    // probe thread is using the device.
    ++inside_;
    // Rises above 1 only if the same port is being opened twice at once, which MaxPerPort() lets
    // the tests rule out.
    const int here = ++opening_[name];
    maxPerPort_ = std::max(maxPerPort_, here);
    maxAtOnce_ = std::max(maxAtOnce_, inside_);
    ++opens_[name];
    // Waiting gives up the mutex, so other ports can enter Open meanwhile. Once `released_` is
    // set, this returns at once for every later open too.
    cv_.wait_for(lock, std::chrono::milliseconds(it->second.blockMs), [this] { return released_; });
    --opening_[name];
    --inside_;
    if (!it->second.phone) {
      *error = 121;  // the semaphore timeout period has expired
      return kInvalidHandle;
    }
    // Follows the decrement above under the same lock, so no other thread sees the count dip in
    // between.
    ++inside_;  // open until closed
    handles_[next_] = name;
    return next_++;
  }
  bool GetState(PortHandle, LineSettings&) override { return true; }
  bool SetState(PortHandle, const LineSettings&) override { return true; }
  bool SetTimeouts(PortHandle, const PortTimeouts&) override { return true; }
  ErrorCause CauseOf(std::uint32_t code) override { return fakes::WindowsError(code).cause; }
  std::string ErrorText(std::uint32_t code) override { return fakes::WindowsError(code).text; }
  // An empty line reports a time-out at once instead of waiting, so in these tests the time goes
  // into the opens.
  bool ReadByte(PortHandle h, unsigned char* byte, std::uint32_t* got) override {
    std::lock_guard<std::mutex> lock(m_);
    std::string& out = out_[h];
    *got = 0;
    if (out.empty()) return true;
    *byte = static_cast<unsigned char>(out[0]);
    out.erase(0, 1);
    *got = 1;
    return true;
  }
  bool Write(PortHandle h, const void* data, std::uint32_t len, std::uint32_t* written) override {
    std::lock_guard<std::mutex> lock(m_);
    const std::string bytes(static_cast<const char*>(data), len);
    // Relies on the command and its line end coming in separate writes. "ATZ\r\n" in one piece
    // would match no command in PhoneAnswer and get ERROR.
    if (bytes != "\r\n") out_[h] += PhoneAnswer(bytes);
    *written = len;
    return true;
  }
  bool DiscardInput(PortHandle) override {
    ADD_FAILURE() << "the probe discarded a port's input";
    return false;
  }
  bool Close(PortHandle h) override {
    std::lock_guard<std::mutex> lock(m_);
    handles_.erase(h);
    --inside_;
    return true;
  }
  // Lets every blocked open return, and waits until no probe thread is
  // inside the device or holds a port.
  bool ReleaseAndDrain() {
    {
      // Set under the lock, so an open about to wait cannot miss both the flag and the wake-up.
      std::lock_guard<std::mutex> lock(m_);
      released_ = true;
    }
    cv_.notify_all();
    // Gives up after about 5 s (500 waits of 10 ms), so a thread that never ends fails the test
    // rather than hanging it.
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard<std::mutex> lock(m_);
        if (inside_ == 0 && PortsHeldByProbes() == 0) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Probe threads left to themselves may still be in Open: read under the lock.
  int MaxPerPort() {
    std::lock_guard<std::mutex> lock(m_);
    return maxPerPort_;
  }
  int MaxAtOnce() {
    std::lock_guard<std::mutex> lock(m_);
    return maxAtOnce_;
  }
  // Counts every try on a known port, failed ones included.
  int Opens(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_);
    auto it = opens_.find(name);
    return it == opens_.end() ? 0 : it->second;
  }

 private:
  int maxPerPort_ = 0;
  int maxAtOnce_ = 0;
  std::map<std::string, int> opens_;
  std::mutex m_;
  std::condition_variable cv_;
  std::map<std::string, Line> lines_;
  std::map<std::string, int> opening_;
  std::map<PortHandle, std::string> handles_;
  std::map<PortHandle, std::string> out_;
  int inside_ = 0;
  bool released_ = false;
  PortHandle next_ = 10;
};

class RealClock : public Clock {
 public:
  // The steady clock is immune to changes of the system time. The cast keeps the low 32 bits, so
  // the count wraps after about 49.7 days, and only differences between ticks mean anything.
  std::uint32_t Tick() override {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
  void Sleep(std::uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  std::string NowText() override { return std::string(); }
};

// The search's time limits on a scale: one unit stands for a second.
constexpr std::uint32_t kUnitMs = 100;

// The Platform from Get() points at this object's clock and ports, which probe threads may go on
// using after Run() has returned.
struct BlockingSearch {
  fakes::FakePlatform fp;
  RealClock clock;
  BlockingPorts ports;
  ProbeOptions options;
  FnListener listener;
  std::vector<ProbeCandidate> candidates;

  explicit BlockingSearch(std::map<std::string, BlockingPorts::Line> lines) : ports(lines) {
    // The candidates come in the map's text order, which for COM10 to COM19 is also the order of
    // their numbers.
    for (const auto& [name, line] : lines) candidates.push_back({name, true, false});
    // 8 units are 800 ms of real time.
    options.openLimitMs = 8 * kUnitMs;
    options.errorText = &ReasonText;
  }
  // Runs before the members are destroyed. Without it, a probe thread still inside Open would be
  // left with a device that no longer exists.
  ~BlockingSearch() { EXPECT_TRUE(ports.ReleaseAndDrain()) << "probe threads still running"; }
  Platform Get() {
    Platform p = fp.Get();
    p.serial = &ports;
    p.clock = &clock;
    return p;
  }
  std::vector<ProbeRow> Run() { return ProbePorts(Get(), candidates, options, &listener); }
};

std::map<std::string, BlockingPorts::Line> TenBlockingPorts() {
  std::map<std::string, BlockingPorts::Line> lines;
  // Each open blocks for 20 units (2 s), well past the limit of 8, so the search has to give up on
  // it rather than see it fail.
  for (int i = 10; i < 20; ++i) lines["COM" + std::to_string(i)].blockMs = 20 * kUnitMs;
  return lines;
}

double UnitsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
             .count() /
         kUnitMs;
}

TEST(PortProbeTimeLimits, TenPortsThatEachBlockTwentySecondsEndWithinThirty) {
  BlockingSearch s(TenBlockingPorts());
  const auto start = std::chrono::steady_clock::now();
  const auto rows = s.Run();
  const double took = UnitsSince(start);
  // One after the other, ten ports at 8 units each would take 80, so this holds only if they are
  // tried side by side.
  EXPECT_LT(took, 30.0);
  EXPECT_GE(took, 8.0);  // each waited its open limit, no less
  ASSERT_EQ(rows.size(), 10u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].port, s.candidates[i].name);  // in the candidates' order
    EXPECT_EQ(rows[i].outcome, ProbeOutcome::NotOpened) << rows[i].port;
  }
  EXPECT_EQ(s.ports.MaxPerPort(), 1);
  // A row carries the limit it was searched with, 800 ms here. Putting in the real one checks the
  // text a user would see.
  ProbeRow real = rows[0];
  real.openLimitMs = kProbeOpenLimitMs;
  EXPECT_EQ(ProbeResultText(real), "no answer (the port did not open in 8 s)");
}

TEST(PortProbeTimeLimits, ACancelledSearchEndsAtOnceAndTheNextNeverOpensAPortTwice) {
  BlockingSearch s(TenBlockingPorts());
  std::atomic<bool> cancel{false};
  s.listener.cancelled = [&cancel] { return cancel.load(); };
  std::vector<ProbeRow> first;
  std::atomic<bool> firstEnded{false};
  std::thread searching([&] {
    first = s.Run();
    firstEnded = true;
  });
  // One unit is enough for the first opens to begin, and far short of the 8 after which they would
  // be given up.
  std::this_thread::sleep_for(std::chrono::milliseconds(kUnitMs));
  const auto cancelledAt = std::chrono::steady_clock::now();
  cancel = true;  // the window closed
  // `first` is written by the other thread and may be read only after this join.
  searching.join();
  EXPECT_LT(UnitsSince(cancelledAt), 1.0) << "the cancelled search waited for a stuck open";
  // No port had finished when the search was cancelled, so there is nothing to report.
  EXPECT_TRUE(first.empty());
  // The search has returned, but its threads still sit in their opens and keep their ports marked
  // as held.
  EXPECT_EQ(PortsHeldByProbes(), kProbeSideBySide);  // left to end on their own

  // A new search while those opens still block.
  s.listener.cancelled = nullptr;
  const auto start = std::chrono::steady_clock::now();
  const auto second = s.Run();
  EXPECT_LT(UnitsSince(start), 30.0);
  ASSERT_EQ(second.size(), 10u);
  for (const ProbeRow& row : second) EXPECT_EQ(row.outcome, ProbeOutcome::NotOpened) << row.port;
  // The opens of the first search may still block while the second one runs, so a second try at
  // such a port would make this 2.
  EXPECT_EQ(s.ports.MaxPerPort(), 1);
  // The ports the first search had begun were never opened again.
  for (std::size_t i = 0; i < kProbeSideBySide; ++i)
    EXPECT_EQ(s.ports.Opens(s.candidates[i].name), 1) << s.candidates[i].name;
}

TEST(PortProbeTimeLimits, PortsSideBySideWithRowsInOrderAndZeptsPortUntouched) {
  std::map<std::string, BlockingPorts::Line> lines;
  // Every open takes one unit. COM3, COM6 and COM9 then turn out to be phones, the others fail
  // with 121.
  for (int i = 1; i <= 9; ++i) lines["COM" + std::to_string(i)] = {kUnitMs, i % 3 == 0};
  BlockingSearch s(lines);
  s.options.zeptPorts = {"COM5"};
  std::vector<std::string> shown;
  s.listener.onRow = [&shown](const ProbeRow& r) {
    shown.push_back(r.port + " " + ProbeResultText(r));
  };
  const auto start = std::chrono::steady_clock::now();
  s.Run();
  // Without COM5, eight opens in a row would take at least 8 units.
  EXPECT_LT(UnitsSince(start), 9.0 - 1.0);  // faster than one port after the other
  // These opens fail by themselves within the limit, so the row gives the system's reason and not
  // that the port did not open in time.
  const std::string far = " the device is out of reach or switched off: reason 121";
  const std::string phone = " phone: Maker X Model 7";
  // Ports may finish in any order, but the listener gets the rows in the order of the candidates.
  EXPECT_EQ(shown, (std::vector<std::string>{"COM1" + far, "COM2" + far, "COM3" + phone,
                                             "COM4" + far, "COM5 in use by ZEPT", "COM6" + phone,
                                             "COM7" + far, "COM8" + far, "COM9" + phone}));
  EXPECT_GT(s.ports.MaxAtOnce(), 1);
  EXPECT_LE(s.ports.MaxAtOnce(), static_cast<int>(kProbeSideBySide));
  EXPECT_EQ(s.ports.Opens("COM5"), 0);
}

// Device instance ids and names in the shapes the Bluetooth stacks give.
TEST(PortProbe, BluetoothIncomingPortsAreTheOnesTheSystemSaysAre) {
  // For the system's own stack the address after the last "&" decides, and LOCALMFG does not: COM4
  // and COM6 both carry it, yet COM6 has a real remote address and is not incoming. For the other
  // stacks it is the word "incoming" in the name, in either case.
  struct Case {
    const char* name;
    const char* instanceId;
    bool incoming;
  } cases[] = {
      // The system's own stack: the remote address ends the instance id.
      {"Standard Serial over Bluetooth link (COM4)",
       "BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0000\\7&3A1F2C0B&0&000000000000_"
       "00000000",
       true},
      {"Standard Serial over Bluetooth link (COM5)",
       "BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_VID&0001006F_PID&1234\\7&3A1F2C0B&0&"
       "5C0A1B2C3D4E_C00000000",
       false},
      {"Standard Serial over Bluetooth link (COM6)",
       "BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\\8&11D3E5F&0&0019A1B2C3D4_"
       "C00000003",
       false},
      // Lower case, another language: the address still says it.
      {"Serielle Verbindung ueber Bluetooth (COM7)",
       "bthenum\\{00001101-0000-1000-8000-00805f9b34fb}_localmfg&0000\\7&2b&0&000000000000_"
       "0000001c",
       true},
      // A zero address elsewhere in the id is no remote address.
      {"Standard Serial over Bluetooth link (COM8)",
       "BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0000\\7&000000000000&0&"
       "A0B1C2D3E4F5_C00000000",
       false},
      // No address at all: not said.
      {"Standard Serial over Bluetooth link (COM9)",
       "BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0000\\7&3A1F2C0B&0", false},
      // Other stacks' buses, named by their drivers.
      {"Bluetooth Incoming Serial Port (COM10)",
       "{A1B2C3D4-0000-4000-8000-00AABBCCDDEE}\\BTSPP\\1&2&3", true},
      {"BT Serial Port (incoming) (COM11)", "BTVCOM\\SERVER\\4&10&0", true},
      {"Bluetooth Serial Port (COM12)", "{A1B2C3D4-0000-4000-8000-00AABBCCDDEE}\\BTSPP\\1&2&4",
       false},
      {"Bluetooth Outgoing Serial Port (COM13)", "BTVCOM\\CLIENT\\4&10&1", false},
      {"IncomingCall Modem (COM14)", "ROOT\\PORTS\\0000", false},  // not the word
      // Cables, adapters, the board's own port.
      {"USB Serial Port (COM15)", "FTDIBUS\\VID_0403+PID_6001+A1B2C3D4A\\0000", false},
      {"USB-SERIAL (COM16)", "USB\\VID_1A86&PID_7523\\5&1F2E3D4C&0&2", false},
      {"Communications Port (COM1)", "ACPI\\PNP0501\\1", false},
      {"", "", false},  // the system says nothing
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsBluetoothIncoming({c.name, c.instanceId}), c.incoming) << c.name;
}

TEST(PortProbe, IncomingPortsAreTriedLastAndSaySo) {
  // Marks one port by its instance id and one by its name, so both ways of recognising it lead to
  // the same order.
  auto describe = [](const std::string& name) {
    PortDescription d;
    if (name == "COM3")
      d.instanceId =
          "BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0000\\7&1&0&000000000000_"
          "00000000";
    if (name == "COM12") d.friendlyName = "Bluetooth Incoming Port (COM12)";
    return d;
  };
  const auto c = ProbeCandidates({"COM3", "COM12", "COM11"}, describe);
  std::vector<std::string> names;
  for (const auto& x : c) names.push_back(x.name + (x.incoming ? "<" : ""));
  // COM3 leaves its place among the first nine. The incoming ports go behind all the others and
  // keep their order among themselves.
  EXPECT_EQ(names, (std::vector<std::string>{"COM1", "COM2", "COM4", "COM5", "COM6", "COM7", "COM8",
                                             "COM9", "COM11", "COM3<", "COM12<"}));
  // COM11 is not registered here, so its open fails with 2.
  Probe p;
  p.ports["COM3"];  // opens, never answers
  p.ports["\\\\.\\COM12"].openError = 121;
  const auto rows = ProbePorts(p.Get(), c, p.options);
  const std::map<std::string, std::string> expected = {
      {"COM11", "reason 2"},
      {"COM3", kIncomingPortText},
      {"COM12", "the device is out of reach or switched off: reason 121"},  // told as it is
  };
  EXPECT_EQ(Texts(rows), expected);
  // The status window's question, through the platform.
  struct Described : fakes::FakeSerialDevice {
    using FakeSerialDevice::FakeSerialDevice;
    // Knows the port by its plain name in capitals, so the question about "\\.\com12" below
    // succeeds only if the name is brought into that form first.
    PortDescription Describe(const std::string& name) override {
      PortDescription d;
      if (name == "COM12") d.friendlyName = "Bluetooth Incoming Port (COM12)";
      return d;
    }
  } device(p.fp.clock);
  Platform platform = p.fp.Get();
  platform.serial = &device;
  EXPECT_TRUE(IsBluetoothIncomingPort(platform, "\\\\.\\com12"));
  EXPECT_FALSE(IsBluetoothIncomingPort(platform, "COM1"));

  // The status window, when the configured port is one and nothing answers.
  p.fp.exePath = "/opt/car/ZEPT.exe";
  platform = p.fp.Get();
  platform.serial = &device;
  // COM1 is the counter-case: the same silence on an ordinary port must give the ordinary words.
  for (const char* configured : {"COM12", "COM1"}) {
    // Has to be in the profile before the form is built, which is why the form is made anew for
    // each port.
    p.fp.profile.files["/opt/car/ZEPT.ini"]["Main"]["COM"] = configured;
    TZEPT_Form form(platform, false);
    TReadThread thread(platform, true);
    form.FThread = &thread;
    thread.FPortNote = kPortNoteNoAnswer;
    TakeFailure(form, thread.Report());  // the condition comes with the failure report
    const std::string shown =
        std::string(configured) + ": " +
        (configured == std::string("COM12") ? kIncomingPortText : "the phone does not answer");
    // The resources' English words for the texts this case can choose.
    const TextTable english = [](int id) -> std::u16string {
      // "%1" takes the port's name and "%2" its condition. An id this case should not ask for
      // gives "?", which would show in the comparison.
      if (id == IDS_PORT_CONDITION) return u"%1: %2";
      if (id == IDS_PORT_INCOMING) return Cp1251ToUtf16(kIncomingPortText);
      if (id == IDS_PHONE_SILENT) return u"the phone does not answer";
      return u"?";
    };
    EXPECT_EQ(DescribeStatus(form, english).port, Cp1251ToUtf16(shown));
    // `thread` was declared after `form` and is destroyed first, so the form must let go of it
    // here.
    form.FThread = nullptr;
  }
}

}  // namespace
}  // namespace zept
