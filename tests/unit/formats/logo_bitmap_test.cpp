/*
 * Converts small generated BMPs to the ORBM logo format and back, and checks pixels, palettes,
 * sizes and refusals. make_bmp builds the input from a palette and a pixel function, the
 * conversion runs, and LogoView or bmp_colour_at reads the result with offsets worked out here,
 * apart from the converter. Colours are compared at 6 bits a channel, because the conversion
 * renumbers palette entries and drops the low two bits. The run-length data of the footer strip is
 * checked too, and its expansion then serves as the expected picture in the centring test.
 */
#include "formats/logo_bitmap.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "formats/footer_strip.h"

namespace tolvan::formats {
namespace {

using tolvan::Bytes;
using tolvan::get_u16;
using tolvan::get_u32;

using Colour = std::array<std::uint8_t, 4>;  // blue, green, red, reserved
using PixelFn = std::function<std::uint8_t(std::size_t x, std::size_t y)>;  // y from the top

// `step` must not be 0. A multiple stays as it is: at step 4, 13 gives 16 and 16 gives 16.
std::size_t round_up(std::size_t v, std::size_t step) {
  return (v + step - 1) / step * step;
}

// A plain BMP: 40-byte info header, palette, rows bottom-up at the BMP stride.
Bytes make_bmp(std::size_t width, std::size_t height, unsigned bits,
               const std::vector<Colour>& palette, const PixelFn& pixel) {
  // Bits are rounded to whole bytes first, then to 4 bytes: 100 pixels at 4 bits are 50 bytes, so
  // the stride is 52.
  const std::size_t stride = round_up((width * bits + 7) / 8, 4);
  // The 14-byte file header and the 40-byte info header make 54, then come 4 bytes per colour:
  // pixels start at 118 with 16 colours and at 1078 with 256. The cut sizes in the refusal test
  // rest on these two numbers.
  const std::size_t data = 54 + 4 * palette.size();
  Bytes b(data + stride * height, 0);
  b[0] = 'B';
  b[1] = 'M';
  tolvan::put_u32(b, 2, static_cast<std::uint32_t>(b.size()));
  tolvan::put_u32(b, 10, static_cast<std::uint32_t>(data));
  tolvan::put_u32(b, 14, 40);
  tolvan::put_u32(b, 18, static_cast<std::uint32_t>(width));
  tolvan::put_u32(b, 22, static_cast<std::uint32_t>(height));
  tolvan::put_u16(b, 26, 1);
  tolvan::put_u16(b, 28, static_cast<std::uint16_t>(bits));
  for (std::size_t i = 0; i < palette.size(); ++i) {
    std::copy(palette[i].begin(), palette[i].end(), b.begin() + static_cast<long>(54 + 4 * i));
  }
  for (std::size_t y = 0; y < height; ++y) {
    // y = 0 lands in the last stored row, and y = height - 1 right at `data`.
    const std::size_t row = data + stride * (height - 1 - y);
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t v = pixel(x, y);
      if (bits == 8) {
        b[row + x] = v;
      } else {
        // Even x fills the high nibble, odd x the low one. The OR needs the buffer zeroed
        // beforehand and v below 16; a larger v at an odd x would spill into its left neighbour.
        b[row + x / 2] = static_cast<std::uint8_t>(b[row + x / 2] | (x % 2 ? v : v << 4));
      }
    }
  }
  return b;
}

// The common 16-colour palette, reserved bytes 0.
std::vector<Colour> common_palette() {
  return {{0, 0, 0, 0},       {0, 0, 128, 0},   {0, 128, 0, 0},   {0, 128, 128, 0},
          {128, 0, 0, 0},     {128, 0, 128, 0}, {128, 128, 0, 0}, {192, 192, 192, 0},
          {128, 128, 128, 0}, {0, 0, 255, 0},   {0, 255, 0, 0},   {0, 255, 255, 0},
          {255, 0, 0, 0},     {255, 0, 255, 0}, {255, 255, 0, 0}, {255, 255, 255, 0}};
}

// 256 distinct colours, none of them dark or strongly blue.
std::vector<Colour> rainbow_palette() {
  // Entries stay distinct after the cut to 6 bits: those that share blue >> 2 are at most 3 apart,
  // and red moves by 37 a step. A wrong index therefore shows up as a wrong colour.
  std::vector<Colour> p(256);
  for (std::size_t i = 0; i < 256; ++i) {
    p[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
            static_cast<std::uint8_t>(i * 37), 0};
  }
  return p;
}

// Reads a logo bitmap produced by the conversion.
struct LogoView {
  // Only a reference: the logo bytes must outlive the view.
  const Bytes& b;
  // Set by the caller, not read from the bytes. It decides the row size, the pixel packing and the
  // order of the palette channels.
  bool is_256;
  std::size_t width() const { return get_u16(b, 4); }
  std::size_t height() const { return get_u16(b, 6); }
  // A 16-colour row is four bit planes, each of whole bytes: 100 pixels round up to 104, which is
  // 13 bytes a plane and 52 a row.
  std::size_t row_bytes() const { return is_256 ? round_up(width(), 8) : round_up(width(), 8) / 2; }
  std::size_t palette_at() const { return 8 + row_bytes() * height(); }
  std::uint8_t index(std::size_t x, std::size_t y) const {
    const std::size_t row = 8 + row_bytes() * y;
    if (is_256) return b[row + x];
    std::uint8_t v = 0;
    // Plane p supplies bit p of the index, with the leftmost pixel in the top bit of a byte. For x
    // = 10 that is byte 1 of each plane, shifted right by 5.
    for (std::size_t p = 0; p < 4; ++p) {
      v = static_cast<std::uint8_t>(
          v | (((b[row + p * row_bytes() / 4 + x / 8] >> (7 - x % 8)) & 1) << p));
    }
    return v;
  }
  // Entry `i` as 6-bit blue, green, red.
  std::array<std::uint8_t, 3> entry(std::size_t i) const {
    // The 4 skips the "RGB " tag. Red is stored first with 256 colours and blue first with 16, so
    // one branch swaps them and both results can be compared with six_bit().
    const std::size_t at = palette_at() + 4 + 3 * i;
    if (is_256) return {b[at + 2], b[at + 1], b[at]};
    return {b[at], b[at + 1], b[at + 2]};
  }
  std::array<std::uint8_t, 3> colour(std::size_t x, std::size_t y) const {
    return entry(index(x, y));
  }
};

// 255 gives 63 and 192 gives 48. The reserved byte is left out, as a logo entry has only three
// channels.
std::array<std::uint8_t, 3> six_bit(const Colour& c) {
  return {static_cast<std::uint8_t>(c[0] >> 2), static_cast<std::uint8_t>(c[1] >> 2),
          static_cast<std::uint8_t>(c[2] >> 2)};
}

TEST(FooterStrip, ExpandsToTheDocumentedPicture) {
  const auto pairs = footer_strip_pairs();
  // 2534 bytes are 1267 pairs, each a pixel value and a run length.
  ASSERT_EQ(pairs.size(), 2534u);
  const Bytes first = {0, 46, 1, 3, 0, 33, 1, 3, 0, 31, 1, 1, 0, 128, 1, 3, 0, 34, 1, 3};
  EXPECT_TRUE(std::equal(first.begin(), first.end(), pairs.begin()));
  std::size_t pixels = 0;
  for (std::size_t i = 0; i < pairs.size(); i += 2) {
    EXPECT_LE(pairs[i], 1) << "pair " << i / 2;
    EXPECT_GE(pairs[i + 1], 1) << "pair " << i / 2;
    // Each row is coded on its own.
    EXPECT_LE(pixels % kFooterStripWidth + pairs[i + 1], kFooterStripWidth) << "pair " << i / 2;
    // Added after the row check, so that there `pixels` still counts what lies before the pair and
    // its remainder is the run's starting column. A run may end at the row's edge but not cross
    // it.
    pixels += pairs[i + 1];
  }
  EXPECT_EQ(pixels, kFooterStripBytes);

  const Bytes strip = expand_footer_strip();
  ASSERT_EQ(strip.size(), 10240u);
  // The two counts add up to 10240, that is 16 rows of 640, so no value other than 0 and 1 occurs.
  EXPECT_EQ(std::count(strip.begin(), strip.end(), 0), 9236);
  EXPECT_EQ(std::count(strip.begin(), strip.end(), 1), 1004);
  // The first pair is 46 zeros and the second three ones, so the ones cover 46 to 48.
  EXPECT_EQ(strip[45], 0);
  EXPECT_EQ(strip[46], 1);
  EXPECT_EQ(strip[48], 1);
  EXPECT_EQ(strip[49], 0);
}

TEST(BmpToLogo, SixteenColoursHundredByFifty) {
  const auto palette = common_palette();
  const PixelFn pixel = [](std::size_t x, std::size_t y) {
    return static_cast<std::uint8_t>((x + 3 * y) % 16);
  };
  const Bytes bmp = make_bmp(100, 50, 4, palette, pixel);
  const auto r = convert_bmp_to_logo(bmp, LogoMode::logo, kLogoFlagNoStrip | kLogoFlagNoDark);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.result, kLogo16Colours);
  EXPECT_EQ(std::string(r.logo.begin(), r.logo.begin() + 4), "ORBM");
  const LogoView logo{r.logo, false};
  // A 16-colour picture keeps its own size even in logo mode; the 640x480 canvas appears with 256
  // colours.
  EXPECT_EQ(logo.width(), 100u);
  EXPECT_EQ(logo.height(), 50u);
  EXPECT_EQ(logo.row_bytes(), 52u);
  // The tag sits at 8 + 52 * 50 = 2608. With 16 entries of 3 bytes behind it, tag and palette take
  // 4 + 48 = 52 bytes.
  EXPECT_EQ(std::string(r.logo.begin() + 2608, r.logo.begin() + 2612), "RGB ");
  EXPECT_EQ(r.logo.size(), 2608u + 52u);
  for (std::size_t y = 0; y < 50; ++y) {
    for (std::size_t x = 0; x < 100; ++x) {
      ASSERT_EQ(logo.colour(x, y), six_bit(palette[pixel(x, y)])) << x << "," << y;
    }
    // The last group holds 4 pixels in its high bits; the others are 0 in every plane.
    for (std::size_t p = 0; p < 4; ++p) EXPECT_EQ(r.logo[8 + 52 * y + 13 * p + 12] & 0x0F, 0);
  }
}

