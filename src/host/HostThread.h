// The host thread: runs the bridge's operations off the window thread, so a
// slow or hung host holds neither the window nor the monitor.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>

#include "host/HostBridge.h"
#include "platform/Platform.h"

namespace zept {

// One hand-over to the host: the operations to run on one snapshot, in the
// order of the members below.
struct THostUpdate {
  HostSnapshot snapshot;
  bool leaveCallScreen = false;
  bool closeCallScreen = false;
  bool openCallScreen = false;
  bool showCaller = false;
  bool updateHost = false;
};

// Runs one update's operations in order.
void SendUpdate(const THostBridge& bridge, const THostUpdate& update);

class THostThread {
 public:
  // With `threaded` false every update runs at once on the caller's thread
  // (tests that drive the window alone). Otherwise a thread of its own
  // runs them, prepared for connections by the connector (its own COM
  // apartment on Windows). The connector and the code page must outlive
  // a thread that was left in a host call that never returned.
  THostThread(HostConnector* connector, AnsiCodec& ansi, bool threaded);
  // Joins the thread, or leaves it when it is stuck in a host call.
  ~THostThread();
  THostThread(const THostThread&) = delete;
  THostThread& operator=(const THostThread&) = delete;

  // Never waits for the host. While an update is being sent, a newer one
  // replaces the pending one of the same state (its operations are kept);
  // one of another state queues behind the last pending one, so the last
  // update before a change the host must see (ring, call end, no link) is
  // sent. No more than two wait: past that the oldest goes, and the newest
  // state (no link and ready leave the call screen themselves) sets right
  // what it would have shown. The first no-link update after a
  // link also leaves the call screen.
  void Post(THostUpdate update);

  // The last update (shutdown): every pending update is dropped and the one
  // under way makes no further call; then this one, leaving the call screen
  // first. Waits while the host keeps answering: until it is sent, until no
  // host call has returned for `stallMs`, or for `limitMs` in all. Later
  // posts are dropped. False when the host did not take it in time; it is
  // then abandoned.
  bool Finish(THostUpdate update, std::uint32_t stallMs, std::uint32_t limitMs);

 private:
  struct Shared;
  std::shared_ptr<Shared> s_;
  std::thread worker_;
};

}  // namespace zept
