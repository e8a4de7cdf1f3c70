// The serial ports the system knows of, and its texts for error codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zept::win32 {

// Port names under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM (the value data, e.g.
// "COM10"), in the order the registry gives them.
std::vector<std::string> ListedSerialPorts();

// "error <code>: <the system's message>", in the system's ANSI code page.
std::string ErrorCodeText(std::uint32_t code);
// The system's message for `code` alone; "error <code>" when it has none.
std::string ErrorMessage(std::uint32_t code);

}  // namespace zept::win32
