// zept-phonesim: the phone model (or a replayed log) on a pseudo-terminal.
#pragma once

#include <string>

namespace zept::phonesim {

struct ServerOptions {
  unsigned baud = 115200;  // 0: unpaced
  std::string link;        // symlink to the pty, kept up to date
  std::string scenario;
  std::string replay;      // a hardware.log to answer from
  std::string transcript;
  std::string control;     // Unix socket for live events
  bool stdinEvents = true;
};

// Runs until "quit", SIGINT or SIGTERM. Returns the process exit code.
int RunServer(const ServerOptions& options);

}  // namespace zept::phonesim
