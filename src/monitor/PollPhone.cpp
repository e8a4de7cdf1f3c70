#include <cstdint>
#include <string>

#include "monitor/PollPhone.h"
#include "monitor/ReadThread.h"
#include "monitor/StatusReplies.h"
#include "phone/HostCommand.h"
#include "phone/LinkResult.h"
#include "phone/PhoneState.h"
#include "phone/ReadResult.h"
#include "platform/Deadline.h"
#include "text/Strings.h"

namespace zept {
namespace {

const char kLongQuery[] = "AT+CPAS;+CLCC;+CBC;+CSQ";
const char kShortQuery[] = "AT+CPAS;+CLCC";

// +CPAS activity codes that are not taken over as the state of their number.
constexpr std::int32_t kActivityReady = 0;
constexpr std::int32_t kActivityUnavailable = 1;

// +CLCC <stat> codes.
constexpr std::uint8_t kCallDialling = 2;
constexpr std::uint8_t kCallAlerting = 3;
constexpr std::uint8_t kCallIncoming = 4;

PhoneState StateForActivity(std::int32_t activity, PhoneState current, bool ringSeen) {
  if (activity == kActivityReady) return ringSeen ? current : kStateReady;
  if (activity == kActivityUnavailable) return kStateDialling;
  // Any other code stands for the state of the same number.
  return static_cast<PhoneState>(activity);
}

PhoneState StateForCall(std::uint8_t stat) {
  if (stat == kCallDialling) return kStateDialling;
  if (stat == kCallAlerting || stat == kCallIncoming) return kStateRinging;
  return kStateConnected;
}

// One line of a status reply, as ParseStatusLine read it, applied.
void ApplyStatusLine(TReadThread& t, const TStatusLine& s) {
  switch (s.kind) {
    case TStatusKind::Activity:
      t.FActivity = s.value;
      t.FState = StateForActivity(t.FActivity, t.FState, t.FRingSeen);
      break;
    case TStatusKind::Call:
      t.FCall = s.call;
      if (s.callRead) {
        // +CLCC: 1,1,4,0,0 tells no number: the caller's from +CLIP stays.
        if (s.callNumbered) t.FNumber = t.FCall.number;
        t.FState = StateForCall(t.FCall.stat);
      }
      break;
    case TStatusKind::Signal:
      t.FSignal = s.value;
      break;
    case TStatusKind::Battery:
      t.FBattery = s.value;
      break;
    case TStatusKind::None:
      break;
  }
}

// How long a ring report holds the ringing state (TakeReport).
constexpr std::uint32_t kRingWindowMs = 5000;

LinkResult CarryOutCommand(TReadThread& t);

}  // namespace

// Unasked lines: rings, caller number, and the end of the ring window.
void TakeReport(TReadThread& t, const std::string& line) {
  const TReport report = ParseReport(line);
  if (report.kind == TReportKind::Ring) {
    t.FRingSeen = true;
    t.FRingTick = t.platform().clock->Tick();
    t.FState = kStateRinging;
  } else if (report.kind == TReportKind::Caller && t.FRingSeen) {
    t.FState = kStateRinging;
    t.FNumber = report.number;
    t.FCallerReported = true;
  }
  // The ring holds 5000 ms from the last ring report, its last ms included.
  if (t.FRingSeen && TicksSince(t.FRingTick, t.platform().clock->Tick()) > kRingWindowMs) {
    t.FRingTick = 0;
    t.FRingSeen = false;
  }
}

namespace {

// A command that did not go out whole changes nothing and fails the step.
LinkResult CarryOutCommand(TReadThread& t) {
  std::string reply;
  TExchangeEnd end = TExchangeEnd::Ok;
  switch (t.FCommand) {
    case kCommandAnswer:
      if (t.FState == kStateRinging) end = Exchange(t.FPort, t.FAnswerCmd, reply);
      break;
    case kCommandHangup:
      end = Exchange(t.FPort, t.FHangupCmd, reply);
      break;
    case kCommandDial:
      end = Exchange(t.FPort, t.FDialCmd + t.FOrderNumber + ";", reply);
      if (end != TExchangeEnd::SendFailed) t.FState = kStateDialling;
      break;
    default:
      break;
  }
  t.FCommand = kCommandNone;
  t.FOrderNumber.clear();
  return end == TExchangeEnd::SendFailed ? kLinkSendFailed : kLinkDone;
}

}  // namespace

LinkResult PollPhone(TReadThread& t) {
  WakeSignal* wake = t.platform().wake;
  // A command the thread holds already goes out without the quiet wait, yet
  // after a line already on its way.
  if (wake && t.FCommand != kCommandNone) wake->Set();
  std::string first;
  int got = wake ? ReadLineOrWake(t.FPort, first, *wake) : ReadLine(t.FPort, first);
  if (got == kReadError) return kLinkReadFailed;
  if (got == kReadWoken) {
    // The window took a command (or a port): fetched now and sent at once,
    // in place of the rest of the quiet read.
    wake->Take();
    if (!t.SyncState() || t.FReopen) return kLinkDone;
    got = kReadSilence;
  }

  if (got == kReadSilence) {
    if (t.FCommand != kCommandNone) return CarryOutCommand(t);
    ++t.FPollCounter;
    const char* query = kShortQuery;
    if (t.FPollCounter == 1) {
      query = kLongQuery;
    } else if (t.FPollCounter > 10) {
      t.FPollCounter = 0;
    }
    if (!SendLine(t.FPort, query)) return kLinkSendFailed;
    // Nothing goes out in demo mode, so its silence means nothing.
    if (!t.FPort.FDemo) t.FSilence.QuerySent(t.FPort.FHeardTick);

    std::string reply;
    for (;;) {
      const int r = ReadLine(t.FPort, reply);
      if (r == kReadSilence) return QuietReplyResult(t);
      if (r == kReadError) return kLinkReadFailed;
      // Bytes without line ends end the reply as silence does.
      if (t.FPort.FLineCut) return kLinkDone;
      ApplyStatusLine(t, ParseStatusLine(reply));
      if (FinalLine(kPollFinals, reply)) break;
    }
  }

  TakeReport(t, first);
  return kLinkDone;
}

}  // namespace zept
