// The system's words for its error codes (FormatMessage), in one place, and
// what each code means to the core.
#pragma once

#include <cstdint>
#include <string>

#include "platform/SystemError.h"

namespace zept::win32 {

// The system's message for `code`, in the ANSI code page or as UTF-16,
// without the line end it closes with; empty when the system has none.
std::string SystemMessageA(std::uint32_t code);
std::u16string SystemMessageW(std::uint32_t code);

// The cause of a GetLastError code.
ErrorCause CauseOf(std::uint32_t code);
// The cause, the code and its message (without trailing blanks).
SystemError ErrorOf(std::uint32_t code);

}  // namespace zept::win32
