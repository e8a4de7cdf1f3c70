// 1. Cost of a phonebook of N entries through download, save, load and
//    caller lookup, on a scripted phone and the virtual clock (so only our
//    own work is timed). A per-entry cost that stays flat as N grows means no
//    step grows faster than linearly.
// 2. Line time of the whole contacts phase for 1000 entries on the phone
//    model paced at 115200 baud, against the floor the protocol imposes:
//    every byte the phone sends at 10 bits, plus the 100 ms that Transact
//    sleeps before each line it reads. (The fake device writes in no time,
//    so the commands' own line time is left out of both.)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Fakes.h"
#include "PhaseRun.h"
#include "PhoneModel.h"
#include "contacts/CallerId.h"
#include "contacts/Download.h"
#include "contacts/PhonebookFile.h"

namespace {

using namespace zept;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Ucs2(const std::string& ascii) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : ascii) out += std::string("00") + hex[c >> 4] + hex[c & 15];
  return out;
}

std::string Number(int i) { return "+7999" + std::to_string(1000000 + i); }

struct Figures {
  double download, save, load, lookup;  // microseconds per entry (lookup: per search)
};

Figures Run(int n, const fs::path& dir) {
  fakes::FakePlatform fp;
  fakes::ScriptedPeer peer;
  fp.serial.SetPeer(&peer);
  peer.onCommand = [n](const std::string& cmd, fakes::ScriptedPeer& p) {
    if (cmd == "AT+CPBS?") {
      p.Send("\r\n+CPBS: \"ME\"," + std::to_string(n) + "," + std::to_string(n) + "\r\n\r\nOK\r\n");
    } else if (cmd.find("+CPBR=?") != std::string::npos) {
      p.Send("\r\n+CPBR: (1-" + std::to_string(n) + "),40,14\r\n\r\nOK\r\n");
    } else if (const auto at = cmd.find("+CPBR="); at != std::string::npos) {
      const int a = std::stoi(cmd.substr(at + 6));
      const int b = std::stoi(cmd.substr(cmd.find(',', at) + 1));
      std::string out = "\r\n";
      for (int i = a; i <= b && i <= n; ++i)
        out += "+CPBR: " + std::to_string(i) + ",\"" + Number(i) + "\",145,\"" +
               Ucs2("Contact " + std::to_string(i)) + "\"\r\n";
      p.Send(out + "\r\nOK\r\n");
    }
  };
  TComPort port(fp.Get());
  port.Open(false, false, "COM1");
  port.FUcs2 = true;  // as InitPhone leaves it: the names are decoded
  TPhonebook book;
  const std::string path = (dir / "phonebook.txt").string();

  const auto t0 = Clock::now();
  if (DownloadStorage(port, *fp.ansi, book, "ME") != TExchangeEnd::Ok || book.Items.Count() != static_cast<std::size_t>(n))
    std::fprintf(stderr, "download of %d entries failed\n", n);
  const auto t1 = Clock::now();
  WritePhonebookFile(fp.disk, path, book);
  const auto t2 = Clock::now();
  TPhonebook back;
  ReadPhonebookFile(fp.disk, path, back);
  const auto t3 = Clock::now();
  constexpr int kSearches = 200;
  std::size_t found = 0;
  for (int s = 0; s < kSearches; ++s)
    found += !FindNameIn(back, NumberTail(Number(1 + (s * 7919) % n))).empty();
  const auto t4 = Clock::now();
  if (back.Items.Count() != book.Items.Count() || found != kSearches)
    std::fprintf(stderr, "round trip of %d entries lost items\n", n);

  auto us = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
  return {us(t1 - t0) / n, us(t2 - t1) / n, us(t3 - t2) / n, us(t4 - t3) / kSearches};
}

