#include "monitor/SilenceWatch.h"

#include <string>

#include "monitor/ReadThread.h"
#include "platform/Deadline.h"

namespace zept {

void TSilenceWatch::QuerySent(std::uint32_t heard) {
  if (heard != FHeard) {
    FHeard = heard;
    FQueries = 0;
  }
  ++FQueries;
}

bool TSilenceWatch::Lost(std::uint32_t heard, std::uint32_t now) const {
  return heard == FHeard && FQueries >= kQueries && TDeadline(heard, kSilenceMs).Expired(now);
}

LinkResult QuietReplyResult(TReadThread& t) {
  const std::uint32_t now = t.platform().clock->Tick();
  if (!t.FSilence.Lost(t.FPort.FHeardTick, now)) return kLinkDone;
  WriteLogInfo(t.FPort, "the phone has sent nothing for " +
                            std::to_string(TicksSince(t.FPort.FHeardTick, now) / 1000) + " s (" +
                            std::to_string(t.FSilence.Queries()) +
                            " status queries unanswered): the link is lost");
  return kLinkReadFailed;
}

}  // namespace zept
