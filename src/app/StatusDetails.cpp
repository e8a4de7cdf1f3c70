#include "app/StatusDetails.h"

#include "app/Form.h"
#include "contacts/CallerId.h"
#include "link/PortProbe.h"
#include "monitor/ReadThread.h"
#include "text/Cp1251.h"

namespace zept {

namespace {

std::u16string Number(long long n) { return Cp1251ToUtf16(std::to_string(n)); }

std::u16string PortCondition(const TZEPT_Form& form, const TextTable& texts) {
  if (!form.FThread) return std::u16string();
  if (form.FSuspend.Held()) return texts(IDS_SUSPEND_HELD);
  switch (form.FPortNote) {
    case kPortNoteOpenFailed: {
      // The port opened but refused its line settings or time-outs.
      if (form.FPortError == 0) return texts(IDS_PORT_SETTINGS_REFUSED);
      switch (form.platform().serial->CauseOf(form.FPortError)) {
        case ErrorCause::NotFound:
          return texts(IDS_PORT_MISSING);
        case ErrorCause::Denied:  // how Windows refuses a port another program holds
          return FormatText(texts(IDS_PORT_BUSY), {Number(form.FPortError)});
        case ErrorCause::Unreachable:
          return texts(IDS_PHONE_OUT_OF_REACH);
        default:
          return FormatText(texts(IDS_PORT_OPEN_FAILED), {Number(form.FPortError)});
      }
    }
    case kPortNoteNoAnswer:
      // An incoming Bluetooth port waits for the phone to call: it never answers.
      if (IsBluetoothIncomingPort(form.platform(), form.FPortName))
        return texts(IDS_PORT_INCOMING);
      return texts(IDS_PHONE_SILENT);
    default:
      return std::u16string();
  }
}

bool InCall(PhoneState state) {
  return state == kStateDialling || state == kStateConnected || state == kStateRinging;
}

}  // namespace

StatusDetails DescribeStatus(const TZEPT_Form& form, const TextTable& texts) {
  StatusDetails d;
  const std::u16string port = Cp1251ToUtf16(form.FPortName);
  d.condition = PortCondition(form, texts);
  d.port = d.condition.empty() ? port
                               : FormatText(texts(IDS_PORT_CONDITION), {port, d.condition});
  if (form.FState == kStateNoLink) return d;
  if (InCall(form.FState) && !form.FNumber.empty()) {
    const std::string name = FindNameIn(form.FPhonebook, NumberTail(form.FNumber));
    d.caller = name.empty() ? Cp1251ToUtf16(form.FNumber) : form.platform().ansi->ToUtf16(name);
  }
  // Both start at 0, and a phone that answers reports a charge or a signal:
  // 0 and 0 are "not told yet", not figures to show.
  if (form.FBattery != 0 || form.FSignal != 0) {
    d.levels = FormatText(texts(IDS_LEVELS), {Number(form.FBattery), Number(form.FSignal)});
  }
  return d;
}

}  // namespace zept
