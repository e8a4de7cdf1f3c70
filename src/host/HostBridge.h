// Everything ZEPT sends to the host's automation object.
#pragma once

#include <cstdint>
#include <string>

namespace zept {

class TZEPT_Form;
class HostObject;

// The host as ZEPT knows it.
constexpr const char* kHostCaption = "Carvelo";
constexpr const char* kHostProgId = "Drivora.SDK";
// Upper-cased name of the call skin, compared with GetInfo "DVSCREEN".
constexpr const char* kCallSkinUpper = "FONECALL.SKIN";
// What Button1Click puts into FNumber.
constexpr const char* kTestNumber = "9161234567";

// One late-bound call with one text argument; false on any failure. The
// result text is stored in *result when it is wanted.
bool CallHost(HostObject& host, const std::string& method, const std::string& arg,
              std::string* result = nullptr);

void UpdateHost(TZEPT_Form& form);
void ShowCaller(TZEPT_Form& form);
void OpenCallScreen(TZEPT_Form& form);
void CloseCallScreen(TZEPT_Form& form);
void Button1Click(TZEPT_Form& form);
void Button2Click(TZEPT_Form& form);

}  // namespace zept
