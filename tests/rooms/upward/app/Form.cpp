#include "monitor/ReadThread.h"