TEST(BmpToLogo, CentringAndFooterStrip) {
  struct Case {
    std::size_t w, h;
    LogoMode mode;
    std::uint8_t flags;
    std::size_t out_w, out_h, top, left;
    bool strip;
  };
  // Margins are half the free space, rounded down: 320x200 gives (480 - 200) / 2 = 140 and (640 -
  // 320) / 2 = 160, and 465 rows give 15 / 2 = 7. At full width the strip is drawn for 464 rows
  // but not for 465, while the narrow 500-row picture still gets it. The EPA picture keeps its
  // size and gets no strip.
  const Case cases[] = {
      {320, 200, LogoMode::logo, 0, 640, 480, 140, 160, true},
      {320, 200, LogoMode::logo, kLogoFlagNoStrip, 640, 480, 140, 160, false},
      {640, 480, LogoMode::logo, 0, 640, 480, 0, 0, false},
      {640, 464, LogoMode::logo, 0, 640, 480, 8, 0, true},
      {640, 465, LogoMode::logo, 0, 640, 480, 7, 0, false},
      {320, 200, LogoMode::epa, 0, 320, 200, 0, 0, false},
      {324, 7, LogoMode::logo, 0, 640, 480, 236, 158, true},
      // Taller than the screen: not centred vertically, the picture fills every row.
      {4, 500, LogoMode::logo, 0, 640, 500, 0, 318, true},
  };
  const auto palette = rainbow_palette();
  const PixelFn pixel = [](std::size_t x, std::size_t y) {
    return static_cast<std::uint8_t>(20 + (3 * x + 5 * y) % 200);
  };
  const Bytes strip = expand_footer_strip();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " flags " << int{c.flags});
    const auto r = convert_bmp_to_logo(make_bmp(c.w, c.h, 8, palette, pixel), c.mode, c.flags);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.result, kLogo256Colours);
    const LogoView logo{r.logo, true};
    ASSERT_EQ(logo.width(), c.out_w);
    ASSERT_EQ(logo.height(), c.out_h);
    const std::size_t row_bytes = round_up(c.out_w, 8);
    // After the 8-byte header and the rows come the 4-byte tag and 256 * 3 = 768 palette bytes.
    ASSERT_EQ(r.logo.size(), 8 + row_bytes * c.out_h + 772);
    EXPECT_EQ(std::string(r.logo.begin() + static_cast<long>(logo.palette_at()),
                          r.logo.begin() + static_cast<long>(logo.palette_at() + 4)),
              "RGB ");
    for (std::size_t y = 0; y < c.out_h; ++y) {
      for (std::size_t x = 0; x < row_bytes; ++x) {
        const std::size_t strip_row = c.out_h - 16;
        // The strip has to be tested before the picture because it overwrites it: 464 picture rows
        // from row 8 reach down to row 471, but the strip begins at row 464. Its values are
        // compared as raw indexes, whatever colours entries 0 and 1 hold.
        if (c.strip && y >= strip_row) {
          ASSERT_EQ(logo.index(x, y), strip[(y - strip_row) * 640 + x]) << x << "," << y;
        } else if (y >= c.top && y < c.top + c.h && x >= c.left && x < c.left + c.w) {
          ASSERT_EQ(logo.colour(x, y), six_bit(palette[pixel(x - c.left, y - c.top)]))
              << x << "," << y;
        } else {
          ASSERT_EQ(logo.index(x, y), 0) << x << "," << y;
        }
      }
    }
  }
}

