// The system's list of serial ports and the probe on real ports, under the
// rig's mappings (COM5 and COM12 silent lines, COM8 an ordinary file).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "link/Hardware.h"
#include "link/PortProbe.h"
#include "platform/win32/SerialPorts.h"
#include "platform/win32/Win32Platform.h"

namespace zept {
namespace {

TEST(SerialPorts, TheRegistryListsTheMappedPorts) {
  const auto ports = win32::ListedSerialPorts();
  for (const char* name : {"COM5", "COM12", "COM8"})
    EXPECT_NE(std::find(ports.begin(), ports.end(), name), ports.end()) << name;
  // COM10 and above only reach the probe through this list.
  const auto candidates = ProbeCandidates(ports);
  EXPECT_TRUE(std::any_of(candidates.begin(), candidates.end(),
                          [](const ProbeCandidate& c) { return c.name == "COM12" && c.listed; }));
}

TEST(SerialPorts, ErrorTextsFitOneRow) {
  const std::string text = win32::ErrorCodeText(ERROR_ACCESS_DENIED);
  EXPECT_EQ(text.rfind("error 5: ", 0), 0u) << text;
  EXPECT_GT(text.size(), 9u);
  EXPECT_EQ(text.find_first_of("\r\n\t"), std::string::npos) << text;
  EXPECT_EQ(win32::ErrorCodeText(0xFFFFFFF0u), "error 4294967280");
}

TEST(SerialPorts, ProbeOnRealPorts) {
  auto system = win32::MakePlatform();
  ProbeOptions options;
  options.errorText = &win32::ErrorCodeText;
  struct Case {
    const char* port;
    ProbeOutcome outcome;
    const char* text;
  } cases[] = {
      {"COM12", ProbeOutcome::NoAnswer, "no answer"},  // through the device namespace
      {"COM8", ProbeOutcome::Failed, "error 1200: "},
  };
  for (const Case& c : cases) {
    ProbeRow row;
    const DWORD start = GetTickCount();
    ASSERT_TRUE(ProbePort(system->Get(), {c.port, true}, options, row)) << c.port;
    EXPECT_EQ(row.outcome, c.outcome) << c.port;
    EXPECT_EQ(ProbeResultText(row).rfind(c.text, 0), 0u) << ProbeResultText(row);
    EXPECT_LT(GetTickCount() - start, 4000u) << c.port;
    // Closed again: the port opens at once.
    HANDLE h = CreateFileA(DeviceNameForPort(c.port).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (c.outcome == ProbeOutcome::NoAnswer) {
      EXPECT_NE(h, INVALID_HANDLE_VALUE) << c.port << " left open";
    }
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
}

}  // namespace
}  // namespace zept
