// Win32 implementations of the platform seams. Thin translations of the
// system calls; the decisions stay in the portable core.
#pragma once

#include <memory>
#include <string>

#include "platform/Platform.h"
#include "platform/win32/Win32SerialDevice.h"

struct _SYSTEMTIME;

namespace zept::win32 {

class Win32Clock : public Clock {
 public:
  std::uint32_t Tick() override;
  void Sleep(std::uint32_t ms) override;
  std::string NowText() override;
};

// The default date-and-time text of the user's regional settings for one
// local time: short date, then a space and the long time unless the time is
// exactly 00:00:00.
std::string DateTimeText(const _SYSTEMTIME& t);

class Win32FileSystem : public FileSystem {
 public:
  std::string ExePath() override;
  bool FileExists(const std::string& path) override;
  bool WriteNew(const std::string& path, const std::string& data) override;
  bool Append(const std::string& path, const std::string& data) override;
  std::int64_t FileSize(const std::string& path) override;
  // MoveFileExA with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH.
  bool Replace(const std::string& from, const std::string& to) override;
  bool Remove(const std::string& path) override;
};

// The system's ANSI code page. Characters it lacks become "?" without the
// system's best-fit guesses (WC_NO_BEST_FIT_CHARS), so a name never turns
// into a different, similar-looking one, and the Windows build matches the
// iconv-based native build character for character.
class Win32AnsiCodec : public AnsiCodec {
 public:
  std::string FromUtf16Unit(std::uint16_t unit) override;
  std::u16string ToUtf16(const std::string& ansi) override;
  std::string FromUtf16(const std::u16string& wide) override;
  std::string Upper(const std::string& ansi) override;
};

class Win32Profile : public Profile {
 public:
  std::string ReadString(const std::string& file, const std::string& section,
                         const std::string& key, const std::string& def) override;
  bool WriteString(const std::string& file, const std::string& section,
                   const std::string& key, const std::string& value) override;
};

class Win32ThreadControl : public ThreadControl {
 public:
  void SetCurrentThreadTimeCritical() override;
};

// The Win32 objects behind a Platform. The window thread's MainThread and the
// host connector are supplied by the application and the host bridge: set
// `mainThread` and `host` before calling Get().
struct Win32Platform {
  Win32SerialDevice serial;
  Win32WakeSignal wake;
  Win32Clock clock;
  Win32FileSystem files;
  Win32AnsiCodec ansi;
  Win32Profile profile;
  Win32ThreadControl threads;
  HostConnector* host = nullptr;
  MainThread* mainThread = nullptr;

  Platform Get();
};

std::unique_ptr<Win32Platform> MakePlatform();

}  // namespace zept::win32
