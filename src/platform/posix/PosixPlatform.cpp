#include "platform/posix/PosixPlatform.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace zept::posix {

std::uint32_t MonotonicClock::Tick() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const std::uint64_t ms =
      static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);
}

void MonotonicClock::Sleep(std::uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

std::string FormatStamp(int day, int month, int year, int hour, int minute, int second) {
  char buf[64];
  if (hour == 0 && minute == 0 && second == 0)
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", day, month, year);
  else
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %d:%02d:%02d", day, month, year, hour,
                  minute, second);
  return buf;
}

std::string MonotonicClock::NowText() {
  const time_t t = time(nullptr);
  tm lt{};
  localtime_r(&t, &lt);
  return FormatStamp(lt.tm_mday, lt.tm_mon + 1, lt.tm_year + 1900, lt.tm_hour, lt.tm_min,
                     lt.tm_sec);
}

std::string PosixFileSystem::ExePath() {
  if (!exePath_.empty()) return exePath_;
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

bool PosixFileSystem::FileExists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

namespace {

// Writes all of `data`; a short write (a full disk) counts as a failure.
bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteFile(const std::string& path, const std::string& data, int flags, bool sync) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data);
  if (ok && sync) ok = fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

}  // namespace

bool PosixFileSystem::WriteNew(const std::string& path, const std::string& data) {
  return WriteFile(path, data, O_TRUNC, true);
}

bool PosixFileSystem::Append(const std::string& path, const std::string& data) {
  return WriteFile(path, data, O_APPEND, false);
}

std::int64_t PosixFileSystem::FileSize(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool PosixFileSystem::Replace(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return false;
  // The new name itself is on the disk only once the folder is.
  std::string dir = ExtractFileDir(to);
  if (dir.empty()) dir = ".";
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  return true;
}

bool PosixFileSystem::Remove(const std::string& path) { return unlink(path.c_str()) == 0; }

namespace {

// Converts with iconv; unconvertible input becomes '?' (in) or U+FFFD-free
// skipping (out), as the system's conversions substitute.
std::string Convert(const char* to, const char* from, const std::string& in,
                    std::size_t unitSize, const std::string& substitute) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
  std::string out;
  char buf[256];
  char* inp = const_cast<char*>(in.data());
  std::size_t inLeft = in.size();
  while (inLeft > 0) {
    char* outp = buf;
    std::size_t outLeft = sizeof buf;
    const std::size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    out.append(buf, static_cast<std::size_t>(outp - buf));
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      out += substitute;
      const std::size_t skip = inLeft < unitSize ? inLeft : unitSize;
      inp += skip;
      inLeft -= skip;
    }
  }
  iconv_close(cd);
  return out;
}

std::string U16Bytes(const std::u16string& s) {
  std::string bytes;
  bytes.reserve(s.size() * 2);
  for (char16_t c : s) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
  }
  return bytes;
}

}  // namespace

std::string Cp1251Codec::FromUtf16Unit(std::uint16_t unit) {
  // A lone surrogate half has no character of its own.
  if (unit >= 0xD800 && unit <= 0xDFFF) return "?";
  return FromUtf16(std::u16string(1, static_cast<char16_t>(unit)));
}

std::u16string Cp1251Codec::ToUtf16(const std::string& ansi) {
  const std::string bytes = Convert("UTF-16LE", "CP1251", ansi, 1, std::string("\x3F\x00", 2));
  std::u16string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return out;
}

std::string Cp1251Codec::FromUtf16(const std::u16string& wide) {
  return Convert("CP1251", "UTF-16LE", U16Bytes(wide), 2, "?");
}

std::string Cp1251Codec::Upper(const std::string& ansi) {
  std::string out = ansi;
  for (char& ch : out) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') ch = static_cast<char>(c - 32);
    else if (c >= 0xE0) ch = static_cast<char>(c - 32);          // а..я
    else if (c == 0xB8) ch = static_cast<char>(0xA8);            // ё
    else if (c == 0xA2) ch = static_cast<char>(0xA1);            // ў
    else if (c == 0xB3) ch = static_cast<char>(0xB2);            // і
    else if (c == 0xBA) ch = static_cast<char>(0xAA);            // є
    else if (c == 0xBF) ch = static_cast<char>(0xAF);            // ї
    else if (c == 0xBE) ch = static_cast<char>(0xBD);            // ѕ
    else if (c == 0xBC) ch = static_cast<char>(0xA3);            // ј
    else if (c == 0xB4) ch = static_cast<char>(0xA5);            // ґ
    else if (c == 0x9A || c == 0x9C || c == 0x9D || c == 0x9E || c == 0x9F)
      ch = static_cast<char>(c - 16);                            // љ њ ќ ћ џ
    else if (c == 0x90) ch = static_cast<char>(0x80);            // ђ
    else if (c == 0x83) ch = static_cast<char>(0x81);            // ѓ
  }
  return out;
}

}  // namespace zept::posix
