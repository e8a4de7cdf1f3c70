#include "link/Hardware.h"
// Found beside the file, past the rooms' include paths.
#include "../app/Unit1.h"