// Counts what the phone puts on the line.
class CountingPeer : public SerialPeer {
 public:
  explicit CountingPeer(SerialPeer& inner) : inner_(inner) {}
  void FromHost(const std::string& bytes, std::uint64_t now) override {
    sent += bytes.size();
    inner_.FromHost(bytes, now);
  }
  bool NextByte(std::uint64_t now, std::uint64_t deadline, unsigned char& byte,
                std::uint64_t& at) override {
    const bool got = inner_.NextByte(now, deadline, byte, at);
    if (got) {
      ++received;
      if (byte == '\n') ++lines;
    }
    return got;
  }
  bool LinkUp(std::uint64_t now) override { return inner_.LinkUp(now); }
  std::uint64_t received = 0, lines = 0, sent = 0;

 private:
  SerialPeer& inner_;
};

void PhaseAgainstFloor(int n, const fs::path& dir) {
  fakes::FakePlatform fp;
  fp.exePath = (dir / "ZEPT.exe").string();
  phonesim::PhoneModel phone;
  phone.SetBaud(115200);
  phone.Book("ME").total = n;
  for (int i = 1; i <= n; ++i) phone.AddEntry("ME", Number(i), "Contact " + std::to_string(i));
  CountingPeer line(phone);
  fp.serial.SetPeer(&line);
  fakes::PhaseThread phase(fp.Get());
  TComPort& port = phase.thread.FPort;
  port.Open(false, false, "COM1");
  if (!InitPhone(port)) std::fprintf(stderr, "InitPhone failed\n");
  fs::create_directories(dir / "phonepics");

  const std::uint64_t t0 = fp.clock.now;
  const std::uint64_t received0 = line.received, lines0 = line.lines;
  TPhonebook book;
  bool loadFromFile = false;
  std::uint8_t state = 5;
  const bool ok = fakes::RunPhase(phase, book, loadFromFile, state, [] { return true; });
  const double took = static_cast<double>(fp.clock.now - t0);
  if (!ok || book.Items.Count() != static_cast<std::size_t>(n))
    std::fprintf(stderr, "phase on the model failed\n");

  // Lines read by Transact: the probe and two queries for each of the four
  // storages, each answered with blank, information, blank and OK lines.
  const int transactLines = (1 + 2 * 4) * 4;
  const std::uint64_t bytes = line.received - received0;
  const double floor = bytes * 10.0 * 1000.0 / 115200.0 + 100.0 * transactLines;
  std::printf("\ncontacts phase, %d entries at 115200 baud (virtual time): %.0f ms; floor %.0f ms"
              " (%llu bytes received, %d Transact lines); ratio %.3f; %llu lines read\n",
              n, took, floor, static_cast<unsigned long long>(bytes), transactLines, took / floor,
              static_cast<unsigned long long>(line.lines - lines0));
}

// 3. A phone that refuses every multi-entry read but gives AT+CPBR=i: 250
//    entries spread over 1000 places. The file against a chunk-reading
//    phone's, and the phase's line time against the floor of its reads
//    (every byte the phone sends, plus Transact's 100 ms before each line).
struct SingleRun {
  std::string file;
  double took = 0, floor = 0, withCommands = 0;
  std::uint64_t commands = 0;
};

