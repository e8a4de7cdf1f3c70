// Everything ZEPT sends to the host's automation object.
#pragma once

namespace zept {

class TZEPT_Form;

void UpdateHost(TZEPT_Form& form);
void ShowCaller(TZEPT_Form& form);
void OpenCallScreen(TZEPT_Form& form);
void CloseCallScreen(TZEPT_Form& form);
void Button1Click(TZEPT_Form& form);
void Button2Click(TZEPT_Form& form);

}  // namespace zept
