#pragma once
// Reads a picture file of any of the kinds a logo may come from: PNG, JPEG, GIF (the first
// frame) and BMP (1, 4, 8, 16, 24 and 32 bits per pixel, RLE4 and RLE8, bottom-up and
// top-down). The same code decodes on every platform, so a picture gives the same pixels
// on Linux and on Windows.

#include <string>

#include "common/bytes.h"
#include "common/result.h"
#include "formats/picture.h"

namespace tolvan::formats {

// The kinds taken, for messages: "PNG, JPEG, GIF or BMP".
extern const char* const kPictureKinds;

// Decodes `file`. Errors say why in words that follow the file's name ("not a PNG, JPEG,
// GIF or BMP picture", "PNG: 5000 x 20 pixels, more than 4096 x 4096", "PNG: cut short").
// Files above kMaxPictureFileBytes and pictures above kMaxPictureSide are refused before
// their pixels are decoded.
Result<Picture> decode_picture(ByteView file);

// The BMP decoder on its own (our code; used by decode_picture for "BM" files).
Result<Picture> decode_bmp(ByteView file);

// PNG, JPEG and GIF through the single-file decoders (picture_stb.cpp).
Result<Picture> decode_with_stb(ByteView file, const char* kind);

}  // namespace tolvan::formats
