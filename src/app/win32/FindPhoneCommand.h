// ZEPT.exe /findphone: the probe of every serial port, its rows written to
// standard output for scripts and consoles.
#pragma once

#include <string>
#include <vector>

#include "platform/Platform.h"

namespace zept::win32 {

// True when the command line asks for /findphone.
bool IsFindPhoneCommand(const char* cmdLine);

// The ports a running ZEPT holds: the one its ZEPT.ini names (the running
// executable's, else this one's), when a ZEPT runs (its mutex or its
// window); none otherwise.
std::vector<std::string> RunningZeptPorts(const Platform& platform);

// What the running ZEPT's window says of its link: the port it uses and
// whether its link to the phone is up there. Empty when no ZEPT answers.
struct ZeptLink {
  std::string port;
  bool connected = false;
};
ZeptLink AskRunningZept();

// The row of the port a running ZEPT is connected on.
constexpr const char* kConnectedRowText = "in use by ZEPT, connected to the phone";

// Probes every port but those of a running ZEPT and writes the rows to
// standard output, if there is one (an inherited handle, else the parent's
// console). Gives the exit code: 0 when a phone was found, 1 otherwise.
int RunFindPhoneCommand(const Platform& platform);

}  // namespace zept::win32
