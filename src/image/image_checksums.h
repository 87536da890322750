#pragma once
// The image's checksums: the area sum byte and its companion at the end of the checksum
// page, and the image sum word that makes the 16-bit word sum of the whole image 0 (kept in
// the IMD area when the BBSS record asks for the IMD check, where adjustment entries also
// make the 8-bit byte sum 0, unless the area carries the signature "IMD$").

#include <cstdint>
#include <span>

#include "common/bytes.h"
#include "image/image_layout.h"

namespace tolvan::image {

constexpr std::uint32_t kImageSumFromEnd = 0x1FAC;  // image sum word without the IMD check

// Sum modulo 65536 of the little-endian words at even offsets; an odd last byte is left out.
std::uint16_t word_sum(ByteView bytes);
// Sum modulo 256 of all bytes.
std::uint8_t byte_sum(ByteView bytes);

// True when the IMD check is set and the IMD area starts with "IMD$": the finish then
// leaves the image sum alone.
bool has_imd_signature(ByteView image, const ImageLayout& layout);

// Brings the checksums up to date:
// 1. area sum byte (checksum page + 0xFFE) = 8-bit sum of the bytes from the first member up
//    to checksum page + 0xFFD (none when the first member lies above), companion byte
//    (+ 0xFFF) moved by the same amount;
// 2. with the IMD check: an area starting "IMD$" ends the work; else the 1 KB area becomes
//    0xFF, its first word the image sum word, and k entries 00 00 FE FF follow it so that
//    the byte sum is 0 too;
// 3. without the IMD check: the word at image size - 0x1FAC is the image sum word.
// An image whose checksums already hold is left unchanged. Nothing outside the image is
// read or written, whatever the layout says.
void finish_image(std::span<std::uint8_t> image, const ImageLayout& layout);

}  // namespace tolvan::image
