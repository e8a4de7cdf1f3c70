#include "link/OpenPace.h"

namespace zept {
namespace {

constexpr std::uint32_t kSteps[] = {1000, 2000, 5000, 10000};
constexpr std::size_t kLastStep = sizeof kSteps / sizeof kSteps[0] - 1;

}  // namespace

std::uint32_t TOpenPace::Next() {
  const std::uint32_t pause = kSteps[FStep];
  if (FStep < kLastStep) ++FStep;
  return pause;
}

std::uint32_t TOpenPace::Failed(ErrorCause cause, std::uint32_t tookMs) {
  // A missing port keeps its step: a paced run resumes where it was when
  // the port comes back and still does not reach the phone.
  if (cause == ErrorCause::NotFound && tookMs <= kSlowOpenMs) return kQuickMs;
  return Next();
}

std::uint32_t TOpenPace::Unanswered(std::uint32_t heardTick) {
  // Ticks of bytes read after the open are later than any before it.
  if (heardTick != FHeardAtOpen) {
    Reset();
    return kAnsweredMs;
  }
  return Next();
}

}  // namespace zept
