// The five tray images, drawn from code so they are reproducible from the
// repository: 0 no link, 1 ready, 2 call ended, 3 call activity, 4 reading
// contacts. Opaque 32 x 32 pixels, 0xAARRGGBB, rows top to bottom.
#pragma once

#include <array>
#include <cstdint>

namespace zept {

constexpr int kTrayImageSize = 32;
constexpr int kTrayImageCount = 5;
using TrayImage = std::array<std::uint32_t, kTrayImageSize * kTrayImageSize>;

TrayImage DrawTrayImage(int index);

}  // namespace zept
