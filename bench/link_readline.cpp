// CPU cost of ReadLine per received byte, on the fake serial device with a
// peer that always has the next byte ready (so no virtual waiting is done
// and only our own work is timed). Also counts heap allocations during the
// measured loop: ReadLine must not allocate per byte.
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "Fakes.h"
#include "link/Hardware.h"

namespace {

std::atomic<long> g_allocations{0};

// Plays the same status answer over and over, one byte per request.
class LoopingPhone : public zept::SerialPeer {
 public:
  explicit LoopingPhone(std::string text) : text_(std::move(text)) {}
  void FromHost(const std::string&, std::uint64_t) override {}
  bool NextByte(std::uint64_t now, std::uint64_t, unsigned char& byte,
                std::uint64_t& at) override {
    byte = static_cast<unsigned char>(text_[pos_]);
    pos_ = pos_ + 1 == text_.size() ? 0 : pos_ + 1;
    at = now;
    return true;
  }

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

void* operator new(std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
  const long bytesWanted = argc > 1 ? std::atol(argv[1]) : 50000000;
  // A typical answer to the long status query, with its empty lines.
  LoopingPhone phone(
      "\r\n+CPAS: 0\r\n\r\n+CLCC: 1,1,4,0,0,\"+79991234567\",145\r\n\r\n+CBC: 0,80\r\n"
      "\r\n+CSQ: 17,99\r\n\r\nOK\r\n");
  zept::fakes::FakePlatform fp;
  fp.serial.SetPeer(&phone);
  zept::TComPort port(fp.Get());
  if (!port.Open(false, false, "COM1")) return 1;

  std::string line;
  const double baudByteUs = 10.0 / 115200.0 * 1e6;  // 10 bits a byte at 115200 baud
  double best = 1e30;
  long allocations = 0, lines = 0, bytes = 0;
  for (int round = 0; round < 3; ++round) {
    const long allocBefore = g_allocations;
    long n = 0, l = 0;
    const double t0 = CpuSeconds();
    while (n < bytesWanted) {
      if (zept::ReadLine(port, line) != zept::kReadLine) return 1;
      n += static_cast<long>(line.size());
      ++l;
    }
    const double ns = (CpuSeconds() - t0) * 1e9 / static_cast<double>(n);
    if (ns < best) best = ns;
    allocations = g_allocations - allocBefore;
    lines = l;
    bytes = n;
  }
  std::printf("ReadLine on the fake device, logging off: %ld bytes in %ld lines per round\n",
              bytes, lines);
  std::printf("CPU per byte (best of 3): %.2f ns\n", best);
  std::printf("a byte on the line at 115200 baud: %.1f us; CPU share of the line time: %.5f%% "
              "(ratio 1:%.0f)\n",
              baudByteUs, best / (baudByteUs * 1000.0) * 100.0, baudByteUs * 1000.0 / best);
  std::printf("heap allocations in the last round: %ld (%.6f per byte)\n", allocations,
              static_cast<double>(allocations) / static_cast<double>(bytes));
  return 0;
}
