// The host connector over COM automation (late binding through IDispatch).
#pragma once

#include <memory>
#include <string>

#include "platform/Platform.h"

namespace zept::win32 {

// COM on the calling thread as a single-threaded apartment, for the
// lifetime of this object. The main thread holds one from start-up on, the
// host thread one of its own.
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

class ComHostConnector : public HostConnector {
 public:
  bool FindWindowByCaption(const std::string& caption) override;
  // Class id from the ProgID, an in-process or local instance asked for
  // IDispatch; null on any failure, with nothing shown.
  std::unique_ptr<HostObject> Create(const std::string& progId) override;
  // A single-threaded apartment of the calling thread's own.
  std::shared_ptr<void> PrepareThread() override;
};

}  // namespace zept::win32
