#include "platform/Platform.h"
#include "monitor/ReadThread.h"
#include "link/Hardware.h"
