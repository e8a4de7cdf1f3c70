// Whatever the phone sends, a poll cycle and the line parsers neither
// crash nor leave the cycle's contract: the result is one of its three
// values, and a command is consumed by the first quiet cycle.
//
// Input: byte 0 the starting phone state; byte 1 the pending command (low
// bits), whether the bytes come unasked (0x40) and the ring flag (0x80);
// the rest is what the phone sends.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Fakes.h"
#include "monitor/PollPhone.h"
#include "monitor/ReadThread.h"
#include "monitor/StatusReplies.h"
#include "text/DialNumber.h"

using namespace zept;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  TCall call;
  ParseCallLine(call, bytes);
  const TStatusLine status = ParseStatusLine(bytes);
  if (status.callNumbered && !status.callRead) __builtin_trap();
  const TReport report = ParseReport(bytes);
  if (report.kind != TReportKind::Caller && !report.number.empty()) __builtin_trap();
  // With UCS2 a caller's number is the field as read without it, or that
  // field decoded: a quarter as long, of dial characters only.
  const TReport wide = ParseReport(bytes, true);
  if (wide.kind != report.kind) __builtin_trap();
  if (wide.number != report.number) {
    if (wide.number.size() * 4 != report.number.size()) __builtin_trap();
    for (char c : wide.number)
      if (!IsDialCharacter(c)) __builtin_trap();
  }

  fakes::FakePlatform fp;
  fakes::ScriptedPeer peer;
  fp.serial.SetPeer(&peer);
  TReadThread t(fp.Get(), true, [](TReadThread&) { return true; });
  if (!t.FPort.Open(false, false, "COM1")) __builtin_trap();
  t.FState = data[0];
  t.FCommand = data[1] % 5;
  t.FRingSeen = (data[1] & 0x80) != 0;
  t.FAnswerCmd = "ATA";
  t.FHangupCmd = "ATH";
  t.FDialCmd = "ATD";
  t.FOrderNumber = "112";
  const bool unasked = (data[1] & 0x40) != 0;
  if (unasked) {
    peer.Send(bytes);
  } else {
    peer.onCommand = [bytes](const std::string&, fakes::ScriptedPeer& p) { p.Send(bytes, 5); };
  }
  for (int i = 0; i < 4; ++i) {
    const std::int32_t r = PollPhone(t);
    if (r != kLinkDone && r != kLinkReadFailed && r != kLinkSendFailed) __builtin_trap();
    // Nothing was on the line before the first cycle: it was quiet.
    if (!unasked && t.FCommand != 0) __builtin_trap();
  }
  return 0;
}
