#include "monitor/ReadThread.h"
// The chief header is for the rooms above.
#include "app/Unit1.h"
