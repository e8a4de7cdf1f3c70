// TThread::Synchronize for the window thread: a worker's call is queued, the
// window is woken with a posted message and runs it between messages while
// the worker waits. A wake-up the system refuses (a full message queue) is
// posted again; the window's timer also runs what is queued.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/Platform.h"

namespace zept::win32 {

class Win32MainThread : public MainThread {
 public:
  // Posts the wake-up; false when the system refused it.
  using Post = std::function<bool(HWND window, UINT message)>;
  // How long a worker whose wake-up was refused waits before it posts again.
  static constexpr DWORD kRepostMs = 50;

  // The constructing thread is the main thread. `post` stands in for
  // PostMessageA (tests).
  explicit Win32MainThread(Post post = nullptr);

  // Calls queued before the window exists wait for it.
  void Attach(HWND window, UINT wakeMessage);

  // Worker side. On the main thread itself the function runs at once.
  bool Synchronize(const std::function<void()>& fn) override;

  // Main-thread side: runs the queued calls, in order. An exception from a
  // call still releases its worker, then propagates to the window's handler.
  void RunPending();

  // No call runs after this: waiting workers and later callers get false.
  void Close();
  bool Closed() const;

 private:
  struct Request {
    const std::function<void()>* fn;
    bool done = false;
    bool ran = false;
  };

  bool Wake();  // with m_ held

  DWORD mainThreadId_;
  Post post_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<Request*> queue_;
  HWND window_ = nullptr;
  UINT wakeMessage_ = 0;
  bool closed_ = false;
};

}  // namespace zept::win32
