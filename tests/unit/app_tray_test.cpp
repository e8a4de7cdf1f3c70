#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/TrayImages.h"

namespace zept {
namespace {

// Average colour of an image, per channel.
std::array<double, 3> Mean(const TrayImage& img) {
  std::array<double, 3> m{};
  for (auto p : img) {
    m[0] += (p >> 16) & 0xFF;
    m[1] += (p >> 8) & 0xFF;
    m[2] += p & 0xFF;
  }
  for (auto& v : m) v /= img.size();
  return m;
}

TEST(TrayImages, FiveOpaqueImagesDistinctAtAGlance) {
  std::array<TrayImage, kTrayImageCount> imgs;
  for (int i = 0; i < kTrayImageCount; ++i) {
    imgs[i] = DrawTrayImage(i);
    for (auto p : imgs[i]) ASSERT_EQ(p >> 24, 0xFFu) << "image " << i << " not opaque";
    EXPECT_EQ(imgs[i], DrawTrayImage(i)) << "image " << i << " not reproducible";
  }
  // Each role has its own dominant colour: the mean colours lie far apart.
  for (int a = 0; a < kTrayImageCount; ++a) {
    for (int b = a + 1; b < kTrayImageCount; ++b) {
      const auto ma = Mean(imgs[a]), mb = Mean(imgs[b]);
      const double d = std::abs(ma[0] - mb[0]) + std::abs(ma[1] - mb[1]) + std::abs(ma[2] - mb[2]);
      EXPECT_GT(d, 60.0) << "images " << a << " and " << b;
    }
  }
}

TEST(TrayImages, LargerAndSmallerDrawingsKeepTheImage) {
  const TrayImage at32 = DrawTrayImage(kReadyImage);
  EXPECT_EQ(std::vector<std::uint32_t>(at32.begin(), at32.end()),
            DrawTrayImage(kReadyImage, kTrayImageSize));
  // Each pixel of the 16 px drawing is close to the mean of its 2 x 2 block at 32.
  const auto at16 = DrawTrayImage(kReadyImage, 16);
  ASSERT_EQ(at16.size(), 256u);
  int far = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      for (int shift : {16, 8, 0}) {
        int sum = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) sum += (at32[(2 * y + dy) * 32 + 2 * x + dx] >> shift) & 0xFF;
        if (std::abs(int((at16[y * 16 + x] >> shift) & 0xFF) - sum / 4) > 40) ++far;
      }
    }
  }
  EXPECT_LT(far, 8);
}

// The icon built into ZEPT.exe is written by tools/appicon from the ready
// image; after a change of the drawing it must be written again.
TEST(TrayImages, ProgramIconFileIsUpToDate) {
  std::ifstream in(ZEPT_SOURCE_DIR "/src/app/win32/ZEPT.ico", std::ios::binary);
  ASSERT_TRUE(in) << "src/app/win32/ZEPT.ico missing";
  const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  const std::vector<unsigned char> made = AppIconFile();
  EXPECT_TRUE(file == made) << "run: build/native/zept-appicon src/app/win32/ZEPT.ico";
  // Three entries, 16, 32 and 48 px, 32 bits a pixel, data where they say.
  ASSERT_GE(made.size(), 6u + 3 * 16);
  auto u16 = [&](std::size_t at) { return made[at] | made[at + 1] << 8; };
  auto u32 = [&](std::size_t at) { return std::size_t(u16(at)) | std::size_t(u16(at + 2)) << 16; };
  EXPECT_EQ(u16(2), 1);
  ASSERT_EQ(u16(4), 3);
  const int sizes[] = {16, 32, 48};
  for (int i = 0; i < 3; ++i) {
    const std::size_t e = 6 + 16 * i;
    EXPECT_EQ(made[e], sizes[i]);
    EXPECT_EQ(u16(e + 6), 32);
    const std::size_t size = u32(e + 8), at = u32(e + 12);
    ASSERT_LE(at + size, made.size());
    EXPECT_EQ(u32(at + 4), std::size_t(sizes[i]));   // header width
    EXPECT_EQ(u32(at + 8), std::size_t(sizes[i] * 2));  // colour and mask rows
  }
}

}  // namespace
}  // namespace zept
