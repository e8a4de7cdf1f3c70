// A main window and its monitor thread on one platform, linked as the
// program links them, nothing running: the test turns the thread itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/Unit1.h"
#include "monitor/ReadThread.h"

namespace zept::testing {

class WindowThread {
 public:
  // The window on `platform`, and a thread created suspended that runs
  // `contacts` as its contacts phase.
  void Build(const Platform& platform, TReadThread::ContactsPhase contacts = nullptr) {
    form = std::make_unique<TZEPT_Form>(platform, false);
    t = std::make_unique<TReadThread>(platform, true, std::move(contacts));
    ConnectThread(*t, *form);
  }
  // The thread goes first: it reports to the window.
  void Drop() {
    t.reset();
    form.reset();
  }

  // Turns until `done` holds; false once a turn fails or after `limit`
  // turns. With showEachTurn the window shows its state after each turn, as
  // its timer does.
  bool TurnUntil(const std::function<bool()>& done, int limit = 400) {
    for (int i = 0; i < limit; ++i) {
      if (!t->Turn()) return false;
      if (showEachTurn) form->ShowNow();
      if (done()) return true;
    }
    return false;
  }

  // A command from the host, as its WM_COPYDATA brings it.
  void Host(const std::string& text) {
    form->WMCopyData(text.data(), static_cast<std::uint32_t>(text.size()), [] {});
  }

  std::unique_ptr<TZEPT_Form> form;
  std::unique_ptr<TReadThread> t;
  bool showEachTurn = false;
};

// The same as a test's fixture: the thread and the window go at TearDown,
// while the fixture's platform still stands.
class WindowThreadTest : public ::testing::Test, public WindowThread {
 protected:
  void TearDown() override { Drop(); }
};

}  // namespace zept::testing
