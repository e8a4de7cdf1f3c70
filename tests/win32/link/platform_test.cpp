// The Win32 seams other than the serial port, under Wine with code page 1251.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "log/Log.h"
#include "platform/win32/Win32Error.h"
#include "platform/win32/Win32Platform.h"

namespace zept {
namespace {

TEST(Win32Codec, CodePage1251WithoutBestFit) {
  win32::Win32AnsiCodec c;
  ASSERT_EQ(GetACP(), 1251u) << "the rig runs Wine with a Russian locale";
  EXPECT_EQ(c.FromUtf16Unit(0x0416), "\xC6");  // Ж
  EXPECT_EQ(c.FromUtf16Unit(0x0451), "\xB8");  // ё
  EXPECT_EQ(c.FromUtf16Unit(u'A'), "A");
  EXPECT_EQ(c.FromUtf16Unit(0x4E2D), "?");
  EXPECT_EQ(c.FromUtf16Unit(0xD800), "?");     // half of a surrogate pair
  // Every unit gives "?" or the one byte that converts back to that unit:
  // no similar-looking stand-ins (best fit would turn U+0100 into "A").
  int mapped = 0;
  for (unsigned u = 1; u < 0x10000; ++u) {
    const std::string a = c.FromUtf16Unit(static_cast<std::uint16_t>(u));
    if (a == "?" && u != '?') continue;
    ASSERT_EQ(a.size(), 1u) << u;
    ASSERT_EQ(c.ToUtf16(a), std::u16string(1, static_cast<char16_t>(u))) << u;
    ++mapped;
  }
  EXPECT_GE(mapped, 250);

  const std::string ansi = "\xCF\xF0\xE8\xE2\xE5\xF2 1";  // Привет 1
  EXPECT_EQ(c.FromUtf16(c.ToUtf16(ansi)), ansi);
  EXPECT_EQ(c.FromUtf16(u"\u0100\u0416"), "?\xC6");
  EXPECT_EQ(c.Upper("\xE0\xFF\xB8 abc"), "\xC0\xDF\xA8 ABC");  // а я ё -> А Я Ё
}

// One message in both forms, without its line end, for the log, the probe's
// rows and the error box alike.
TEST(Win32Errors, TheSystemsMessageInBothForms) {
  win32::Win32AnsiCodec c;
  for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SEM_TIMEOUT}) {
    SCOPED_TRACE(code);
    const std::string a = win32::SystemMessageA(code);
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a.back(), '\n');
    EXPECT_NE(a.back(), '\r');
    EXPECT_EQ(c.FromUtf16(win32::SystemMessageW(code)), a);
    const SystemError e = win32::ErrorOf(code);
    EXPECT_EQ(e.code, code);
    // The same message, less blanks at its end.
    ASSERT_FALSE(e.text.empty());
    EXPECT_EQ(a.compare(0, e.text.size(), e.text), 0) << e.text;
    EXPECT_EQ(a.find_first_not_of(" \r\n", e.text.size()), std::string::npos) << a;
    EXPECT_NE(e.text.back(), ' ');
  }
  EXPECT_EQ(win32::SystemMessageA(0xFFFFFFF0u), "");
  EXPECT_EQ(win32::SystemMessageW(0xFFFFFFF0u), u"");
  const SystemError unknown = win32::ErrorOf(0xFFFFFFF0u);
  EXPECT_EQ(unknown.cause, ErrorCause::Other);
  EXPECT_EQ(unknown.text, "");
  EXPECT_EQ(win32::ErrorOf(ERROR_SUCCESS).cause, ErrorCause::None);
  EXPECT_EQ(win32::ErrorOf(ERROR_SEM_TIMEOUT).cause, ErrorCause::Unreachable);
}

TEST(Win32Files, ExePathAndFileExists) {
  win32::Win32FileSystem fs;
  const std::string exe = fs.ExePath();
  ASSERT_GT(exe.size(), 4u);
  EXPECT_EQ(exe.substr(exe.size() - 4), ".exe");
  EXPECT_TRUE(fs.FileExists(exe));
  EXPECT_FALSE(fs.FileExists(ExtractFileDir(exe)));  // a folder is no file
  EXPECT_FALSE(fs.FileExists(ExtractFileDir(exe) + "\\no-such-file.jpg"));
}

std::string ReadAll(const std::string& path) {
  std::string out;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  CloseHandle(h);
  return out;
}

