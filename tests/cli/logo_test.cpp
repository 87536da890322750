// --make-logo and --set-logo end to end: a photograph (PNG) and a drawing (JPEG) become 16-
// and 256-colour logos in gallery images, each image sound and its report showing them; the
// member is the one "/logo NAME.bmp" gives on the BMP we make; the preview holds the logo's
// pixels; refusals with their messages and exit codes; the same bytes from every build.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/cli_harness.h"
#include "cli/png_image.h"
#include "common/sha256.h"
#include "formats/logo_from_picture.h"
#include "formats/logo_preview.h"
#include "formats/picture_decode.h"
#include "image/image_layout.h"
#include "support/image_builder.h"

namespace tolvan::testing {
namespace {

// Runs the logo commands in sandboxes filled with fixture pictures and images, then checks exit
// status, messages and the files left behind. For --set-logo, expected_logo calls the formats
// library directly with the options of the test case, so the command line is held against the
// library and against the DOS-style add of the same BMP. That comparison cannot notice a change in
// the library itself, which is why the --make-logo test compares digests of whole output files
// instead.
const std::filesystem::path kData = std::filesystem::path(TOLVAN_TEST_DATA_DIR);

Bytes picture_file(const std::string& name) {
  return read_file(kData / "pictures" / name);
}

Bytes gallery(const std::string& name) {
  return read_file(kData / "layouts" / name);
}

// The BMP and logo that --set-logo makes for the image's flags, made here in the test.
formats::MadeLogo expected_logo(const Bytes& image, const std::string& picture, unsigned colours,
                                std::uint32_t w, std::uint32_t h, bool epa = false) {
  // The flags come from this layout, so callers pass the image as it was before the tool changed
  // it.
  const image::ImageLayout layout = image::read_image_layout(image).value();
  formats::LogoOptions o;
  o.width = w, o.height = h, o.colours = colours;
  o.mode = epa ? formats::LogoMode::epa : formats::LogoMode::logo;
  o.flags = layout.logo_flags;
  const Result<formats::Picture> p = formats::decode_picture(picture_file(picture));
  EXPECT_TRUE(p) << p.message();
  Result<formats::MadeLogo> made = formats::make_logo_bmp(*p, o);
  EXPECT_TRUE(made) << made.message();
  return std::move(*made);
}

// The size, depth and epa choice feed both the command line and expected_logo; the two results are
// comparable only because they share one row.
struct Case {
  const char* image;
  const char* picture;
  unsigned colours;
  std::uint32_t w, h;
  bool epa;
};

TEST(SetLogo, MemberIsTheOneOfTheDosAddOnOurBmpAndTheImageIsSound) {
  // Each image gets both pictures and both depths in its two rows. The widths used at 256 colours,
  // 120 and 640, are multiples of 8, because the tool refuses others at that depth.
  const Case cases[] = {
      {"normal-rich.bin", "photo.png", 16, 120, 80, false},
      {"normal-rich.bin", "drawing.jpg", 256, 120, 80, false},
      {"large-image-normal-layout.bin", "photo.png", 256, 640, 480, false},
      {"large-image-normal-layout.bin", "drawing.jpg", 16, 200, 100, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.image) + " " + c.picture + " " + std::to_string(c.colours));
    CliSandbox box;
    // Both copies start from the same bytes, so a difference at the end can come only from the two
    // commands.
    const Bytes before = gallery(c.image);
    box.write("ours.bin", before);
    box.write("dos.bin", before);
    box.write(c.picture, picture_file(c.picture));
    const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
    std::vector<std::string> args = {
        "--set-logo", "ours.bin", c.picture,   "--colours", std::to_string(c.colours),
        "--size",     size,       "--preview", "p.png"};
    if (c.epa) args.push_back("--epa");
    const RunResult set = box.run(args);
    ASSERT_EQ(set.status, 0) << set.err;

    // The DOS add of the same BMP, under the name --set-logo gives it.
    const formats::MadeLogo made = expected_logo(before, c.picture, c.colours, c.w, c.h, c.epa);
    // The name is stored with the member, so it has to match the one --set-logo derives: photo.png
    // gives photo.bmp. Another name would make the image comparison fail even with equal pixels.
    const std::string bmp = std::filesystem::path(c.picture).stem().string() + ".bmp";
    box.write(bmp, made.bmp);
    const RunResult dos = box.run({"dos.bin", c.epa ? "/epa" : "/logo", bmp});
    ASSERT_EQ(dos.status, 0) << dos.out;
    // Whole images are compared, so the member's place and the checksums count as well as its
    // contents.
    EXPECT_EQ(box.read("ours.bin"), box.read("dos.bin"));
    // Without this, two commands that both left the image alone would pass the comparison above.
    EXPECT_NE(box.read("ours.bin"), before);

    const RunResult check = box.run({"--check", "ours.bin"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;

    // The preview is the logo as the screen shows it.
    std::string why;
    const auto png = read_png(box.read("p.png"), why);
    const Result<formats::Picture> shown = formats::logo_shown_pixels(made.logo);
    ASSERT_TRUE(shown);
    // Where no PNG reader is available only the pixel comparison is left out; the image checks of
    // this case have already run, and the loop goes on to the next case.
    if (!png_reader_available()) continue;
    ASSERT_TRUE(png) << why;
    ASSERT_EQ(png->width, shown->width);
    ASSERT_EQ(png->height, shown->height);
    // The decoded PNG has three bytes a pixel and the shown logo four, so pixel 10 compares bytes
    // 30 to 32 with bytes 40 to 42. Alpha is not compared.
    for (std::size_t i = 0, n = std::size_t{png->width} * png->height; i < n; ++i) {
      ASSERT_EQ(png->rgb[i * 3], shown->rgba[i * 4]) << i;
      ASSERT_EQ(png->rgb[i * 3 + 1], shown->rgba[i * 4 + 1]) << i;
      ASSERT_EQ(png->rgb[i * 3 + 2], shown->rgba[i * 4 + 2]) << i;
    }
  }
}

TEST(SetLogo, DefaultsFollowTheCurrentLogoAndTheReportShowsIt) {
  CliSandbox box;
  box.write("bios.bin", gallery("normal-rich.bin"));
  box.write("photo.png", picture_file("photo.png"));
  // The image's logo is 64 x 32 at 16 colours: the new one takes its size and depth.
  const RunResult set = box.run({"--set-logo", "bios.bin", "photo.png"});
  ASSERT_EQ(set.status, 0) << set.err;
  // Neither --size nor --colours was given, so these numbers can come only from the logo already
  // in the image.
  EXPECT_NE(set.err.find("64 x 32, 16 colours"), std::string::npos) << set.err;
  const RunResult list = box.run({"--list", "bios.bin"});
  EXPECT_NE(list.out.find("photo.bmp"), std::string::npos) << list.out;
  const RunResult report = box.run({"--report", "bios.bin", "--output", "r.html"});
  ASSERT_EQ(report.status, 0) << report.err;
  const Bytes html = box.read("r.html");
  const std::string page(html.begin(), html.end());
  EXPECT_NE(page.find("photo.bmp"), std::string::npos);
  EXPECT_NE(page.find("<img"), std::string::npos);
}

TEST(SetLogo, DryRunWritesNothingButTheReport) {
  CliSandbox box;
  const Bytes before = gallery("normal-rich.bin");
  box.write("bios.bin", before);
  box.write("drawing.jpg", picture_file("drawing.jpg"));
  const RunResult r = box.run({"--set-logo", "bios.bin", "drawing.jpg", "--dry-run"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(box.read("bios.bin"), before);
  // The report goes to standard output, so a dry run that said nothing at all would fail here.
  EXPECT_FALSE(r.out.empty());
}

TEST(SetLogo, Refusals) {
  const Bytes png = picture_file("photo.png");
  // A noisy picture compresses badly: at 256 colours and 3200 x 1000 it cannot fit.
  formats::Picture noise;
  noise.width = 800, noise.height = 400;
  noise.rgba.resize(800 * 400 * 4);
  std::uint32_t seed = 1;
  for (auto& v : noise.rgba) {
    // The fixed seed gives the same noise on every run, and unsigned arithmetic wraps by
    // definition. The byte is taken from bits 16 to 23 because the low bits of such a generator
    // repeat after few steps. The first seed becomes 1103527590, which gives the byte 198.
    seed = seed * 1103515245u + 12345u;
    v = static_cast<std::uint8_t>(seed >> 16);
  }
  // Status 1 is for a picture that cannot be used or does not fit, 2 for a bad option value and 3
  // for a file that cannot be read. The width 100 is refused at 256 colours because it is 12 times
  // 8 and 4 over.
  const struct {
    const char* what;
    std::string file;
    Bytes bytes;
    std::vector<std::string> extra;
    int status;
    const char* message;
  } cases[] = {
      {"not a picture",
       "notes.txt",
       Bytes{'h', 'i', '\n'},
       {},
       1,
       "notes.txt: not a PNG, JPEG, GIF or BMP picture"},
      {"truncated PNG",
       "cut.png",
       Bytes(png.begin(), png.begin() + 200),
       {},
       1,
       "cut.png: PNG: damaged or cut short"},
      {"missing", "none.png", {}, {}, 3, "cannot read none.png"},
      {"bad colours", "photo.png", png, {"--colours", "64"}, 2, "--colours takes 16 or 256"},
      {"bad size", "photo.png", png, {"--size", "640*480"}, 2, "--size takes WIDTHxHEIGHT"},
      {"bad fit", "photo.png", png, {"--fit", "stretch"}, 2, "--fit takes scale, pad or crop"},
      {"256 colours, odd width",
       "photo.png",
       png,
       {"--colours", "256", "--size", "100x50"},
       1,
       "multiple of 8"},
      {"too large for the area",
       "noise.png",
       formats::encode_png(noise),
       {"--colours", "256", "--size", "3200x1000", "--fit", "crop"},
       1,
       "are free"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CliSandbox box;
    const Bytes before = gallery("normal-rich.bin");
    box.write("bios.bin", before);
    // A row without bytes leaves its file out of the sandbox, which is how the "missing" row gets
    // an unreadable name.
    if (!c.bytes.empty()) box.write(c.file, c.bytes);
    std::vector<std::string> args = {"--set-logo", "bios.bin", c.file};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult r = box.run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // A refusal at any stage, from option parsing to the search for free space, must leave the
    // image byte for byte as it was.
    EXPECT_EQ(box.read("bios.bin"), before);
  }
}

TEST(MakeLogo, SameBytesOnEveryBuild) {
  // Pinned from the Linux build: the Windows build under wine must write the same files.
  const struct {
    const char* picture;
    std::vector<std::string> options;
    const char* bmp_sha256;
    const char* png_sha256;
  } cases[] = {
      {"photo.png",
       {"--colours", "16"},
       "2821bfa7bb217399984a06d6913487bf3f04f18b56b5907df562b435acd4f46b",
       "c6f2af273159d29a41ca26508c15bea08d0ea9fa693de0014184cab8f6197c48"},
      {"drawing.jpg",
       {"--colours", "256", "--size", "96x64", "--fit", "crop"},
       "6cc3cb0e81a8332a8f9782d5136aa02b19081bb2669c31836aa9793fa1d06e06",
       "91393a360d53b7de2b9c2df8fd022f5169e1df11187ad54666d548da7044edd8"},
      {"frames.gif",
       {"--size", "16x8", "--dither", "none"},
       "095b826ec71be80ddc2a88dd39fb3910505558e56afb623dbe285e55d9008fc8",
       "761b5fc1773bea3be86c83ba906c227b494f63942bd9bd350e0bd72fdbd701ce"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    CliSandbox box;
    box.write(c.picture, picture_file(c.picture));
    std::vector<std::string> args = {"--make-logo", c.picture, "out.bmp", "--preview", "out.png"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = box.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The digests cover the complete files, headers and PNG compression included, so a change in
    // encoding fails here even if every pixel stays the same.
    EXPECT_EQ(sha256_hex(box.read("out.bmp")), c.bmp_sha256);
    EXPECT_EQ(sha256_hex(box.read("out.png")), c.png_sha256);
  }
}

}  // namespace
}  // namespace tolvan::testing
