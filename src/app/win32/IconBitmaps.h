// The tray images (app/TrayImages.h) as Windows icons.
#pragma once

#include <windows.h>

#include "app/TrayImages.h"

namespace zept::win32 {

// One 32 x 32 icon for a tray image; the caller destroys it.
HICON CreateTrayIcon(const TrayImage& image);
// The same image at `size` x `size` pixels (the caption's small icon).
HICON CreateTrayIcon(int index, int size);

}  // namespace zept::win32
