// tolvan_picture_quality REFERENCE PICTURE...: the PSNR (RGB) and the mean SSIM (luma, 8 x 8
// windows every 4 pixels) of each picture against the reference, one line each:
// "PSNR SSIM". Pictures are read by the tool's own decoders; sizes must match.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "formats/picture_decode.h"

namespace {

using tolvan::formats::Picture;

// Weighted sum of red, green and blue for each pixel, ignoring alpha. The weights add up to 1, so
// the result stays in 0..255, the range that the constants in ssim assume.
std::vector<double> luma(const Picture& p) {
  std::vector<double> y(std::size_t{p.width} * p.height);
  for (std::size_t i = 0; i < y.size(); ++i) {
    y[i] = 0.299 * p.rgba[i * 4] + 0.587 * p.rgba[i * 4 + 1] + 0.114 * p.rgba[i * 4 + 2];
  }
  return y;
}

// Averages the squared difference over the colour channels, skipping every fourth byte, the alpha.
// Both pictures must have the same size, since b is read at the indexes of a.
double psnr(const Picture& a, const Picture& b) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = double(a.rgba[i]) - double(b.rgba[i]);
    sum += d * d;
    ++n;
  }
  const double mse = sum / double(n);
  // Equal pictures have no finite PSNR, so 99 stands for it. If every channel is off by 1, the
  // mean square error is 1 and the result 48.13.
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

double ssim(const Picture& a, const Picture& b) {
  const std::vector<double> x = luma(a), y = luma(b);
  const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
  double total = 0;
  std::size_t windows = 0;
  // Only whole windows count: at width 18 they start at 0, 4 and 8, and columns 16 and 17 are left
  // out.
  for (std::uint32_t wy = 0; wy + 8 <= a.height; wy += 4) {
    for (std::uint32_t wx = 0; wx + 8 <= a.width; wx += 4) {
      double mx = 0, my = 0, vx = 0, vy = 0, cxy = 0;
      for (std::uint32_t j = wy; j < wy + 8; ++j) {
        for (std::uint32_t i = wx; i < wx + 8; ++i)
          mx += x[j * a.width + i], my += y[j * a.width + i];
      }
      mx /= 64, my /= 64;
      for (std::uint32_t j = wy; j < wy + 8; ++j) {
        for (std::uint32_t i = wx; i < wx + 8; ++i) {
          const double dx = x[j * a.width + i] - mx, dy = y[j * a.width + i] - my;
          vx += dx * dx, vy += dy * dy, cxy += dx * dy;
        }
      }
      // Divides by 64 - 1, the sample form of variance and covariance.
      vx /= 63, vy /= 63, cxy /= 63;
      // c1 and c2 keep the divisor above 0 in black or flat windows. Two flat windows with means
      // 100 and 110 score 22006.5 / 22106.5, about 0.9955.
      total += ((2 * mx * my + c1) * (2 * cxy + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2));
      ++windows;
    }
  }
  // A picture less than 8 pixels wide or high has no window and scores 1, whatever it holds.
  return windows ? total / double(windows) : 1.0;
}

bool load(const char* path, Picture& p) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto r = tolvan::formats::decode_picture(bytes);
  if (!r) {
    std::fprintf(stderr, "%s: %s\n", path, r.message().c_str());
    return false;
  }
  p = std::move(*r);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s REFERENCE PICTURE...\n", argv[0]);
    return 2;
  }
  Picture ref;
  if (!load(argv[1], ref)) return 1;
  for (int i = 2; i < argc; ++i) {
    Picture p;
    if (!load(argv[i], p)) return 1;
    // Both measures index the second picture with the dimensions of the first, so this test has to
    // come before them.
    if (p.width != ref.width || p.height != ref.height) {
      std::fprintf(stderr, "%s: %ux%u, the reference is %ux%u\n", argv[i], p.width, p.height,
                   ref.width, ref.height);
      return 1;
    }
    std::printf("%.2f %.4f\n", psnr(ref, p), ssim(ref, p));
  }
  return 0;
}
