// The poll cycle of a connected phone: status queries, the host's commands
// and the phone's unasked reports, applied to the thread's fields.
#pragma once

#include <string>

#include "phone/LinkResult.h"

namespace zept {

class TReadThread;

LinkResult PollPhone(TReadThread& thread);
// An unasked line as the poll cycle's first read takes it: rings, the
// caller's number, and the end of the ring window.
void TakeReport(TReadThread& thread, const std::string& line);

}  // namespace zept
