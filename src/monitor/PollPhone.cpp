#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "monitor/CallList.h"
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

PhoneState StateForActivity(std::int32_t activity, PhoneState current, bool ringSeen) {
  if (activity == kActivityReady) return ringSeen ? current : kStateReady;
  if (activity == kActivityUnavailable) return kStateDialling;
  // Any other code stands for the state of the same number.
  return static_cast<PhoneState>(activity);
}

// A waiting call shows as ringing: it is the call the driver has to decide on.
PhoneState StateForCall(std::uint8_t stat) {
  if (stat == kCallDialling) return kStateDialling;
  if (stat == kCallAlerting || stat == kCallIncoming || stat == kCallWaiting)
    return kStateRinging;
  return kStateConnected;
}

// The calls of one status reply so far, and which of them told a number.
struct TReplyCalls {
  TCallList calls;
  std::vector<bool> numbered;
};

// One line of a status reply, as ParseStatusLine read it, applied. Each
// +CLCC line joins the list; the call shown is chosen again from all so far.
void ApplyStatusLine(TReadThread& t, const TStatusLine& s, TReplyCalls& listed) {
  switch (s.kind) {
    case TStatusKind::Activity:
      t.FActivity = s.value;
      t.FState = StateForActivity(t.FActivity, t.FState, t.FRingSeen);
      break;
    case TStatusKind::Call:
      if (!s.callRead) {
        t.FCall = s.call;
        break;
      }
      listed.calls.push_back(s.call);
      listed.numbered.push_back(s.callNumbered);
      {
        const TCall* shown = ShownCall(listed.calls);
        const std::size_t i = static_cast<std::size_t>(shown - listed.calls.data());
        t.FCall = *shown;
        // +CLCC: 1,1,4,0,0 tells no number: the caller's from +CLIP stays.
        if (listed.numbered[i]) t.FNumber = shown->number;
        t.FState = StateForCall(shown->stat);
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

// A reply that ended on its final line lists every call there is. Once the
// ringing call has been listed, a reply that lists none ends the ring now:
// the caller gave up, and the 5000 ms hold would keep a call screen for
// nobody.
void TakeCallList(TReadThread& t, TReplyCalls& listed, bool ok) {
  const bool ringing = HasCall(listed.calls, kCallIncoming) || HasCall(listed.calls, kCallWaiting);
  t.FCalls = std::move(listed.calls);
  if (!t.FRingSeen || !ok) return;
  if (ringing) {
    t.FRingListed = true;
  } else if (t.FCalls.empty() && t.FRingListed) {
    t.FRingSeen = false;
    t.FRingTick = 0;
    t.FRingListed = false;
    t.FState = StateForActivity(t.FActivity, t.FState, false);
  }
}

}  // namespace

// Unasked lines: rings, caller number, and the end of the ring window.
void TakeReport(TReadThread& t, const std::string& line) {
  const TReport report = ParseReport(line, t.FPort.FUcs2);
  if (report.kind == TReportKind::Ring) {
    if (!t.FRingSeen) t.FRingListed = false;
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
    t.FRingListed = false;
  }
}

namespace {

// With two calls (or a held one) ANSWER and CANCEL act through +CHLD. A
// phone that refuses it gets the configured command at once.
TExchangeEnd HoldOr(TReadThread& t, const std::string& hold, bool& refused) {
  refused = false;
  if (hold.empty()) return TExchangeEnd::Ok;
  std::string reply;
  const TExchangeEnd end = Exchange(t.FPort, hold, reply);
  if (end == TExchangeEnd::ErrorLine) {
    WriteLogInfo(t.FPort, hold + " refused: the configured command instead");
    refused = true;
  }
  return end;
}

// One AT+VTS per tone, each after the last one's final answer; the rest
// is dropped at the first that fails.
TExchangeEnd SendTones(TReadThread& t) {
  if (!HasCall(t.FCalls, kCallActive)) return TExchangeEnd::Ok;
  std::string reply;
  for (std::size_t i = 0; i < t.FOrderNumber.size(); ++i) {
    const TExchangeEnd end = Exchange(t.FPort, "AT+VTS=" + t.FOrderNumber.substr(i, 1), reply);
    if (end == TExchangeEnd::Ok) continue;
    if (end != TExchangeEnd::SendFailed)
      WriteLogInfo(t.FPort, "tone " + t.FOrderNumber.substr(i, 1) + " refused: " +
                                std::to_string(t.FOrderNumber.size() - i - 1) + " more not sent");
    return end;
  }
  return TExchangeEnd::Ok;
}

// A command that did not go out whole changes nothing and fails the step.
LinkResult CarryOutCommand(TReadThread& t) {
  std::string reply;
  TExchangeEnd end = TExchangeEnd::Ok;
  bool refused = false;
  switch (t.FCommand) {
    case kCommandAnswer: {
      const std::string hold = HoldCommand(t.FCalls, kCommandAnswer);
      end = HoldOr(t, hold, refused);
      if ((hold.empty() || refused) && t.FState == kStateRinging)
        end = Exchange(t.FPort, t.FAnswerCmd, reply);
      break;
    }
    case kCommandHangup: {
      const std::string hold = HoldCommand(t.FCalls, kCommandHangup);
      end = HoldOr(t, hold, refused);
      if (hold.empty() || refused) end = Exchange(t.FPort, t.FHangupCmd, reply);
      break;
    }
    case kCommandTones:
      end = SendTones(t);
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

    TReplyCalls listed;
    const TReplyEnd end =
        ReadReply(t.FPort, kPollFinals, kPollWait,
                  [&](const std::string& line, std::optional<TExchangeEnd> final) {
                    ApplyStatusLine(t, ParseStatusLine(line, t.FPort.FUcs2), listed);
                    if (final) TakeCallList(t, listed, *final == TExchangeEnd::Ok);
                  });
    if (end.end == TExchangeEnd::ReadError) return kLinkReadFailed;
    // Bytes without line ends end the reply as silence does.
    if (end.cut) return kLinkDone;
    if (end.end == TExchangeEnd::Silence) return QuietReplyResult(t);
  }

  TakeReport(t, first);
  return kLinkDone;
}

}  // namespace zept