TEST(BmpToLogo, DarkRuleOffGivesEntryZeroToTheFirstColourMet) {
  const auto palette = rainbow_palette();
  // Rows are read bottom-up, so the first colour met is the bottom-left pixel's.
  const PixelFn pixel = [](std::size_t x, std::size_t y) {
    // Colour 77 occurs at this one pixel, so finding it in entry 0 shows that this pixel was met
    // first.
    return static_cast<std::uint8_t>(x == 0 && y == 199 ? 77 : 100 + x % 50);
  };
  const auto r =
      convert_bmp_to_logo(make_bmp(320, 200, 8, palette, pixel), LogoMode::logo, kLogoFlagNoDark);
  ASSERT_EQ(r.result, kLogo256Colours);
  const LogoView logo{r.logo, true};
  // The picture's bottom-left corner on the canvas: 160 columns of margin, and row 140 + 199 =
  // 339.
  EXPECT_EQ(logo.index(160, 339), 0);
  EXPECT_EQ(logo.entry(0), six_bit(palette[77]));
  // Margins are filled with index 0, not with a fixed colour, so they take on whatever colour
  // entry 0 received.
  EXPECT_EQ(logo.colour(0, 0), six_bit(palette[77]));    // background row
  EXPECT_EQ(logo.colour(0, 200), six_bit(palette[77]));  // margin
}

