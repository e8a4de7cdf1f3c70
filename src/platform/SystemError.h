// What a failed system call means to the core, beside the system's own code
// and message: the core decides on the cause, and shows and logs the code
// and text as the system gave them.
#pragma once

#include <cstdint>
#include <string>

namespace zept {

enum class ErrorCause {
  None,         // no error
  NotFound,     // no device of that name
  NoPath,       // the name leads nowhere a device could be
  Denied,       // access refused: on Windows, also a port another program holds
  Busy,         // held by another without sharing
  Unreachable,  // the port is there, its (Bluetooth) device out of reach or off
  Gone,         // it was there and is not any more (a port whose adapter left)
  NotSerial,    // something that is no serial device, a file or a pipe
  Other,
};

struct SystemError {
  ErrorCause cause = ErrorCause::None;
  std::uint32_t code = 0;  // the system's own number
  std::string text;        // the system's message, without its line end; may be empty
};

}  // namespace zept
