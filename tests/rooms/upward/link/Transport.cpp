#include "platform/Platform.h"
#include "monitor/ReadThread.h"
