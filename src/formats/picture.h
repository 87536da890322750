#pragma once
// A decoded picture: 8-bit red, green, blue and alpha per pixel, rows top-down.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvan::formats {

// What a picture file may be: at most this many bytes and this many pixels each way.
inline constexpr std::size_t kMaxPictureFileBytes = 16u * 1024 * 1024;
inline constexpr std::uint32_t kMaxPictureSide = 4096;

struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4

  const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const {
    return &rgba[(std::size_t{y} * width + x) * 4];
  }
};

}  // namespace tolvan::formats
