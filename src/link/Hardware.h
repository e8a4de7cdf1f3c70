// The phone link as one header, for users outside link/: the serial port
// (ComPort.h) and the AT command transport (Transport.h).
#pragma once

#include "link/ComPort.h"
#include "link/Transport.h"
