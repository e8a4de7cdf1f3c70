#include <cstdint>
#include <string>

#include "app/Form.h"
#include "app/Host.h"
#include "app/Status.h"
#include "host/HostBridge.h"

namespace zept {

std::string StatusText(const TZEPT_Form& form) {
  switch (form.FState) {
    case kStateNoLink:
      return form.FResult == kLinkNoPort ? "\xCD\xE5\xF2 \xEF\xEE\xF0\xF2\xE0"   // Нет порта
                                         : "\xCD\xE5\xF2 \xF1\xE2\xFF\xE7\xE8";  // Нет связи
    case kStateReady:
      return "\xD1\xE5\xF2\xFC";  // Сеть
    case kStateDialling:
      return "\xCD\xE0\xE1\xEE\xF0 \xED\xEE\xEC\xE5\xF0\xE0";  // Набор номера
    case kStateConnected:
      return "\xD1\xEE\xE5\xE4\xE8\xED\xE5\xED\xEE";  // Соединено
    case kStateReadingContacts:
      return "\xD7\xF2\xE5\xED\xE8\xE5 \xEA\xEE\xED\xF2\xE0\xEA\xF2\xEE\xE2";  // Чтение контактов
    case kStateRinging:
      return "\xC7\xE2\xEE\xED\xEE\xEA";  // Звонок
    case kStateCallEnded:
      return "\xC7\xE2\xEE\xED\xEE\xEA \xEE\xEA\xEE\xED\xF7\xE5\xED";  // Звонок окончен
    default:
      return "\xCD\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xEE";  // Неизвестно
  }
}

namespace {

// How the window and the host show a state: the label's colour, the tray
// image and, for the call states, the call screen and the caller.
struct StateLook {
  PhoneState state;
  std::uint32_t color;
  int image;
  bool openCallScreen;
  bool showCaller;
};

constexpr StateLook kLooks[] = {
    {kStateNoLink, clBlack, 0, false, false},
    {kStateReady, clGreen, 1, false, false},
    {kStateDialling, clRed, 3, true, true},
    {kStateRinging, clRed, 3, true, true},
    {kStateConnected, clRed, 3, false, true},
    {kStateReadingContacts, clGreen, 4, false, false},
    // The label keeps "call ended" while the host already gets "ready".
    {kStateCallEnded, clRed, 2, false, false},
};

}  // namespace

void ShowState(TZEPT_Form& form) {
  form.lblStatus.Caption = StatusText(form);
  // The host gets one hand-over for this state: the call screen and the
  // caller for the call states, then the update.
  THostUpdate host;
  host.updateHost = true;
  for (const StateLook& look : kLooks) {
    if (look.state != form.FState) continue;
    form.lblStatus.FontColor = look.color;
    form.TrayIcon.ImageIndex = look.image;
    host.openCallScreen = look.openCallScreen;
    host.showCaller = look.showCaller;
    if (form.FState == kStateCallEnded) form.FState = kStateReady;
    break;
  }
  // Any other state: text only; colour and image stay those of the last state.
  PostHostUpdate(form, host);
}

}  // namespace zept
