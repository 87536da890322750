#include "formats/picture_decode.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace tolvan::formats {

const char* const kPictureKinds = "PNG, JPEG, GIF or BMP";

namespace {

bool starts_with(ByteView f, const char* magic, std::size_t n) {
  return f.size() >= n && std::memcmp(f.data(), magic, n) == 0;
}

std::uint32_t be16(ByteView f, std::size_t at) {
  return std::uint32_t{f[at]} << 8 | f[at + 1];
}

std::uint32_t be32(ByteView f, std::size_t at) {
  return be16(f, at) << 16 | be16(f, at + 2);
}

// The length of the first PNG chunk before "IEND" whose length runs past the end of the file,
// or 0 when every chunk fits. The decoder would set aside that length (up to 2 GB, doubling
// its buffer) before it found that the bytes are not there.
std::uint32_t png_chunk_past_the_end(ByteView f) {
  std::size_t at = 8;
  while (f.size() - at >= 8) {
    const std::uint32_t length = be32(f, at);
    const std::size_t left = f.size() - at - 8;
    if (length > left) return length;
    if (std::memcmp(f.data() + at + 4, "IEND", 4) == 0) return 0;
    if (left - length < 4) return 0;  // no room for its check sum: the decoder says so
    at += 8 + std::size_t{length} + 4;
  }
  return 0;
}

// Whether every scan of a JPEG names Huffman tables that a table segment before it defined.
// The decoder decodes a scan with whatever its tables held before (memory it never wrote),
// so such a file would give pixels from stale memory or worse. The walk stops, leaving the
// verdict to the decoder, wherever the segments stop making sense.
bool jpeg_scans_have_their_tables(ByteView f) {
  bool defined[2][4] = {};  // [0] DC, [1] AC tables, by number
  bool progressive = false;
  std::size_t at = 2;
  while (at + 4 <= f.size()) {
    if (f[at] != 0xFF) return true;
    const std::uint8_t marker = f[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (marker == 0xD9) return true;
    const std::size_t length = be16(f, at + 2);
    if (length < 2 || at + 2 + length > f.size()) return true;
    const ByteView segment = f.subspan(at + 4, length - 2);
    if (marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE) progressive = true;
    if (marker == 0xC4) {  // table definitions, each a class and number, 16 counts, values
      std::size_t t = 0;
      while (t + 17 <= segment.size()) {
        const unsigned kind = segment[t] >> 4, number = segment[t] & 15u;
        std::size_t values = 0;
        for (std::size_t i = 1; i <= 16; ++i) values += segment[t + i];
        if (kind < 2 && number < 4) defined[kind][number] = true;
        t += 17 + values;
      }
    }
    at += 2 + length;
    if (marker != 0xDA) continue;
    // A scan: its components' table numbers, its spectral range and approximation.
    if (segment.empty() || segment.size() < 1u + 2u * segment[0] + 3u) return true;
    const std::size_t count = segment[0];
    const std::uint8_t first = segment[1 + 2 * count], last = segment[2 + 2 * count];
    const bool refine = (segment[3 + 2 * count] >> 4) != 0;
    const bool needs_dc = first == 0 && !(progressive && refine);
    const bool needs_ac = !progressive ? true : first > 0;
    for (std::size_t c = 0; c < count; ++c) {
      const unsigned dc = segment[2 + 2 * c] >> 4, ac = segment[2 + 2 * c] & 15u;
      if (needs_dc && dc < 4 && !defined[0][dc]) return false;
      if (needs_ac && last > 0 && ac < 4 && !defined[1][ac]) return false;
    }
    // The coded data runs to the next marker that is not a stuffed 0xFF 0x00 or a restart.
    while (at + 1 < f.size() &&
           !(f[at] == 0xFF && f[at + 1] != 0x00 && (f[at + 1] < 0xD0 || f[at + 1] > 0xD7))) {
      ++at;
    }
  }
  return true;
}

}  // namespace

Result<Picture> decode_picture(ByteView file) {
  if (file.size() > kMaxPictureFileBytes) {
    return Error{std::to_string(file.size()) + " bytes, more than the 16 MB a picture may have"};
  }
  if (starts_with(file, "\x89PNG\r\n\x1a\n", 8)) {
    if (const std::uint32_t length = png_chunk_past_the_end(file); length != 0) {
      return Error{"PNG: damaged or cut short (a chunk of " + std::to_string(length) +
                   " bytes runs past the end of the file)"};
    }
    return decode_with_stb(file, "PNG");
  }
  if (starts_with(file, "\xFF\xD8\xFF", 3)) {
    if (!jpeg_scans_have_their_tables(file)) {
      return Error{"JPEG: damaged (a scan uses a Huffman table that no table segment defines)"};
    }
    return decode_with_stb(file, "JPEG");
  }
  if (starts_with(file, "GIF87a", 6) || starts_with(file, "GIF89a", 6)) {
    return decode_with_stb(file, "GIF");
  }
  if (starts_with(file, "BM", 2)) return decode_bmp(file);
  return Error{std::string("not a ") + kPictureKinds + " picture"};
}

}  // namespace tolvan::formats
