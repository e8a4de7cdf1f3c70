// What one line read gave (ReadLine, ReadLineOrWake).
#pragma once

namespace zept {

constexpr int kReadError = 0;
constexpr int kReadSilence = 1;
constexpr int kReadLine = 2;
// ReadLineOrWake only: the wake signal was set before a line began.
constexpr int kReadWoken = 3;

}  // namespace zept
