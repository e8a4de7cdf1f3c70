#include "link/Hardware.h"
