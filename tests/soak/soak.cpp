// A day in the car on the virtual clock: ZEPT's window logic and monitor
// loop against the simulated phone, which rings and is answered or hung up,
// dials, drops, falls silent, sends garbage, refuses its phonebook, streams
// without line ends, while the disk now and then runs full. The events come
// in random order from a fixed seed, so every run is the same run.
//
// Rings and host commands also come while the contacts are read, stopping
// the phase; calls end, and contacts are saved on the phone while it is
// connected.
//
// Checked after every turn of the loop: the window's state is a defined
// value, every failed step reached the window as a failure, the window's
// phonebook (once read) is never emptied or cut and holds only the phone's
// entries, no file is ever written from a partial read, nothing is read
// while a call is up, every call is followed by a read of the call lists,
// and the heap stays flat. Every phase that gave way is followed by a whole
// read.
//
//   zept_soak [--hours N] [--seed N]
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Fakes.h"
#include "PhoneModel.h"
#include "Scenario.h"
#include "app/Unit1.h"
#include "contacts/PhonebookFile.h"
#include "monitor/ReadThread.h"

namespace zept {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapMeasured = false;  // the sanitizer's allocator keeps its own books
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kHeapMeasured = false;
#else
constexpr bool kHeapMeasured = true;
#endif
#else
constexpr bool kHeapMeasured = true;
#endif

std::size_t HeapInUse() { return mallinfo2().uordblks; }

int failures = 0;
void Fail(std::uint64_t at, const std::string& what) {
  if (++failures <= 20) std::fprintf(stderr, "soak: at %.3f h: %s\n", at / 3.6e6, what.c_str());
}

// Runs each synchronised call inline and checks what it left in the window.
class CheckingMainThread : public MainThread {
 public:
  bool Synchronize(const std::function<void()>& fn) override {
    fn();
    ++calls;
    if (thread->FState == kStateNoLink) {
      ++failureReports;
      if (form->FState != kStateNoLink || form->FResult != thread->FResult ||
          form->FResult == kLinkDone)
        Fail(*now, "a failure reached the window as " + std::to_string(form->FState) + "/" +
                       std::to_string(form->FResult));
    }
    return true;
  }
  TZEPT_Form* form = nullptr;
  TReadThread* thread = nullptr;
  const std::uint64_t* now = nullptr;
  int calls = 0;
  int failureReports = 0;
};

struct Options {
  int hours = 24;
  unsigned seed = 20100426;
};

int Run(const Options& o) {
  const auto realStart = std::chrono::steady_clock::now();
  const fs::path dir = fs::temp_directory_path() / ("zept_soak_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "phonepics");

  fakes::FakePlatform fp;
  fp.exePath = (dir / "ZEPT.exe").string();
  fp.profile.files[(dir / "ZEPT.ini").string()]["Main"]["debuglog"] = "1";
  phonesim::PhoneModel phone;
  phonesim::LoadDemo(phone);
  phone.keepHistory = false;
  for (const char* list : {"MC", "RC", "LD"}) phone.Book(list).total = 20;
  fp.serial.SetPeer(&phone);

  CheckingMainThread main;
  Platform p = fp.Get();
  p.mainThread = &main;
  TZEPT_Form form(p, false);
  long connections = 0;
  long stoppedPhases = 0, wholeAfterStop = 0;
  bool stopPending = false;
  std::uint64_t stoppedAt = 0;
  auto listFiles = [&dir] {
    std::map<std::string, std::string> files;
    for (const char* list : {"MC", "RC", "LD"}) {
      std::ifstream f(dir / "phonepics" / (std::string("phonebook") + list + ".txt"),
                      std::ios::binary);
      files[list] = std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return files;
  };
  // Each file as last seen, checked whole whenever it changes: a list
  // holds the phone's list, phonebook.txt one of the phone's phonebooks.
  std::map<std::string, std::string> seen = listFiles();
  std::vector<std::size_t> bookSizes{phone.Book("ME").entries.size()};
  std::set<std::string> everOnPhone;
  for (const auto& [index, e] : phone.Book("ME").entries) everOnPhone.insert(e.number);
  auto checkFiles = [&] {
    auto now = listFiles();
    std::ifstream f(dir / "phonepics" / "phonebook.txt", std::ios::binary);
    now["ME"] = std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    for (const auto& [list, text] : now) {
      if (seen.count(list) && text == seen[list]) continue;
      seen[list] = text;
      TPhonebook b;
      ParsePhonebookText(text, b);
      const bool whole =
          list == "ME" ? std::find(bookSizes.begin(), bookSizes.end(), b.Items.Count()) != bookSizes.end()
                       : b.Items.Count() == phone.Book(list).entries.size();
      if (!whole)
        Fail(fp.clock.now, (list == "ME" ? std::string("phonebook.txt") : "phonebook" + list + ".txt") +
                               " written from a partial read: " + std::to_string(b.Items.Count()) +
                               " entries");
    }
  };
  TReadThread thread(p, true, [&](TReadThread& t) {
    ++connections;
    const bool ok = ReadContacts(t);
    if (ok && t.FContactsDue) {
      ++stoppedPhases;
      if (!stopPending) stoppedAt = fp.clock.now;
      stopPending = true;
    } else if (ok && stopPending) {
      ++wholeAfterStop;
      stopPending = false;
    }
    return ok;
  });
  thread.FDemo = form.FDemo;
  thread.FDebugLog = form.FDebugLog;
  thread.FPortName = form.FPortName;
  ConnectThread(thread, form);
  main.form = &form;
  main.thread = &thread;
  main.now = &fp.clock.now;
  if (!form.FDebugLog) Fail(0, "the configuration's debuglog=1 was not taken");

  std::mt19937 rng(o.seed);
  auto pick = [&rng](std::uint64_t lo, std::uint64_t hi) {
    return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng);
  };
  const std::uint64_t start = fp.clock.now;
  const std::uint64_t end = start + static_cast<std::uint64_t>(o.hours) * 3600000u;
  std::multimap<std::uint64_t, std::function<void()>> due;  // window and disk side
  auto at = [&due](std::uint64_t when, std::function<void()> fn) { due.emplace(when, std::move(fn)); };
  auto host = [&form](const std::string& text) { form.WMCopyData(text.data(), text.size(), [] {}); };

  const char* const kKinds[] = {"ring", "dial", "drop", "silence", "garbage",
                                "refused phonebook", "stream without LF", "full disk",
                                "call or command while the contacts are read",
                                "contact saved on the phone"};
  constexpr int kKindCount = 10;
  int counts[kKindCount] = {};
  int added = 0;
  const char* const numbers[] = {"+79990000001", "+79161234567", "+79037778899", "+74957770000"};
  std::function<void(std::uint64_t)> next = [&](std::uint64_t now) {
    const std::uint64_t when = now + pick(30000, 600000);
    if (when >= end) return;
    at(when, [&, when] {
      const int kind = static_cast<int>(pick(0, kKindCount - 1));
      ++counts[kind];
      switch (kind) {
        case 0: {
          const std::string number = numbers[pick(0, 3)];
          phone.At(when, [&phone, number] { phone.IncomingCall(number); });
          const std::uint64_t pickUp = when + pick(2000, 12000);
          if (pick(0, 3) > 0) {
            at(pickUp, [&] { host("ANSWER"); });
            const std::uint64_t talk = pickUp + pick(5000, 120000);
            if (pick(0, 1))
              phone.At(talk, [&phone] { phone.RemoteHangup(); });
            else
              at(talk, [&] { host("CANCEL"); });
          } else {
            at(pickUp, [&] { host("CANCEL"); });  // declined
          }
          break;
        }
        case 1:
          host(pick(0, 1) ? "DIAL79990000001" : "DIAL");
          at(when + pick(10000, 90000), [&] { host("CANCEL"); });
          break;
        case 2:
          phone.At(when, [&phone] { phone.Drop(); });
          phone.At(when + pick(3000, 120000), [&phone] { phone.Return(); });
          break;
        case 3:
          phone.At(when, [&phone] { phone.faults.silent = true; });
          phone.At(when + pick(3000, 60000), [&phone] { phone.faults.silent = false; });
          break;
        case 4:
          phone.At(when, [&phone, n = pick(20, 600)] { phone.SendGarbage(n); });
          break;
        case 5:
          // Refused from the next connection on, which the drop brings.
          phone.At(when, [&phone] {
            phone.refuseProbe = phonesim::Refusal::Cme(3);
            phone.Drop();
          });
          phone.At(when + 5000, [&phone] { phone.Return(); });
          phone.At(when + pick(60000, 900000), [&phone] { phone.refuseProbe = {}; });
          break;
        case 6:
          phone.At(when, [&phone, ms = pick(2000, 45000)] { phone.StreamNoise(ms); });
          break;
        case 7:
          // The contacts phase of the next connection saves onto a full disk.
          fp.disk.freeBytes = 0;
          phone.At(when, [&phone] { phone.Drop(); });
          phone.At(when + 5000, [&phone] { phone.Return(); });
          at(when + pick(60000, 900000), [&fp] { fp.disk.freeBytes = INT64_MAX; });
          break;
        case 8: {
          // A new connection, and while its contacts are read (a phase of
          // the demo phone takes about 1.5 s) a ring or a host command.
          phone.At(when, [&phone] { phone.Drop(); });
          const std::uint64_t back = when + pick(2000, 10000);
          phone.At(back, [&phone] { phone.Return(); });
          const std::uint64_t during = back + 700 + pick(300, 2000);
          const std::uint64_t what = pick(0, 3);
          const std::string number = numbers[pick(0, 3)];
          phone.At(during, [&, what, number] {
            if (what == 0) {
              phone.IncomingCall(number);
            } else {
              host(what == 1 ? "DIAL79990000001" : what == 2 ? "CANCEL" : "ANSWER");
            }
          });
          if (what == 0) phone.At(during + pick(5000, 30000), [&phone] { phone.RemoteHangup(); });
          if (what == 1) at(during + pick(10000, 60000), [&] { host("CANCEL"); });
          break;
        }
        case 9:
          // Saved at a stop, the next count check finds it; the third one
          // saved replaces the oldest, so the phonebook keeps its size.
          phone.At(when, [&, n = ++added] {
            auto& entries = phone.Book("ME").entries;
            if (n > 3) entries.erase(std::prev(entries.end(), 3));
            const std::string number = "+7999555" + std::to_string(1000 + n);
            phone.AddEntry("ME", number, "Saved " + std::to_string(n));
            everOnPhone.insert(number);
            bookSizes.push_back(entries.size());
          });
          break;
      }
      next(when);
    });
  };
  next(start);

  // The window's phonebook as the first contacts phase gives it.
  std::string book;
  auto bookText = [&form] {
    std::string s;
    for (const auto& e : form.FPhonebook.Items) s += e.second.Number + "|" + e.second.Name + "\n";
    return s;
  };

  std::vector<std::size_t> hourPeak(static_cast<std::size_t>(o.hours), 0);
  std::vector<std::size_t> hourLow(static_cast<std::size_t>(o.hours), 0);
  std::uint64_t nextTimer = start + 1000;
  long turns = 0, rings = 0, calls = 0, dials = 0;
  int lastClose = fp.serial.closes;
  // A call that ended and whose lists have not been asked for since.
  bool listsOwed = false;
  std::uint64_t owedSince = 0;
  long callsEnded = 0, listReadsAfterCalls = 0;
  auto callState = [](PhoneState st) {
    return st == kStateDialling || st == kStateConnected || st == kStateRinging;
  };
  int reportsAtLastClose = 0;
  PhoneState lastState = kStateNoLink;
  const std::uint64_t logBytesLimit = static_cast<std::uint64_t>(8) * 1024 * 1024;
  std::uint64_t logPeak = 0;
  int rotations = 0;
  const std::string logPath = (dir / "hardware.log").string();
  std::int64_t lastLogSize = 0;
  std::uint64_t logWritten = 0;

  while (fp.clock.now < end) {
    const PhoneState before = thread.FState;
    if (!thread.Turn()) {
      Fail(fp.clock.now, "the loop ended");
      break;
    }
    ++turns;
    const std::uint64_t now = fp.clock.now;
    const bool readSome = fp.serial.written.find("+CPBR=") != std::string::npos;
    if (callState(before) && readSome) Fail(now, "contacts read while a call was up");
    if (callState(before) && !callState(thread.FState) && thread.FState != kStateNoLink) {
      ++callsEnded;
      if (!listsOwed) owedSince = now;
      listsOwed = true;
    }
    if (listsOwed && fp.serial.written.find("AT+CPBS=\"LD\";+CPBR=?") != std::string::npos) {
      ++listReadsAfterCalls;
      listsOwed = false;
    }
    // Another call may come first; a lost link reads the lists with its
    // next connection. A quarter of an hour is beyond all of that.
    if (listsOwed && !callState(thread.FState) && now - owedSince > 15 * 60 * 1000u) {
      Fail(now, "the call lists were not read after a call");
      listsOwed = false;
    }
    checkFiles();
    while (!due.empty() && due.begin()->first <= now) {
      auto fn = std::move(due.begin()->second);
      due.erase(due.begin());
      fn();
    }
    while (nextTimer <= now) {
      form.TimerTimer();
      nextTimer += 1000;
    }

    const PhoneState s = form.FState;
    if (s > kStateCallEnded && s != kStateNoLink) Fail(now, "undefined state " + std::to_string(s));
    // The loop closes the port only after a failed step: each close needs a
    // failure the window was told of since the one before.
    if (fp.serial.closes != lastClose) {
      if (main.failureReports == reportsAtLastClose)
        Fail(now, "the link was closed after a failure the window was not told of");
      reportsAtLastClose = main.failureReports;
      lastClose = fp.serial.closes;
    }
    if (s != lastState) {
      if (s == kStateRinging) ++rings;
      if (s == kStateConnected) ++calls;
      if (s == kStateDialling) ++dials;
      lastState = s;
    }
    if (book.empty() && form.FPhonebook.Items.Count() > 0) book = bookText();
    if (!book.empty() && form.FPhonebook.Items.Count() < 6)
      Fail(now, "the window's phonebook holds " + std::to_string(form.FPhonebook.Items.Count()) +
                    " entries");
    if (!book.empty() && bookText() != book) {
      // Changed: a new read, holding the phone's entries and no others.
      book = bookText();
      for (const auto& e : form.FPhonebook.Items)
        if (!everOnPhone.count(e.second.Number))
          Fail(now, "the window's phonebook holds " + e.second.Number + ", never on the phone");
    }

    const std::int64_t logSize = std::max<std::int64_t>(fp.disk.FileSize(logPath), 0);
    if (logSize < lastLogSize) {
      ++rotations;
      logWritten += static_cast<std::uint64_t>(logSize);
    } else {
      logWritten += static_cast<std::uint64_t>(logSize - lastLogSize);
    }
    lastLogSize = logSize;
    if (logSize > 0 && static_cast<std::uint64_t>(logSize) > logPeak) logPeak = logSize;
    if (logSize > 0 && static_cast<std::uint64_t>(logSize) > logBytesLimit)
      Fail(now, "hardware.log passed its limit");

    // The fakes' own records of the day would grow without end.
    fp.serial.written.clear();
    fp.serial.openedNames.clear();
    fp.host.calls.clear();

    const std::size_t hour = static_cast<std::size_t>((now - start) / 3600000u);
    if (kHeapMeasured && hour < hourPeak.size()) {
      const std::size_t heap = HeapInUse();
      if (heap > hourPeak[hour]) hourPeak[hour] = heap;
      if (hourLow[hour] == 0 || heap < hourLow[hour]) hourLow[hour] = heap;
    }
  }

  const double real =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - realStart).count();
  std::printf("soak: %d simulated hours (seed %u) in %.1f s real, %ld loop turns\n", o.hours,
              o.seed, real, turns);
  std::printf("soak: events:");
  for (int k = 0; k < kKindCount; ++k)
    std::printf(" %s %d%s", kKinds[k], counts[k], k < kKindCount - 1 ? "," : "\n");
  std::printf("soak: %ld calls ended, %ld list reads followed one\n", callsEnded,
              listReadsAfterCalls);
  if (callsEnded == 0 || listReadsAfterCalls == 0) Fail(end, "no call ended and had its lists read");
  std::printf("soak: %ld contacts phases gave way, %ld whole reads followed one\n", stoppedPhases,
              wholeAfterStop);
  if (stoppedPhases == 0) Fail(end, "no contacts phase gave way");
  // One still waiting at the end is fine when it gave way only lately.
  if (stopPending && end - stoppedAt > 30 * 60 * 1000u)
    Fail(end, "a phase that gave way was never followed by a whole read");
  std::printf("soak: window saw %ld connections, %ld rings, %ld calls connected, %ld dials; "
              "%d failures reported, %d synchronised calls\n",
              connections, rings, calls, dials, main.failureReports, main.calls);
  std::printf("soak: phonebook %zu entries at the end; hardware.log: %.1f MB written, "
              "largest %.2f MB, %d rotations\n",
              form.FPhonebook.Items.Count(), logWritten / 1048576.0, logPeak / 1048576.0,
              rotations);
  if (kHeapMeasured && o.hours >= 2) {
    std::printf("soak: heap in use, peak per hour (kB):");
    for (std::size_t h = 0; h < hourPeak.size(); ++h) std::printf(" %zu", hourPeak[h] / 1024);
    std::printf("\n");
    // Flat: the second half of the run needs no more than the first, give or
    // take the allocator's own slack. Measured at each hour's lowest: a
    // leak raises the floor, while a buffer that a long line grew for a
    // while (line noise during an exchange) only raises one hour's peak.
    std::size_t first = 0, second = 0;
    const std::size_t half = hourLow.size() / 2;
    for (std::size_t h = 0; h < hourLow.size(); ++h)
      (h < half ? first : second) = std::max(h < half ? first : second, hourLow[h]);
    std::printf("soak: heap at its hourly lowest: first half up to %zu kB, second half up to "
                "%zu kB\n", first / 1024, second / 1024);
    if (second > first + 32 * 1024) Fail(end, "the heap grew");
  }
  if (book.empty()) Fail(end, "no contacts phase ever completed");
  TPhonebook saved;
  ReadPhonebookFile(fp.disk, form.FPicsPath + "phonebook.txt", saved);
  std::printf("soak: %d writes refused by the full disk; phonebook.txt holds %zu entries\n",
              fp.disk.failedWrites, saved.Items.Count());
  if (saved.Items.Count() < 6) Fail(end, "phonebook.txt was cut");
  if (added > 0 && form.FPhonebook.Items.Count() == 6)
    Fail(end, "no contact saved on the phone reached the window");
  if (fp.disk.failedWrites == 0) Fail(end, "the full disk refused no write");
  if (rings == 0 || calls == 0 || connections < 2 || main.failureReports == 0)
    Fail(end, "the run did not exercise rings, calls, reconnects and failures");

  fs::remove_all(dir);
  if (failures > 0) {
    std::printf("soak: FAILED, %d violations\n", failures);
    return 1;
  }
  std::printf("soak: passed\n");
  return 0;
}

}  // namespace
}  // namespace zept

int main(int argc, char** argv) {
  zept::Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--hours") == 0) o.hours = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--seed") == 0) o.seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
  }
  if (o.hours <= 0) return 2;
  return zept::Run(o);
}
