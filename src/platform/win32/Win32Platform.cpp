#include "platform/win32/Win32Platform.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace zept::win32 {

std::uint32_t Win32Clock::Tick() { return GetTickCount(); }

void Win32Clock::Sleep(std::uint32_t ms) { ::Sleep(ms); }

std::string DateTimeText(const SYSTEMTIME& t) {
  char buf[256];
  std::string text;
  if (GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &t, nullptr, buf, sizeof buf) > 0)
    text = buf;
  if (t.wHour != 0 || t.wMinute != 0 || t.wSecond != 0) {
    if (GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &t, nullptr, buf, sizeof buf) > 0) {
      text += ' ';
      text += buf;
    }
  }
  return text;
}

std::string Win32Clock::NowText() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return DateTimeText(t);
}

std::string Win32FileSystem::ExePath() {
  std::vector<char> buf(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) return std::string(buf.data(), n);
    if (buf.size() >= 32768) return std::string();
    buf.resize(buf.size() * 2);
  }
}

bool Win32FileSystem::FileExists(const std::string& path) {
  const DWORD attr = GetFileAttributesA(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

namespace {

// Writes all of `data` to an open file; a short write (a full disk) fails.
bool WriteAll(HANDLE h, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 20));
    DWORD n = 0;
    if (!WriteFile(h, data.data() + done, chunk, &n, nullptr) || n == 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

bool Win32FileSystem::WriteNew(const std::string& path, const std::string& data) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = WriteAll(h, data) && FlushFileBuffers(h) != FALSE;
  return CloseHandle(h) != FALSE && ok;
}

bool Win32FileSystem::Append(const std::string& path, const std::string& data) {
  // Others may read, write, rename or delete the file meanwhile (a log viewer,
  // the user clearing the log).
  HANDLE h = CreateFileA(path.c_str(), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = WriteAll(h, data);
  return CloseHandle(h) != FALSE && ok;
}

std::int64_t Win32FileSystem::FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA info;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return -1;
  return (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

bool Win32FileSystem::Replace(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool Win32FileSystem::Remove(const std::string& path) {
  return DeleteFileA(path.c_str()) != FALSE;
}

std::string Win32AnsiCodec::FromUtf16Unit(std::uint16_t unit) {
  const wchar_t w = static_cast<wchar_t>(unit);
  char buf[8];
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &w, 1, buf, sizeof buf, "?",
                                    nullptr);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("?");
}

std::u16string Win32AnsiCodec::ToUtf16(const std::string& ansi) {
  if (ansi.empty()) return std::u16string();
  const int len = static_cast<int>(ansi.size());
  const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), len, nullptr, 0);
  if (n <= 0) return std::u16string();
  std::vector<wchar_t> buf(static_cast<std::size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), len, buf.data(), n);
  return std::u16string(buf.begin(), buf.end());
}

std::string Win32AnsiCodec::FromUtf16(const std::u16string& wide) {
  if (wide.empty()) return std::string();
  const std::vector<wchar_t> w(wide.begin(), wide.end());
  const int len = static_cast<int>(w.size());
  const int n =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), len, nullptr, 0, "?", nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), len, &out[0], n, "?", nullptr);
  return out;
}

std::string Win32AnsiCodec::Upper(const std::string& ansi) {
  std::string out = ansi;
  if (!out.empty()) CharUpperBuffA(&out[0], static_cast<DWORD>(out.size()));
  return out;
}

std::string Win32Profile::ReadString(const std::string& file, const std::string& section,
                                     const std::string& key, const std::string& def) {
  std::vector<char> buf(2048);
  for (;;) {
    const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), def.c_str(),
                                             buf.data(), static_cast<DWORD>(buf.size()),
                                             file.c_str());
    // A full buffer (size - 1) means the value may have been cut.
    if (n + 1 < buf.size() || buf.size() >= (1u << 20)) return std::string(buf.data(), n);
    buf.resize(buf.size() * 4);
  }
}

bool Win32Profile::WriteString(const std::string& file, const std::string& section,
                               const std::string& key, const std::string& value) {
  return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(),
                                    file.c_str()) != FALSE;
}

void Win32ThreadControl::SetCurrentThreadTimeCritical() {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}

Platform Win32Platform::Get() {
  Platform p;
  p.serial = &serial;
  p.clock = &clock;
  p.files = &files;
  p.ansi = &ansi;
  p.profile = &profile;
  p.host = host;
  p.mainThread = mainThread;
  p.threads = &threads;
  p.wake = &wake;
  return p;
}

std::unique_ptr<Win32Platform> MakePlatform() { return std::make_unique<Win32Platform>(); }

}  // namespace zept::win32
