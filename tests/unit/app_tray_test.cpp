#include <gtest/gtest.h>

#include <cstdlib>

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

}  // namespace
}  // namespace zept
