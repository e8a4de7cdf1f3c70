// Uses app in the build, still may not include it.
#include "app/Unit1.h"
