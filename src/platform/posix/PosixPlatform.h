// POSIX implementations of the seams that native tests and tools use.
#pragma once

#include <string>

#include "platform/Platform.h"

namespace zept::posix {

class MonotonicClock : public Clock {
 public:
  std::uint32_t Tick() override;
  void Sleep(std::uint32_t ms) override;
  std::string NowText() override;  // dd.MM.yyyy H:mm:ss, date alone at midnight
};

class PosixFileSystem : public FileSystem {
 public:
  // exePath empty: the running executable (/proc/self/exe).
  explicit PosixFileSystem(std::string exePath = {}) : exePath_(std::move(exePath)) {}
  std::string ExePath() override;
  bool FileExists(const std::string& path) override;
  bool WriteNew(const std::string& path, const std::string& data) override;
  bool Append(const std::string& path, const std::string& data) override;
  std::int64_t FileSize(const std::string& path) override;
  bool Replace(const std::string& from, const std::string& to) override;
  bool Remove(const std::string& path) override;
  void SetExePath(std::string p) { exePath_ = std::move(p); }

 private:
  std::string exePath_;
};

// Windows-1251 through iconv, standing in for the system's ANSI code page.
class Cp1251Codec : public AnsiCodec {
 public:
  std::string FromUtf16Unit(std::uint16_t unit) override;
  std::u16string ToUtf16(const std::string& ansi) override;
  std::string FromUtf16(const std::u16string& wide) override;
  std::string Upper(const std::string& ansi) override;
};

// Formats a local time the way the log's default settings do.
std::string FormatStamp(int day, int month, int year, int hour, int minute, int second);

}  // namespace zept::posix
