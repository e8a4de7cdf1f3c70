#include "platform/win32/Win32Error.h"

#include <windows.h>

namespace zept::win32 {

namespace {

// FormatMessageA or FormatMessageW into a buffer the system allocates.
template <typename Char, typename Format>
std::basic_string<Char> Message(std::uint32_t code, Format format) {
  Char* buf = nullptr;
  const DWORD n = format(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<Char*>(&buf), 0, nullptr);
  std::basic_string<Char> text;
  if (n && buf) text.assign(buf, n);
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == Char('\n') || text.back() == Char('\r')))
    text.pop_back();
  return text;
}

}  // namespace

std::string SystemMessageA(std::uint32_t code) { return Message<char>(code, &FormatMessageA); }

std::u16string SystemMessageW(std::uint32_t code) {
  const std::wstring w = Message<wchar_t>(code, &FormatMessageW);
  return std::u16string(w.begin(), w.end());
}

ErrorCause CauseOf(std::uint32_t code) {
  switch (code) {
    case ERROR_SUCCESS:
      return ErrorCause::None;
    case ERROR_FILE_NOT_FOUND:
      return ErrorCause::NotFound;
    case ERROR_PATH_NOT_FOUND:
      return ErrorCause::NoPath;
    case ERROR_ACCESS_DENIED:
      return ErrorCause::Denied;
    case ERROR_SHARING_VIOLATION:
      return ErrorCause::Busy;
    // A Bluetooth port's open that timed out, or found no device.
    case ERROR_SEM_TIMEOUT:
    case ERROR_DEVICE_NOT_CONNECTED:
      return ErrorCause::Unreachable;
    // What a port's settings calls give once its adapter or link has gone.
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_READY:
      return ErrorCause::Gone;
    case ERROR_BAD_DEVICE:
      return ErrorCause::NotSerial;
    default:
      return ErrorCause::Other;
  }
}

SystemError ErrorOf(std::uint32_t code) {
  SystemError e;
  e.cause = CauseOf(code);
  e.code = code;
  e.text = SystemMessageA(code);
  while (!e.text.empty() && (e.text.back() == '\n' || e.text.back() == '\r' || e.text.back() == ' '))
    e.text.pop_back();
  return e;
}

}  // namespace zept::win32
