#include "app/TrayImages.h"

#include <cmath>
#include <functional>
#include <vector>

namespace zept {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
  double r, g, b;
};

using Shape = std::function<bool(double x, double y)>;

// Shapes are given on a 32 x 32 grid and painted at any size.
class Canvas {
 public:
  Canvas(int size, Rgb fill) : size_(size), scale_(double(kTrayImageSize) / size) {
    px_.assign(static_cast<std::size_t>(size) * size, fill);
  }

  // Paints `shape` with 4 x 4 samples per pixel, so edges are smoothed.
  void Paint(const Shape& shape, Rgb c) {
    for (int y = 0; y < size_; ++y) {
      for (int x = 0; x < size_; ++x) {
        int hits = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx)
            hits += shape((x + (sx + 0.5) / 4) * scale_, (y + (sy + 0.5) / 4) * scale_);
        if (!hits) continue;
        const double a = hits / 16.0;
        Rgb& p = px_[static_cast<std::size_t>(y) * size_ + x];
        p = {p.r + (c.r - p.r) * a, p.g + (c.g - p.g) * a, p.b + (c.b - p.b) * a};
      }
    }
  }

  std::vector<std::uint32_t> Pixels() const {
    std::vector<std::uint32_t> out(px_.size());
    for (std::size_t i = 0; i < px_.size(); ++i) {
      auto ch = [](double v) { return static_cast<std::uint32_t>(std::lround(v)) & 0xFF; };
      out[i] = 0xFF000000u | (ch(px_[i].r) << 16) | (ch(px_[i].g) << 8) | ch(px_[i].b);
    }
    return out;
  }

 private:
  int size_;
  double scale_;
  std::vector<Rgb> px_;
};

Shape Circle(double cx, double cy, double r) {
  return [=](double x, double y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

// A stroke of half-width w from (x0,y0) to (x1,y1), with round ends.
Shape Line(double x0, double y0, double x1, double y1, double w) {
  return [=](double x, double y) {
    const double dx = x1 - x0, dy = y1 - y0;
    double t = ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const double ex = x0 + t * dx - x, ey = y0 + t * dy - y;
    return ex * ex + ey * ey <= w * w;
  };
}

// Ring segment around (cx,cy) between radii, for angles in [a0,a1] degrees
// (0 = right, 90 = down, screen coordinates).
Shape Arc(double cx, double cy, double r0, double r1, double a0, double a1) {
  return [=](double x, double y) {
    const double d = std::hypot(x - cx, y - cy);
    if (d < r0 || d > r1) return false;
    double a = std::atan2(y - cy, x - cx) * 180.0 / kPi;
    if (a < 0) a += 360;
    return a >= a0 && a <= a1;
  };
}

Shape Box(double x0, double y0, double x1, double y1) {
  return [=](double x, double y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
}

// A handset curving round the upper left, ear and mouth pieces at its ends.
void Handset(Canvas& c, Rgb color) {
  c.Paint(Arc(21, 21, 12, 16.5, 180, 270), color);
  c.Paint(Circle(6.5, 22.5, 4.5), color);
  c.Paint(Circle(22.5, 6.5, 4.5), color);
}

const Rgb kWhite{255, 255, 255};

}  // namespace

std::vector<std::uint32_t> DrawTrayImage(int index, int size) {
  switch (index) {
    case 0: {  // no link: grey, crossed out
      Canvas c(size, {90, 90, 90});
      Handset(c, {200, 200, 200});
      c.Paint(Line(4, 4, 28, 28, 2.6), {230, 30, 30});
      return c.Pixels();
    }
    case 1: {  // ready: green with a tick
      Canvas c(size, {0, 140, 40});
      Handset(c, kWhite);
      c.Paint(Line(16, 23, 20, 27, 1.6), kWhite);
      c.Paint(Line(20, 27, 28, 16, 1.6), kWhite);
      return c.Pixels();
    }
    case 2: {  // call ended: amber with a hung-up bar
      Canvas c(size, {235, 150, 0});
      Handset(c, kWhite);
      c.Paint(Box(15, 20, 29, 24.5), kWhite);
      return c.Pixels();
    }
    case 3: {  // call activity: red with sound waves
      Canvas c(size, {215, 20, 20});
      Handset(c, kWhite);
      c.Paint(Arc(15, 15, 8, 10, 10, 80), kWhite);
      c.Paint(Arc(15, 15, 12.5, 14.5, 10, 80), kWhite);
      return c.Pixels();
    }
    default: {  // reading contacts: blue with list lines
      Canvas c(size, {20, 90, 210});
      Handset(c, kWhite);
      for (int i = 0; i < 3; ++i) c.Paint(Box(16, 15 + i * 5, 28, 17.5 + i * 5), kWhite);
      return c.Pixels();
    }
  }
}

namespace {

void Put16(std::vector<unsigned char>& out, unsigned v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}

void Put32(std::vector<unsigned char>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

std::vector<unsigned char> AppIconFile() {
  const int sizes[] = {16, 32, 48};
  const int count = 3;
  std::vector<std::vector<unsigned char>> images;
  for (int size : sizes) {
    const std::vector<std::uint32_t> px = DrawTrayImage(kReadyImage, size);
    std::vector<unsigned char> img;
    Put32(img, 40);            // BITMAPINFOHEADER
    Put32(img, size);
    Put32(img, size * 2);      // colour rows and mask rows
    Put16(img, 1);
    Put16(img, 32);
    Put32(img, 0);             // BI_RGB
    const std::uint32_t maskRow = ((size + 31) / 32) * 4;
    Put32(img, size * size * 4 + maskRow * size);
    for (int i = 0; i < 4; ++i) Put32(img, 0);
    for (int y = size - 1; y >= 0; --y)  // bottom-up, BGRA
      for (int x = 0; x < size; ++x) Put32(img, px[static_cast<std::size_t>(y) * size + x]);
    img.insert(img.end(), maskRow * size, 0);  // opaque
    images.push_back(std::move(img));
  }
  std::vector<unsigned char> out;
  Put16(out, 0);
  Put16(out, 1);  // icon
  Put16(out, count);
  std::uint32_t offset = 6 + 16 * count;
  for (int i = 0; i < count; ++i) {
    out.push_back(static_cast<unsigned char>(sizes[i]));
    out.push_back(static_cast<unsigned char>(sizes[i]));
    out.push_back(0);  // no palette
    out.push_back(0);
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, static_cast<std::uint32_t>(images[i].size()));
    Put32(out, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& img : images) out.insert(out.end(), img.begin(), img.end());
  return out;
}

TrayImage DrawTrayImage(int index) {
  const std::vector<std::uint32_t> px = DrawTrayImage(index, kTrayImageSize);
  TrayImage out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = px[i];
  return out;
}

}  // namespace zept
