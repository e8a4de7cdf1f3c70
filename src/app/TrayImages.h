// The five tray images, drawn from code so they are reproducible from the
// repository: 0 no link, 1 ready, 2 call ended, 3 call activity, 4 reading
// contacts. Opaque 32 x 32 pixels, 0xAARRGGBB, rows top to bottom.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zept {

constexpr int kTrayImageSize = 32;
constexpr int kTrayImageCount = 5;
using TrayImage = std::array<std::uint32_t, kTrayImageSize * kTrayImageSize>;

TrayImage DrawTrayImage(int index);
// The same image at `size` x `size` pixels (the program's icon: 16, 32, 48).
std::vector<std::uint32_t> DrawTrayImage(int index, int size);

constexpr int kReadyImage = 1;

// The program's icon file (.ico): the ready image at 16, 32 and 48 pixels,
// 32 bits a pixel, opaque.
std::vector<unsigned char> AppIconFile();

}  // namespace zept
