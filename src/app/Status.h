// What the window shows of the state.
#pragma once

#include <string>

#include "app/Form.h"

namespace zept {

std::string StatusText(const TZEPT_Form& form);
void ShowState(TZEPT_Form& form);

}  // namespace zept
