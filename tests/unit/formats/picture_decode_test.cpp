// Picture decoding: each kind and depth a logo may come from, and the files that are refused.
#include "formats/picture_decode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "formats/logo_preview.h"

namespace tolvan::formats {
namespace {

// TOLVAN_TEST_DATA_DIR has to be a string literal set by the build, so the pictures are found
// whatever directory the tests run from.
const std::filesystem::path kPictures = std::filesystem::path(TOLVAN_TEST_DATA_DIR) / "pictures";

// A file that cannot be opened comes back as empty Bytes with no error here. A missing picture
// therefore shows up later as a failed decode, or as the wrong refusal message.
Bytes read(const std::string& name) {
  std::ifstream in(kPictures / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

using Rgba = std::array<std::uint8_t, 4>;

// Copies the four bytes of one pixel, so that a single EXPECT_EQ compares colour and alpha
// together.
Rgba at(const Picture& p, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* px = p.pixel(x, y);
  return {px[0], px[1], px[2], px[3]};
}

// The 4 x 2 picture every BMP below holds: top row red, green, blue, white; bottom row
// black, yellow, cyan, magenta (palette indices 1..4 and 0, 5..7).
constexpr Rgba kExpected[2][4] = {
    {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}},
    {{0, 0, 0, 255}, {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}}};
// The same picture as kExpected, as palette indices: kPalette[kIndex[y][x]] with alpha 255 gives
// kExpected[y][x]. The largest index is 7, so each one fits the 4-bit forms.
constexpr std::uint8_t kIndex[2][4] = {{1, 2, 3, 4}, {0, 5, 6, 7}};
// Stored red, green, blue. BMP files want blue first, so make_bmp reverses the order wherever it
// writes a colour.
constexpr std::uint8_t kPalette[8][3] = {{0, 0, 0},     {255, 0, 0},     {0, 255, 0},
                                         {0, 0, 255},   {255, 255, 255}, {255, 255, 0},
                                         {0, 255, 255}, {255, 0, 255}};

// One BMP form. Compression 0 is plain rows, 1 is RLE8, 2 is RLE4 and 3 means colour masks follow
// the header; make_bmp writes its masks for 565, so 3 goes with 16 bits.
struct BmpSpec {
  unsigned bits;
  std::uint32_t compression;
  bool top_down;
};

// A BMP of the picture above in the given form.
Bytes make_bmp(const BmpSpec& s) {
  const bool indexed = s.bits <= 8;
  // Four bytes for each of the 2^bits entries: 64 bytes at 4 bits, 1024 at 8 bits.
  const std::size_t palette = indexed ? 4u << s.bits : 0;
  // Three 32-bit masks for red, green and blue.
  const std::size_t fields = s.compression == 3 ? 12 : 0;
  Bytes pixels;
  // Rows are padded to a multiple of 4 bytes. Four pixels of 24 bits are 96 bits, (96 + 31) / 32 *
  // 4 = 12 bytes; at 4 bits the 2 bytes used grow to 4.
  const std::size_t stride = (4 * s.bits + 31) / 32 * 4;
  for (int file_row = 0; file_row < 2; ++file_row) {
    // BMP rows run from the bottom up unless the height is negative, so file row 0 is picture row
    // 1 in the usual form.
    const int y = s.top_down ? file_row : 1 - file_row;
    if (s.compression == 1) {  // RLE8: a run of one, then a literal run of three (padded)
      // The literal run is 0, 3 and three indices, with one 0 to make its length even; the closing
      // 0, 0 ends the row.
      pixels.insert(pixels.end(),
                    {1, kIndex[y][0], 0, 3, kIndex[y][1], kIndex[y][2], kIndex[y][3], 0, 0, 0});
      continue;
    }
    if (s.compression == 2) {  // RLE4: one run of two pixels alternating, then two more
      // Each run byte holds two indices, high half first. The top row becomes 2, 0x12, 2, 0x34,
      // and 0, 0 ends the row.
      pixels.insert(pixels.end(),
                    {2, static_cast<std::uint8_t>(kIndex[y][0] << 4 | kIndex[y][1]), 2,
                     static_cast<std::uint8_t>(kIndex[y][2] << 4 | kIndex[y][3]), 0, 0});
      continue;
    }
    Bytes row(stride, 0);
    for (std::size_t x = 0; x < 4; ++x) {
      const std::uint8_t i = kIndex[y][x];
      const auto* c = kPalette[i];
      if (indexed) {
        const std::size_t bit = x * s.bits;
        // The leftmost pixel takes the highest bits. At 4 bits, x = 1 starts at bit 4 and is
        // shifted by 8 - 4 - 4 = 0, so indices 1 and 2 share the byte 0x12.
        row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | (i << (8 - s.bits - bit % 8)));
      } else if (s.bits == 24) {
        row[x * 3] = c[2], row[x * 3 + 1] = c[1], row[x * 3 + 2] = c[0];
      } else if (s.bits == 32) {
        // The fourth byte is 0 while kExpected asks for alpha 255, so this form also checks that
        // the decoder does not take that byte for transparency.
        row[x * 4] = c[2], row[x * 4 + 1] = c[1], row[x * 4 + 2] = c[0], row[x * 4 + 3] = 0;
      } else {  // 16 bits, 565 through the fields below
        // Keeps the top 5, 6 and 5 bits: red gives 31 << 11 = 0xF800. Channels here are 0 or 255,
        // so the decoder can restore them exactly.
        const auto v =
            static_cast<std::uint16_t>((c[0] >> 3) << 11 | (c[1] >> 2) << 5 | (c[2] >> 3));
        put_u16(row, x * 2, v);
      }
    }
    pixels.insert(pixels.end(), row.begin(), row.end());
  }
  // 0, 1 marks the end of the bitmap in both run-length forms.
  if (s.compression == 1 || s.compression == 2) pixels.insert(pixels.end(), {0, 1});
  // 54 is the 14-byte file header plus the 40-byte info header. The masks come next, then the
  // palette: pixels start at 66 for 16 bits and at 1078 for 8 bits.
  const std::size_t offset = 54 + fields + palette;
  Bytes b(offset, 0);
  b[0] = 'B', b[1] = 'M';
  put_u32(b, 10, static_cast<std::uint32_t>(offset));
  put_u32(b, 14, 40);
  put_u32(b, 18, 4);
  // A negative height is how a BMP says its rows run from the top down.
  put_u32(b, 22, s.top_down ? static_cast<std::uint32_t>(-2) : 2);
  put_u16(b, 26, 1);
  put_u16(b, 28, static_cast<std::uint16_t>(s.bits));
  put_u32(b, 30, s.compression);
  if (fields) put_u32(b, 54, 0xF800), put_u32(b, 58, 0x07E0), put_u32(b, 62, 0x001F);
  // Entries past the eighth stay 0, since no pixel uses them. Without a palette the first
  // condition stops the loop at once.
  for (std::size_t i = 0; i < palette / 4 && i < 8; ++i) {
    b[54 + fields + 4 * i] = kPalette[i][2];
    b[55 + fields + 4 * i] = kPalette[i][1];
    b[56 + fields + 4 * i] = kPalette[i][0];
  }
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

TEST(PictureDecode, EveryBmpFormGivesThePicture) {
  const BmpSpec specs[] = {{4, 0, false},  {8, 0, false},  {24, 0, false},
                           {32, 0, false}, {16, 3, false}, {8, 1, false},
                           {4, 2, false},  {24, 0, true},  {8, 0, true}};
  for (const BmpSpec& s : specs) {
    SCOPED_TRACE(std::to_string(s.bits) + " bits, compression " + std::to_string(s.compression) +
                 (s.top_down ? ", top-down" : ""));
    const Result<Picture> p = decode_picture(make_bmp(s));
    // These are ASSERTs because the loops below read pixels of a 4 x 2 picture; a failed decode or
    // another size must end the test first.
    ASSERT_TRUE(p) << p.message();
    ASSERT_EQ(p->width, 4u);
    ASSERT_EQ(p->height, 2u);
    for (std::uint32_t y = 0; y < 2; ++y) {
      for (std::uint32_t x = 0; x < 4; ++x)
        EXPECT_EQ(at(*p, x, y), kExpected[y][x]) << x << "," << y;
    }
  }
}

// Built by hand because make_bmp's eight colours do not fit a palette of two. Pixels start at 54 +
// 8 = 62, and the one row of three pixels fills 4 bytes.
TEST(PictureDecode, OneBitBmp) {
  Bytes b(54 + 8, 0);
  b[0] = 'B', b[1] = 'M';
  put_u32(b, 10, 62), put_u32(b, 14, 40), put_u32(b, 18, 3), put_u32(b, 22, 1);
  put_u16(b, 26, 1), put_u16(b, 28, 1);
  b[58] = b[59] = b[60] = 255;         // entry 1 white
  b.insert(b.end(), {0xA0, 0, 0, 0});  // 1 0 1
  const Result<Picture> p = decode_picture(b);
  ASSERT_TRUE(p) << p.message();
  EXPECT_EQ(at(*p, 0, 0), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(at(*p, 1, 0), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(at(*p, 2, 0), (Rgba{255, 255, 255, 255}));
}

TEST(PictureDecode, PngJpegGifAndAlpha) {
  const Result<Picture> gif = decode_picture(read("frames.gif"));
  ASSERT_TRUE(gif) << gif.message();
  EXPECT_EQ(at(*gif, 0, 0), (Rgba{255, 0, 0, 255}));  // the first frame, not the yellow one
  EXPECT_EQ(at(*gif, 1, 0), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(at(*gif, 2, 1), (Rgba{0, 0, 255, 255}));

  const Result<Picture> alpha = decode_picture(read("alpha.png"));
  ASSERT_TRUE(alpha) << alpha.message();
  EXPECT_EQ(at(*alpha, 0, 0), (Rgba{255, 0, 0, 255}));
  // One step of tolerance for half-transparent alpha; where alpha is 0 only the alpha is checked,
  // as the colour cannot be seen.
  EXPECT_NEAR(at(*alpha, 1, 0)[3], 128, 1);
  EXPECT_EQ(at(*alpha, 2, 0)[3], 0);

  const Result<Picture> jpeg = decode_picture(read("drawing.jpg"));
  ASSERT_TRUE(jpeg) << jpeg.message();
  EXPECT_EQ(jpeg->width, 120u);
  EXPECT_EQ(jpeg->height, 80u);
  const Rgba corner = at(*jpeg, 118, 78);  // white, give or take the compression
  EXPECT_GT(corner[0], 240);
  EXPECT_GT(corner[2], 240);

  // Our PNG writer and the decoder agree to the bit.
  const Bytes png = encode_png(*gif);
  // PNG is lossless, so unlike the JPEG corner above this comparison needs no tolerance.
  const Result<Picture> back = decode_picture(png);
  ASSERT_TRUE(back) << back.message();
  EXPECT_EQ(back->rgba, gif->rgba);
}

TEST(PictureDecode, RefusedFiles) {
  const Bytes png = read("photo.png");
  // Signature, then a 13-byte IHDR giving width 0x1388 = 5000 and height 20. No pixel data
  // follows, so the size has to be refused from the header alone.
  Bytes huge_png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0,    0, 0,
                    13,   'I', 'H', 'D', 'R',  0,    0,    0x13, 0x88, 0, 0,
                    0,    20,  8,   2,   0,    0,    0,    0,    0,    0, 0};
  // A chunk that claims 2 GB in a file of a few hundred bytes is refused before any of it
  // is set aside.
  Bytes long_chunk(png.begin(), png.begin() + 33);  // the signature and the header chunk
  // The length 0x7FFFFFF0 is 2147483632, the number the expected message quotes.
  const Bytes claim = {0x7F, 0xFF, 0xFF, 0xF0, 'I', 'D', 'A', 'T'};
  long_chunk.insert(long_chunk.end(), claim.begin(), claim.end());
  long_chunk.resize(long_chunk.size() + 300, 0xFF);
  Bytes huge_bmp = make_bmp({24, 0, false});
  // Only the width changes, so the pixels are too few as well. The expected message shows that the
  // size limit is checked before the pixel data.
  put_u32(huge_bmp, 18, 5000);
  Bytes short_bmp = make_bmp({24, 0, false});
  // Takes 4 of the 12 bytes of the last row in the file.
  short_bmp.resize(short_bmp.size() - 4);
  const struct {
    const char* what;
    Bytes file;
    const char* message;
  } cases[] = {
      {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, "not a PNG, JPEG, GIF or BMP picture"},
      {"empty", Bytes{}, "not a PNG, JPEG, GIF or BMP picture"},
      {"truncated PNG",
       Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2)),
       "PNG: damaged or cut short"},
      {"PNG chunk past the end", long_chunk,
       "PNG: damaged or cut short (a chunk of 2147483632 bytes runs past the end of the file)"},
      {"JPEG scan without its table", read("no-table.jpg"),
       "JPEG: damaged (a scan uses a Huffman table that no table segment defines)"},
      {"PNG above the limit", huge_png, "PNG: 5000 x 20 pixels, more than 4096 x 4096"},
      {"BMP above the limit", huge_bmp, "BMP: 5000 x 2 pixels, more than 4096 x 4096"},
      {"BMP cut short", short_bmp, "BMP: pixels cut short"},
      {"file above 16 MB", Bytes(kMaxPictureFileBytes + 1, 'B'), "more than the 16 MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result<Picture> p = decode_picture(c.file);
    ASSERT_FALSE(p);
    // A part of the message is enough, so a case may give just the words that tell its reason from
    // the others.
    EXPECT_NE(p.message().find(c.message), std::string::npos) << p.message();
  }
}

}  // namespace
}  // namespace tolvan::formats
