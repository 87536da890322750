// From a picture to the BMP the logo conversion takes: the fixed entries hold under every
// flag combination, no colour is lost in the conversion, the fit modes, determinism.
#include "formats/logo_from_picture.h"

#include <gtest/gtest.h>

#include <string>

#include "common/sha256.h"
#include "formats/logo_preview.h"
#include "formats/picture_decode.h"

namespace tolvan::formats {
namespace {

// A colourful test picture: gradients, a few saturated blocks (among them a blue the blue
// rule would take, and near-white and near-grey areas) and a dark corner.
Picture test_picture(std::uint32_t w, std::uint32_t h) {
  Picture p;
  p.width = w;
  p.height = h;
  p.rgba.resize(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* px = &p.rgba[(std::size_t{y} * w + x) * 4];
      px[0] = static_cast<std::uint8_t>(x * 255 / w);
      px[1] = static_cast<std::uint8_t>(y * 255 / h);
      px[2] = static_cast<std::uint8_t>(255 - x * 255 / w);
      if (x < w / 4 && y < h / 4) px[0] = 10, px[1] = 20, px[2] = 230;
      if (x > 3 * w / 4 && y < h / 4) px[0] = px[1] = px[2] = 250;
      if (x > 3 * w / 4 && y > 3 * h / 4) px[0] = px[1] = px[2] = 126;
      if (x < w / 8 && y > 7 * h / 8) px[0] = px[1] = px[2] = 5;
      px[3] = 255;
    }
  }
  return p;
}

// The logo's palette entry i as 8-bit values (red, green, blue), from its 6-bit values.
Rgb logo_entry(const Bytes& logo, unsigned colours, unsigned i) {
  const std::size_t w = get_u16(logo, 4), h = get_u16(logo, 6);
  const std::size_t c = colours == 16 ? (w + 7) / 8 * 4 : (w + 7) / 8 * 8;
  const std::size_t at = 12 + c * h + 3 * i;
  if (colours == 16) return {logo[at + 2], logo[at + 1], logo[at]};  // blue, green, red
  return {logo[at], logo[at + 1], logo[at + 2]};
}

TEST(LogoFromPicture, FixedEntriesHoldUnderEveryFlagCombination) {
  const Picture picture = test_picture(64, 32);
  const std::uint8_t bits[] = {kLogoFlagNoStrip, kLogoFlagNoGrey, kLogoFlagNoWhite, kLogoFlagNoDark,
                               kLogoFlagNoBlue};
  for (const LogoMode mode : {LogoMode::logo, LogoMode::epa}) {
    for (const unsigned colours : {16u, 256u}) {
      for (unsigned combo = 0; combo < 32; ++combo) {
        std::uint8_t flags = 0;
        for (unsigned b = 0; b < 5; ++b) {
          if (combo & (1u << b)) flags = static_cast<std::uint8_t>(flags | bits[b]);
        }
        SCOPED_TRACE(std::string(mode == LogoMode::epa ? "EPA" : "logo") + ", " +
                     std::to_string(colours) + " colours, flags " + std::to_string(flags));
        LogoOptions o;
        o.width = 64, o.height = 32, o.colours = colours, o.mode = mode, o.flags = flags;
        const Result<MadeLogo> made = make_logo_bmp(picture, o);
        ASSERT_TRUE(made) << made.message();

        // Every rule that is on finds its colour at its entry, 6-bit as the logo keeps it.
        const std::uint8_t f = conversion_flags(mode, flags);
        const bool epa = mode == LogoMode::epa;
        const bool sixteen = colours == 16 && !(f & kLogoFlagNoStrip);
        auto expect_entry = [&](bool on, unsigned i, Rgb c) {
          if (!on) return;
          EXPECT_EQ(logo_entry(made->logo, colours, i),
                    (Rgb{static_cast<std::uint8_t>(c.r >> 2), static_cast<std::uint8_t>(c.g >> 2),
                         static_cast<std::uint8_t>(c.b >> 2)}))
              << "entry " << i;
        };
        expect_entry(!(f & kLogoFlagNoDark), 0, {0, 0, 0});
        expect_entry((epa || sixteen) && !(f & kLogoFlagNoGrey), 7, {128, 128, 128});
        expect_entry(epa && !(f & kLogoFlagNoBlue), 9, {0, 0, 255});
        expect_entry(sixteen && !(f & kLogoFlagNoWhite), 15, {255, 255, 255});

        // No colour of our BMP was lost: the logo shows every pixel as the BMP does.
        const Result<Picture> ours = decode_bmp(made->bmp);
        const Result<Picture> shown = logo_shown_pixels(made->logo);
        ASSERT_TRUE(ours && shown);
        // A centred logo (256 colours, logo mode) holds the picture in the middle of 640 x 480.
        const bool centred = colours == 256 && mode == LogoMode::logo;
        const std::uint32_t left = centred ? (640 - 64) / 2 : 0, top = centred ? (480 - 32) / 2 : 0;
        ASSERT_EQ(shown->width, centred ? 640u : 64u);
        int wrong = 0;
        for (std::uint32_t y = 0; y < 32; ++y) {
          for (std::uint32_t x = 0; x < 64; ++x) {
            const std::uint8_t* a = ours->pixel(x, y);
            const std::uint8_t* b = shown->pixel(x + left, y + top);
            for (int c = 0; c < 3; ++c) wrong += expand6(a[c] >> 2u) != b[c];
          }
        }
        EXPECT_EQ(wrong, 0);
      }
    }
  }
}

// Squared error per sample against the picture: pixel by pixel, and of the means of 8 x 8
// blocks (what the eye sees of a dithered area from a distance).
struct Errors {
  double pixel = 0, block = 0;
};

Errors errors(const Picture& a, const Picture& b) {
  Errors e;
  for (std::size_t i = 0; i < a.rgba.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = static_cast<double>(a.rgba[i]) - static_cast<double>(b.rgba[i]);
    e.pixel += d * d;
  }
  e.pixel /= a.width * a.height * 3.0;
  std::size_t blocks = 0;
  for (std::uint32_t by = 0; by + 8 <= a.height; by += 8) {
    for (std::uint32_t bx = 0; bx + 8 <= a.width; bx += 8, ++blocks) {
      for (int c = 0; c < 3; ++c) {
        double d = 0;
        for (std::uint32_t y = by; y < by + 8; ++y) {
          for (std::uint32_t x = bx; x < bx + 8; ++x)
            d += static_cast<double>(a.pixel(x, y)[c]) - static_cast<double>(b.pixel(x, y)[c]);
        }
        e.block += (d / 64) * (d / 64);
      }
    }
  }
  e.block /= static_cast<double>(blocks) * 3.0;
  return e;
}

TEST(LogoFromPicture, QuantisedPictureStaysCloseAndDitheringKeepsAreaColours) {
  const Picture picture = test_picture(96, 48);
  for (const unsigned colours : {16u, 256u}) {
    Errors by_mode[2];
    for (const DitherMode dither : {DitherMode::floyd_steinberg, DitherMode::none}) {
      LogoOptions o;
      o.width = 96, o.height = 48, o.colours = colours, o.mode = LogoMode::epa, o.dither = dither;
      const Result<MadeLogo> made = make_logo_bmp(picture, o);
      ASSERT_TRUE(made) << made.message();
      const Result<Picture> shown = logo_shown_pixels(made->logo);
      ASSERT_TRUE(shown);
      by_mode[dither == DitherMode::none] = errors(picture, *shown);
    }
    SCOPED_TRACE(std::to_string(colours) + " colours");
    // Nearest colours alone: 16 colours within 20 levels rms, 256 within 5.
    EXPECT_LT(by_mode[1].pixel, colours == 16 ? 400.0 : 25.0);
    // Dithering trades pixel error for area colour: its block means are closer.
    EXPECT_LT(by_mode[0].block, by_mode[1].block);
    EXPECT_LT(by_mode[0].block, colours == 16 ? 100.0 : 4.0);
  }
}

TEST(LogoFromPicture, FitModesAndPadding) {
  // A white 40 x 20 picture into 20 x 20: scale keeps it whole with black bars above and
  // below, crop fills the square, pad keeps the middle 20 columns unscaled.
  Picture white;
  white.width = 40, white.height = 20;
  white.rgba.assign(40 * 20 * 4, 255);
  const Picture scaled = fit_picture(white, 20, 20, FitMode::scale);
  EXPECT_EQ(scaled.pixel(10, 0)[0], 0);
  EXPECT_EQ(scaled.pixel(10, 10)[0], 255);
  EXPECT_EQ(scaled.pixel(10, 19)[0], 0);
  const Picture cropped = fit_picture(white, 20, 20, FitMode::crop);
  EXPECT_EQ(cropped.pixel(0, 0)[0], 255);
  EXPECT_EQ(cropped.pixel(19, 19)[0], 255);
  const Picture padded = fit_picture(white, 60, 20, FitMode::pad);
  EXPECT_EQ(padded.pixel(5, 10)[0], 0);
  EXPECT_EQ(padded.pixel(30, 10)[0], 255);
  // Transparency composes over black.
  Picture half = white;
  for (std::size_t i = 3; i < half.rgba.size(); i += 4) half.rgba[i] = 0;
  EXPECT_EQ(fit_picture(half, 40, 20, FitMode::scale).pixel(3, 3)[0], 0);
}

TEST(LogoFromPicture, RefusedOptions) {
  const Picture picture = test_picture(16, 16);
  const struct {
    std::uint32_t w, h;
    unsigned colours;
    const char* message;
  } cases[] = {
      {100, 50, 256, "multiple of 8"},
      {4000, 10, 256, "more than the 3216"},
      {0, 10, 16, "cannot be made"},
      {16, 16, 64, "16 or 256 colours"},
  };
  for (const auto& c : cases) {
    LogoOptions o;
    o.width = c.w, o.height = c.h, o.colours = c.colours;
    const Result<MadeLogo> made = make_logo_bmp(picture, o);
    ASSERT_FALSE(made);
    EXPECT_NE(made.message().find(c.message), std::string::npos) << made.message();
  }
}

TEST(LogoFromPicture, SameBytesEveryTime) {
  // Pinned: the Windows build must give these bytes too (the CLI suite checks it there).
  LogoOptions o;
  o.width = 64, o.height = 32, o.colours = 16;
  const Result<MadeLogo> a = make_logo_bmp(test_picture(64, 32), o);
  const Result<MadeLogo> b = make_logo_bmp(test_picture(64, 32), o);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->bmp, b->bmp);
}

}  // namespace
}  // namespace tolvan::formats