TEST(BmpToLogo, PaletteRulesPerFlagBit) {
  // Picture colours: white, olive, grey 128, black, blue, silver (common palette indices).
  const std::vector<std::uint8_t> picture = {15, 3, 8, 0, 12, 7};
  struct Case {
    unsigned bits;
    LogoMode mode;
    std::uint8_t flags;
    std::array<std::uint8_t, 6> expected;  // logo index of each picture colour
  };
  // With no flags a 16-colour logo has black at 0, grey 128 at 7 and white at 15; the others take
  // the lowest free entries in the order met: olive 1, blue 2, silver 3. EPA mode also puts blue
  // at 9. Bit 0x10 frees grey, 0x20 white, 0x40 black and 0x80 blue, while 0x01 frees white and,
  // in logo mode, grey. With 256 colours white has no fixed entry, and grey and blue have one only
  // in EPA mode.
  const Case cases[] = {
      {4, LogoMode::logo, 0x00, {15, 1, 7, 0, 2, 3}},
      {4, LogoMode::epa, 0x00, {15, 1, 7, 0, 9, 2}},
      {4, LogoMode::logo, 0x01, {1, 2, 3, 0, 4, 5}},
      {4, LogoMode::epa, 0x01, {1, 2, 7, 0, 9, 3}},  // the EPA grey rule stays on
      {4, LogoMode::logo, 0x10, {15, 1, 2, 0, 3, 4}},
      {4, LogoMode::epa, 0x10, {15, 1, 2, 0, 9, 3}},
      {4, LogoMode::logo, 0x20, {1, 2, 7, 0, 3, 4}},
      {4, LogoMode::logo, 0x40, {15, 0, 7, 1, 2, 3}},
      {4, LogoMode::epa, 0x80, {15, 1, 7, 0, 2, 3}},
      {4, LogoMode::logo, 0xF1, {0, 1, 2, 3, 4, 5}},
      {8, LogoMode::logo, 0x00, {1, 2, 3, 0, 4, 5}},
      {8, LogoMode::epa, 0x00, {1, 2, 7, 0, 9, 3}},
      {8, LogoMode::epa, 0xC0, {0, 1, 7, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.bits << " bits, mode " << int(c.mode) << ", flags " << int{c.flags});
    auto palette = common_palette();
    if (c.bits == 8) {
      // Fills the palette up to 256 entries. make_bmp puts the pixels right behind the palette it
      // is given, so with 16 entries they would start at 118 instead of 1078.
      for (std::size_t i = 16; i < 256; ++i) {
        palette.push_back({static_cast<std::uint8_t>(i), 100, static_cast<std::uint8_t>(i), 0});
      }
    }
    const Bytes bmp = make_bmp(picture.size(), 1, c.bits, palette,
                               [&](std::size_t x, std::size_t) { return picture[x]; });
    const auto r = convert_bmp_to_logo(bmp, c.mode, c.flags);
    ASSERT_EQ(r.error, "");
    // A 1-row 256-colour logo-mode picture is centred; its row is row 239.
    const bool centred = c.bits == 8 && c.mode == LogoMode::logo;
    const LogoView logo{r.logo, c.bits == 8};
    for (std::size_t x = 0; x < picture.size(); ++x) {
      // Six pixels leave (640 - 6) / 2 = 317 columns on the left.
      const std::size_t lx = centred ? x + (640 - picture.size()) / 2 : x;
      const std::size_t ly = centred ? 239 : 0;
      EXPECT_EQ(logo.index(lx, ly), c.expected[x]) << "pixel " << x;
      // Checks the entry behind the index as well: a right index with a wrongly filled palette
      // would pass the line above.
      EXPECT_EQ(logo.colour(lx, ly), six_bit(palette[picture[x]])) << "pixel " << x;
    }
  }
}

TEST(BmpToLogo, RuleSearchesTakeTheFirstMatchingEntry) {
  // The filler is neither dark nor blue, and it becomes 250 >> 2 = 62, which can be told from the
  // 63 of a free entry.
  std::vector<Colour> palette(16, Colour{250, 250, 250, 0});
  palette[2] = {64, 50, 64, 9};       // first dark entry, reserved byte kept
  palette[3] = {10, 10, 10, 0};       // also dark
  palette[4] = {99, 99, 99, 99};      // too dark for grey
  palette[5] = {200, 50, 50, 7};      // first blue entry
  palette[6] = {100, 100, 100, 100};  // first grey: all four bytes equal and >= 100
  palette[8] = {200, 200, 200, 200};
  const Bytes bmp =
      make_bmp(8, 1, 4, palette, [](std::size_t, std::size_t) { return std::uint8_t{0}; });
  const auto r = convert_bmp_to_logo(bmp, LogoMode::epa, 0);
  ASSERT_EQ(r.result, kLogo16Colours);
  const LogoView logo{r.logo, false};
  using E = std::array<std::uint8_t, 3>;
  // 64 >> 2 = 16 and 50 >> 2 = 12, so palette entry 2 was chosen; entry 3 would read 2, 2, 2.
  EXPECT_EQ(logo.entry(0), (E{16, 12, 16}));
  EXPECT_EQ(logo.entry(7), (E{25, 25, 25}));
  EXPECT_EQ(logo.entry(9), (E{50, 12, 12}));
  // No colour of this BMP gives 63, so entry 15 did not come from its palette.
  EXPECT_EQ(logo.entry(15), (E{63, 63, 63}));
  EXPECT_EQ(logo.index(0, 0), 1);  // (250, 250, 250) takes the first free entry
}

TEST(BmpToLogo, AColourOfAllOnesIsNotTakenForAFreeEntry) {
  // FF FF FF FF is also how a free entry reads; the next colour must not overwrite it.
  std::vector<Colour> palette(16, Colour{0, 0, 0, 0});
  palette[1] = {0xFF, 0xFF, 0xFF, 0xFF};
  palette[2] = {0, 200, 0, 0};
  const std::vector<std::uint8_t> picture = {1, 2, 1, 2};
  const Bytes bmp =
      make_bmp(4, 1, 4, palette, [&](std::size_t x, std::size_t) { return picture[x]; });
  const auto r = convert_bmp_to_logo(bmp, LogoMode::logo, 0xF1);
  ASSERT_EQ(r.result, kLogo16Colours);
  const LogoView logo{r.logo, false};
  // Flags 0xF1 switch the fixed places off, so the first pixel takes entry 0. If that entry still
  // counted as free, the green of the second pixel would land there too and index(1, 0) would be
  // 0.
  EXPECT_EQ(logo.index(0, 0), 0);
  EXPECT_EQ(logo.index(1, 0), 1);
  EXPECT_EQ(logo.index(2, 0), 0);
  EXPECT_EQ(logo.colour(0, 0), six_bit(palette[1]));
  EXPECT_EQ(logo.colour(1, 0), six_bit(palette[2]));
}

TEST(BmpToLogo, RowBytesPastThePictureAreNotColours) {
  // EPA mode keeps a 6-pixel 256-colour row at 8 bytes: the two bytes past the picture go
  // out as read and take no palette entry.
  const std::vector<Colour> palette = {
      {0, 0, 200, 0}, {0, 0, 0, 0}, {0, 200, 0, 0}, {250, 250, 250, 0}};
  std::vector<Colour> full(256, Colour{1, 2, 3, 0});
  std::copy(palette.begin(), palette.end(), full.begin());
  // The bottom row is all black; the top row is three green pixels, then three light grey ones.
  // make_bmp pads each row with two zero bytes.
  const Bytes bmp = make_bmp(6, 2, 8, full, [](std::size_t x, std::size_t y) {
    return static_cast<std::uint8_t>(y == 0 ? (x < 3 ? 2 : 3) : 1);
  });
  const auto logo = convert_bmp_to_logo(bmp, LogoMode::epa, 0);
  ASSERT_EQ(logo.error, "");
  // Two rows of 8 bytes, top row first. The bottom row is read first and its black goes to entry
  // 0; then green gets 1 and light grey 2. The padding value 0 is red in the BMP palette, so if
  // padding counted as pixels, red would have taken entry 1 and moved the others up.
  const Bytes rows(logo.logo.begin() + 8, logo.logo.begin() + 24);
  EXPECT_EQ(rows, (Bytes{1, 1, 1, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const LogoView view{logo.logo, true};
  EXPECT_EQ(view.entry(1), six_bit(palette[2]));
  EXPECT_EQ(view.entry(2), six_bit(palette[3]));
  EXPECT_EQ(view.entry(3), (std::array<std::uint8_t, 3>{0x3F, 0x3F, 0x3F}));  // still free
}

TEST(BmpToLogo, RowsAreTakenAtTheBmpStride) {
  // A centred picture whose width is no multiple of 4: each row starts at its own BMP row,
  // so the picture is not sheared.
  const auto palette = rainbow_palette();
  const PixelFn pixel = [](std::size_t x, std::size_t y) {
    return static_cast<std::uint8_t>(20 + (x * 3 + y * 17) % 200);
  };
  const Bytes bmp = make_bmp(13, 5, 8, palette, pixel);
  const auto logo = convert_bmp_to_logo(bmp, LogoMode::logo, kLogoFlagNoStrip);
  ASSERT_EQ(logo.error, "");
  const LogoView view{logo.logo, true};
  ASSERT_EQ(view.width(), 640u);
  // Margins of 313 columns and 237 rows. The BMP rows are 16 bytes apart; stepping by 13 would
  // shift each further row by 3 more pixels.
  const std::size_t margin = (640 - 13) / 2, top = (480 - 5) / 2;
  for (std::size_t y = 0; y < 5; ++y) {
    for (std::size_t x = 0; x < 13; ++x) {
      ASSERT_EQ(view.colour(margin + x, top + y), six_bit(palette[pixel(x, y)])) << x << "," << y;
    }
  }
}

TEST(BmpToLogo, ColourDepthsOtherThanFourAndEightBitsAreRefused) {
  for (const unsigned bits : {1u, 2u, 16u, 24u, 32u, 0u}) {
    Bytes bmp = make_bmp(16, 16, 8, rainbow_palette(),
                         [](std::size_t, std::size_t) { return std::uint8_t{1}; });
    // Only this field changes in a BMP that otherwise converts, so the refusal can come from
    // nothing but the depth.
    tolvan::put_u16(bmp, 28, static_cast<std::uint16_t>(bits));
    const auto r = convert_bmp_to_logo(bmp, LogoMode::logo, 0);
    EXPECT_EQ(r.result, 0) << bits;
    // An unsupported depth is no error text, just result 0 with an empty logo. A caller that looks
    // only at `error` would take it for a success.
    EXPECT_EQ(r.error, "") << bits;
    EXPECT_TRUE(r.logo.empty()) << bits;
  }
  // Width and height are 0 and there is no palette, yet no reason comes back: the depth is judged
  // before those are.
  Bytes header_only(54, 0);
  tolvan::put_u16(header_only, 28, 24);
  EXPECT_EQ(convert_bmp_to_logo(header_only, LogoMode::epa, 0).error, "");
}

TEST(BmpToLogo, BadInputsAreRefusedWithAReason) {
  const PixelFn one = [](std::size_t, std::size_t) { return std::uint8_t{1}; };
  const Bytes small16 = make_bmp(100, 50, 4, common_palette(), one);
  const Bytes small256 = make_bmp(16, 4, 8, rainbow_palette(), one);
  // Both helpers take the bytes by value, so small16 and small256 stay whole for the other cases.
  const auto cut = [](Bytes b, std::size_t size) {
    b.resize(size);
    return b;
  };
  // Replaces the low half of a 32-bit field. The high half is already 0 at these sizes, so the
  // value written is the whole value.
  const auto with_u16 = [](Bytes b, std::size_t at, std::uint16_t v) {
    tolvan::put_u16(b, at, v);
    return b;
  };
  struct Case {
    const char* name;
    Bytes bmp;
    LogoMode mode;
    const char* reason;
  };
  // The palette cuts are one byte short: 117 of 118 and 1077 of 1078. A small16 row is 50 pixel
  // bytes and 2 of padding, so losing 3 bytes loses pixels. Widths 3217 and 6433 are one past the
  // widest that convert, both 3216 bytes a row. The 65535 x 65535 file lacks rows as well, but its
  // row width is reported first.
  const Case cases[] = {
      {"empty file", {}, LogoMode::logo, "header"},
      {"header cut", cut(small16, 31), LogoMode::logo, "header"},
      {"16-colour palette cut", cut(small16, 117), LogoMode::epa, "palette"},
      {"256-colour palette cut", cut(small256, 1077), LogoMode::epa, "palette"},
      {"no width", with_u16(small16, 18, 0), LogoMode::epa, "no pixels"},
      {"no height", with_u16(small256, 22, 0), LogoMode::logo, "no pixels"},
      {"256-colour row past buffer", make_bmp(3217, 1, 8, rainbow_palette(), one), LogoMode::epa,
       "row buffer"},
      {"16-colour row past buffer", make_bmp(6433, 1, 4, common_palette(), one), LogoMode::epa,
       "row buffer"},
      {"65535 x 65535", with_u16(with_u16(small256, 18, 0xFFFF), 22, 0xFFFF), LogoMode::epa,
       "row buffer"},
      {"tall, rows missing", with_u16(small256, 22, 0xFFFF), LogoMode::epa, "cut short"},
      {"tall centred, rows missing", with_u16(cut(small256, 1078 + 16), 22, 0xFFFF), LogoMode::logo,
       "cut short"},
      {"last pixel byte missing", cut(small16, small16.size() - 3), LogoMode::epa, "cut short"},
      {"pixel offset past the end", with_u16(small256, 10, 0xFFF0), LogoMode::logo, "cut short"},
  };
  for (const auto& c : cases) {
    const auto r = convert_bmp_to_logo(c.bmp, c.mode, 0);
    // The reason is looked for as a part of the message, so the words around it may change.
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.name << ": " << r.error;
    EXPECT_EQ(r.result, 0) << c.name;
    EXPECT_TRUE(r.logo.empty()) << c.name;
  }
}

TEST(BmpToLogo, LimitsThatStillConvert) {
  const PixelFn one = [](std::size_t, std::size_t) { return std::uint8_t{1}; };
  // Rows as wide as the row buffer.
  EXPECT_EQ(
      convert_bmp_to_logo(make_bmp(3216, 1, 8, rainbow_palette(), one), LogoMode::epa, 0).result,
      kLogo256Colours);
  EXPECT_EQ(
      convert_bmp_to_logo(make_bmp(6432, 1, 4, common_palette(), one), LogoMode::epa, 0).result,
      kLogo16Colours);
  // A file without the padding of its last row: the missing padding reads as 0.
  Bytes bmp = make_bmp(100, 50, 4, common_palette(), one);
  // Takes exactly the 2 padding bytes behind the 50 pixel bytes; one byte more is refused in the
  // test above.
  bmp.resize(bmp.size() - 2);
  const auto r = convert_bmp_to_logo(bmp, LogoMode::epa, kLogoFlagNoDark);
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.result, kLogo16Colours);
  const LogoView logo{r.logo, false};
  // The top row is stored last, so its rightmost pixel sits in the very last byte that is left.
  EXPECT_EQ(logo.colour(99, 0), six_bit(common_palette()[1]));
}

// Pixel colour of a BMP, for widths whose rows are read at the BMP stride.
std::array<std::uint8_t, 3> bmp_colour_at(const Bytes& b, std::size_t x, std::size_t y) {
  // Size, depth and pixel offset come from the header, but the palette is read at a fixed 54,
  // which holds only for a 40-byte info header.
  const std::size_t width = get_u32(b, 18), height = get_u32(b, 22), bits = get_u16(b, 28);
  const std::size_t stride = round_up((width * bits + 7) / 8, 4);
  const std::size_t at = get_u32(b, 10) + stride * (height - 1 - y);
  const std::uint8_t index =
      bits == 8 ? b[at + x]
                : static_cast<std::uint8_t>(x % 2 ? b[at + x / 2] & 0x0F : b[at + x / 2] >> 4);
  const std::size_t e = 54 + 4 * std::size_t{index};
  return {static_cast<std::uint8_t>(b[e] >> 2), static_cast<std::uint8_t>(b[e + 1] >> 2),
          static_cast<std::uint8_t>(b[e + 2] >> 2)};
}

TEST(LogoToBmp, RoundTripKeepsEveryPixelsColour) {
  struct Case {
    unsigned bits;
    std::size_t w, h;
    LogoMode mode;
  };
  // The logo-mode case with 256 colours is a full 640x480, since a smaller picture would come back
  // with its margins and fail the size checks.
  const Case cases[] = {
      {4, 24, 5, LogoMode::logo}, {4, 20, 3, LogoMode::epa},  // rows padded to 24 pixels
      {8, 64, 8, LogoMode::epa},  {8, 640, 480, LogoMode::logo},
      {8, 19, 6, LogoMode::epa},  // logo rows of 24 bytes, BMP rows of 20
      {8, 20, 6, LogoMode::epa},  {8, 21, 3, LogoMode::epa},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.w << "x" << c.h);
    const auto palette = c.bits == 4 ? common_palette() : rainbow_palette();
    const PixelFn pixel = [&](std::size_t x, std::size_t y) {
      return static_cast<std::uint8_t>(c.bits == 4 ? (x * 7 + y) % 6 + 1 : 30 + (x + 11 * y) % 150);
    };
    const Bytes original = make_bmp(c.w, c.h, c.bits, palette, pixel);
    const auto logo = convert_bmp_to_logo(original, c.mode, kLogoFlagNoStrip);
    ASSERT_EQ(logo.error, "");
    const auto back = convert_logo_to_bmp(logo.logo);
    ASSERT_EQ(back.error, "");
    const Bytes& b = back.bmp;
    const std::size_t palette_bytes = c.bits == 4 ? 64 : 1024;
    // Rounding a 4-bit row to 8 pixels equals rounding its bytes to 4: 20 pixels give 24 / 2 = 12
    // bytes, which is also the stride bmp_colour_at works out.
    const std::size_t row_bytes = c.bits == 4 ? round_up(c.w, 8) / 2 : round_up(c.w, 4);
    const std::size_t image = row_bytes * c.h;
    ASSERT_EQ(b.size(), 54 + palette_bytes + image);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(get_u32(b, 2), b.size());
    EXPECT_EQ(get_u32(b, 6), 0u);
    EXPECT_EQ(get_u32(b, 10), 54 + palette_bytes);
    EXPECT_EQ(get_u32(b, 14), 40u);
    EXPECT_EQ(get_u32(b, 18), c.w);
    EXPECT_EQ(get_u32(b, 22), c.h);
    EXPECT_EQ(get_u16(b, 26), 1);
    EXPECT_EQ(get_u16(b, 28), c.bits);
    EXPECT_EQ(get_u32(b, 30), 0u);
    EXPECT_EQ(get_u32(b, 34), image);
    // Horizontal and vertical resolution, in pixels per metre.
    EXPECT_EQ(get_u32(b, 38), 3780u);
    EXPECT_EQ(get_u32(b, 42), 3780u);
    EXPECT_EQ(get_u32(b, 46), 0u);
    EXPECT_EQ(get_u32(b, 50), 0u);
    for (std::size_t y = 0; y < c.h; ++y) {
      for (std::size_t x = 0; x < c.w; ++x) {
        ASSERT_EQ(bmp_colour_at(b, x, y), six_bit(palette[pixel(x, y)])) << x << "," << y;
      }
    }
  }
}

TEST(LogoToBmp, PaletteTagInAnyLetterCaseMeans256Colours) {
  // An 8x1 logo: 8 header bytes, one row of indexes 0 to 7, then the tag at 16, right where 8-byte
  // rows end. The palette entries start at 20.
  Bytes logo = {'O', 'R', 'B', 'M', 8, 0, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7, 'r', 'g', 'b', ' '};
  logo.resize(logo.size() + 768, 0);
  logo[20 + 3 * 5] = 0x3F;  // entry 5: red 63
  const auto r = convert_logo_to_bmp(logo);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(get_u16(r.bmp, 28), 8);
  EXPECT_EQ(r.bmp.size(), 54u + 1024 + 8);
  // The 6-bit 63 comes back as 63 << 2 = 252. Red moves from first place in the logo entry to
  // third in the BMP entry.
  EXPECT_EQ(r.bmp[54 + 4 * 5 + 2], 0xFC);
  EXPECT_EQ(r.bmp[54 + 1024 + 5], 5);
}

TEST(LogoToBmp, InputsThatCannotBeALogoAreRefused) {
  const auto made = convert_bmp_to_logo(
      make_bmp(16, 4, 4, common_palette(),
               [](std::size_t x, std::size_t) { return static_cast<std::uint8_t>(x % 16); }),
      LogoMode::epa, 0);
  ASSERT_EQ(made.result, kLogo16Colours);
  const Bytes& logo16 = made.logo;
  // The header claims over four thousand million pixels, so the claim has to be checked against
  // the 64 bytes present.
  Bytes huge = {'O', 'R', 'B', 'M', 0xFF, 0xFF, 0xFF, 0xFF};
  huge.resize(64, 0);
  // One byte short of the full 8 + 8 * 4 + 4 + 48 = 92.
  Bytes palette_cut(logo16.begin(), logo16.end() - 1);
  Bytes logo256 = {'O', 'R', 'B', 'M', 8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'R', 'G', 'B', ' '};
  // One byte short of the 768 that 256 entries need; the tag is whole, so only the palette is cut.
  logo256.resize(logo256.size() + 767, 0);
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"header cut", Bytes(logo16.begin(), logo16.begin() + 7)},
      {"65535 x 65535 in 64 bytes", huge},
      {"16-colour palette cut", palette_cut},
      {"256-colour palette cut", logo256},
  };
  for (const auto& [name, bytes] : cases) {
    const auto r = convert_logo_to_bmp(bytes);
    EXPECT_FALSE(r.error.empty()) << name;
    EXPECT_TRUE(r.bmp.empty()) << name;
  }
}

}  // namespace
}  // namespace tolvan::formats
