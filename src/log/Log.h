// Appends time-stamped records to the diagnostic log.
#pragma once

#include <fstream>
#include <string>

#include "platform/Platform.h"

namespace zept {

class Tlog {
 public:
  explicit Tlog(Clock& clock) : FClock(clock) {}
  void SetFileName(const std::string& path) { FFileName = path; }
  // One record: stamp, space, message, line end. Never reports a failure.
  void Write(const std::string& message);

 private:
  std::string FFileName;
  std::ofstream FStream;
  Clock& FClock;
};

}  // namespace zept
