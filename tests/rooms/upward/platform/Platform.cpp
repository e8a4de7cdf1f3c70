#include <windows.h>
#include "platform/Platform.h"
