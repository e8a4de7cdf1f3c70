// What sits at the far end of a simulated serial line. Times are virtual
// milliseconds, so a peer can be driven by a test clock or by a real one.
#pragma once

#include <cstdint>
#include <string>

namespace zept {

class SerialPeer {
 public:
  virtual ~SerialPeer() = default;
  // Bytes written to the line at time `now`.
  virtual void FromHost(const std::string& bytes, std::uint64_t now) = 0;
  // The next byte the peer sends no later than `deadline`: sets `byte` and
  // the time `at` it is on the line and consumes it. False when the line
  // stays silent until the deadline.
  virtual bool NextByte(std::uint64_t now, std::uint64_t deadline, unsigned char& byte,
                        std::uint64_t& at) = 0;
  // False while the link is down: the device is gone, reads and writes fail,
  // and an open finds no such port.
  virtual bool LinkUp(std::uint64_t /*now*/) { return true; }
};

}  // namespace zept