TEST(Win32Files, WholeFileReplacedAndLogAppended) {
  win32::Win32FileSystem fs;
  const std::string dir = ExtractFileDir(fs.ExePath());
  const std::string path = dir + "\\whole-file.txt";
  DeleteFileA(path.c_str());
  EXPECT_EQ(fs.FileSize(path), -1);
  ASSERT_TRUE(WriteFileWhole(fs, path, "first\r\n"));
  ASSERT_TRUE(WriteFileWhole(fs, path, "second, longer\r\n"));  // over an existing file
  EXPECT_EQ(ReadAll(path), "second, longer\r\n");
  EXPECT_FALSE(fs.FileExists(path + ".tmp"));
  ASSERT_TRUE(fs.Append(path, "more"));
  EXPECT_EQ(fs.FileSize(path), 20);
  EXPECT_EQ(fs.FileSize(dir), -1);  // a folder is no file
  const std::string moved = dir + "\\whole-file.txt.1";
  ASSERT_TRUE(WriteFileWhole(fs, moved, "older"));
  ASSERT_TRUE(fs.Replace(path, moved));  // replaces the older one
  EXPECT_EQ(ReadAll(moved), "second, longer\r\nmore");
  EXPECT_FALSE(fs.FileExists(path));
  EXPECT_TRUE(fs.Remove(moved));
  EXPECT_FALSE(fs.Remove(moved));
  EXPECT_FALSE(WriteFileWhole(fs, dir + "\\no-such-folder\\x.txt", "x"));
}

// A log viewer that holds hardware.log.1 open without delete sharing: the
// move past the limit fails, and the log starts anew all the same.
TEST(Win32Files, LogBoundedWhileItsOlderHalfIsHeld) {
  win32::Win32FileSystem fs;
  win32::Win32Clock clock;
  const std::string path = ExtractFileDir(fs.ExePath()) + "\\held-log.txt";
  ASSERT_TRUE(fs.WriteNew(path + ".1", "older"));
  ASSERT_TRUE(fs.WriteNew(path, std::string(Tlog::kSizeLimit - 4, 'a')));
  HANDLE held = CreateFileA((path + ".1").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(fs.Replace(path, path + ".1")) << "Wine let the held file be replaced";
  Tlog log(clock, fs);
  log.SetFileName(path);
  for (int i = 0; i < 3; ++i) log.Write("AT-out AT+CPAS;+CLCC");
  const std::int64_t size = fs.FileSize(path);
  EXPECT_GT(size, 0);
  EXPECT_LT(size, 1024);
  CloseHandle(held);
  EXPECT_EQ(ReadAll(path + ".1"), "older");
  DeleteFileA(path.c_str());
  DeleteFileA((path + ".1").c_str());
}

// full-disk\phonebook.txt.tmp is a link to the system's always-full device,
// put there by the test's set-up: the temporary file fills the disk at once.
TEST(Win32Files, FullDiskLeavesTheOldFile) {
  win32::Win32FileSystem fs;
  const std::string dir = ExtractFileDir(fs.ExePath()) + "\\full-disk";
  const std::string path = dir + "\\phonebook.txt";
  const std::string old = "0\r\nLST89990000002||Office\r\n";
  {
    // The old file, written directly: the link is the temporary file's name.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    WriteFile(h, old.data(), static_cast<DWORD>(old.size()), &n, nullptr);
    CloseHandle(h);
  }
  std::string big = "0\r\n";
  while (big.size() < 64 * 1024) big += "LST+79991000000||Contact\r\n";
  SetLastError(0);
  EXPECT_FALSE(fs.WriteNew(path + ".tmp", big));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL))
      << "the CTest set-up makes the full-disk link";
  EXPECT_FALSE(WriteFileWhole(fs, path, big));
  EXPECT_EQ(ReadAll(path), old);
  // (Wine deletes no device, so the link itself stays: the native tests show
  // that a temporary file on a full disk is removed.)
  DeleteFileA(path.c_str());
}

TEST(Win32Profile, WriteReadAndDefaults) {
  win32::Win32FileSystem fs;
  const std::string ini = ExtractFileDir(fs.ExePath()) + "\\platform-test.ini";
  DeleteFileA(ini.c_str());
  win32::Win32Profile p;
  EXPECT_EQ(p.ReadString(ini, "Main", "COM", "COM1"), "COM1");
  ASSERT_TRUE(p.WriteString(ini, "Main", "COM", "COM12"));
  const std::string longValue(5000, 'x');  // beyond the first read buffer
  ASSERT_TRUE(p.WriteString(ini, "Main", "pics_path", longValue));
  EXPECT_EQ(p.ReadString(ini, "Main", "COM", "COM1"), "COM12");
  EXPECT_EQ(p.ReadString(ini, "main", "com", ""), "COM12");
  EXPECT_EQ(p.ReadString(ini, "Main", "pics_path", ""), longValue);
  EXPECT_EQ(p.ReadString(ini, "Other", "COM", "d"), "d");
  DeleteFileA(ini.c_str());
}

}  // namespace
}  // namespace zept