SingleRun PhaseOnPhone(const phonesim::Refusal& multi, const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir / "phonepics");
  fakes::FakePlatform fp;
  fp.exePath = (dir / "ZEPT.exe").string();
  phonesim::PhoneModel phone;
  phone.SetBaud(115200);
  phone.Book("ME").total = 1000;
  for (int i = 1; i <= 250; ++i)
    phone.AddEntry("ME", Number(i), "Contact " + std::to_string(i), "", i * 4);
  phone.refuseMulti = multi;
  CountingPeer line(phone);
  fp.serial.SetPeer(&line);
  TComPort port(fp.Get());
  port.Open(false, false, "COM1");
  if (!InitPhone(port)) std::fprintf(stderr, "InitPhone failed\n");
  const std::uint64_t t0 = fp.clock.now;
  const std::uint64_t received0 = line.received, sent0 = line.sent;
  const std::size_t commands0 = phone.Commands().size();
  TPhonebook book;
  TContactsMemory memory;
  TContactsRequest request;
  request.phonebookPath = (dir / "phonebook.txt").string();
  fakes::FnContactsLink link;
  const TContactsReport report =
      RunContactsPhase(port, *fp.ansi, *fp.files, book, link, memory, request);
  SingleRun r;
  r.took = static_cast<double>(fp.clock.now - t0);
  if (report.outcome != TContactsOutcome::Complete || book.Items.Count() != 250)
    std::fprintf(stderr, "phase on the one-at-a-time phone failed\n");
  // The probe and two queries for each of the four storages, each answered
  // with blank, information, blank and OK lines.
  const int transactLines = (1 + 2 * 4) * 4;
  r.floor = (line.received - received0) * 10.0 * 1000.0 / 115200.0 + 100.0 * transactLines;
  // The model hears a command once its CR is through at the line rate.
  r.withCommands = r.floor + (line.sent - sent0) * 10.0 * 1000.0 / 115200.0;
  r.commands = phone.Commands().size() - commands0;
  std::ifstream f(dir / "phonebook.txt", std::ios::binary);
  r.file.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return r;
}

void OneAtATime(const fs::path& dir) {
  const SingleRun chunks = PhaseOnPhone(phonesim::Refusal::None(), dir / "chunks");
  std::printf("\n250 entries in 1000 places at 115200 baud (virtual time):\n");
  std::printf("  (floor: the phone's bytes and Transact's waits; +commands: with the line time of"
              " the commands sent)\n");
  std::printf("  chunk phone: %.0f ms; floor %.0f ms, ratio %.3f; +commands %.0f ms, ratio %.3f;"
              " %llu commands\n",
              chunks.took, chunks.floor, chunks.took / chunks.floor, chunks.withCommands,
              chunks.took / chunks.withCommands, static_cast<unsigned long long>(chunks.commands));
  for (const auto& [what, refusal] :
       {std::make_pair("plain ERROR", phonesim::Refusal::Error()),
        std::make_pair("+CME ERROR: 4", phonesim::Refusal::Cme(4))}) {
    const SingleRun single = PhaseOnPhone(refusal, dir / "single");
    std::printf("  one at a time (%s): %.0f ms; floor %.0f ms, ratio %.3f; +commands %.0f ms, "
                "ratio %.3f; %llu commands; phonebook.txt %s the chunk phone's\n",
                what, single.took, single.floor, single.took / single.floor, single.withCommands,
                single.took / single.withCommands, static_cast<unsigned long long>(single.commands),
                single.file == chunks.file && !single.file.empty() ? "byte for byte" : "DIFFERS FROM");
  }
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / ("zept_bench_contacts_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::printf("entries  download/entry  save/entry  load/entry  FindName/call   (microseconds)\n");
  Figures base{};
  for (int n : {1000, 2000, 4000, 8000}) {
    Figures best = Run(n, dir);
    for (int rep = 0; rep < 4; ++rep) {
      const Figures f = Run(n, dir);
      best = {std::min(best.download, f.download), std::min(best.save, f.save),
              std::min(best.load, f.load), std::min(best.lookup, f.lookup)};
    }
    if (n == 1000) base = best;
    std::printf("%7d  %14.2f  %10.3f  %10.3f  %13.2f\n", n, best.download, best.save, best.load,
                best.lookup);
    if (n != 1000)
      std::printf("  ratio to 1000 (per entry; 1.0 = linear): download %.2f  save %.2f  load %.2f"
                  "  FindName per call / entries %.2f\n",
                  best.download / base.download, best.save / base.save, best.load / base.load,
                  (best.lookup / n) / (base.lookup / 1000));
  }
  PhaseAgainstFloor(1000, dir);
  OneAtATime(dir);
  fs::remove_all(dir);
  return 0;
}
