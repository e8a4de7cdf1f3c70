// Cost of a phonebook of N entries through download, save, load and caller
// lookup, on the fake phone and virtual clock (so only our own work is
// timed). Prints the cost per entry for growing N: a per-entry cost that
// stays flat means no step grows faster than linearly.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Fakes.h"
#include "contacts/Contacts.h"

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
  TPhonebook book;
  const std::string path = (dir / "phonebook.txt").string();

  const auto t0 = Clock::now();
  if (!DownloadStorage(port, book, "ME") || book.Items.Count() != static_cast<std::size_t>(n))
    std::fprintf(stderr, "download of %d entries failed\n", n);
  const auto t1 = Clock::now();
  WritePhonebookFile(path, book);
  const auto t2 = Clock::now();
  TPhonebook back;
  ReadPhonebookFile(path, back);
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
  fs::remove_all(dir);
  return 0;
}
