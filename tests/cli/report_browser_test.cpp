// The report of the demo image in a real browser: headless Chromium renders it to a PNG, and
// the screenshot must show the map in colour and the logo at its own size with the pixels of
// the BMP an extract writes. Skips loudly when Chromium (Debian `chromium`) or zlib is
// missing; TOLVAN_CHROMIUM names another browser binary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "cli/cli_harness.h"
#include "cli/png_image.h"
#include "common/bytes.h"
#include "report/layout_map.h"

namespace tolvan::testing {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kWindowWidth = 1280;
constexpr int kWindowHeight = 1400;

std::optional<std::string> find_chromium() {
  if (const char* chosen = std::getenv("TOLVAN_CHROMIUM"); chosen != nullptr && *chosen != 0) {
    return std::string(chosen);
  }
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    for (const char* name : {"chromium", "chromium-browser"}) {
      const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
  }
  return std::nullopt;
}

std::string text_of(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Runs the browser headless on a page of the sandbox with a fresh profile; `mode` is
// "--dump-dom" or "--screenshot=FILE".
RunResult browse(const CliSandbox& box, const std::string& chromium, const std::string& page,
                 const std::string& mode, int run) {
  const fs::path profile = box.path("profile-" + std::to_string(run));
  std::vector<std::string> args = {
      "--headless",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--hide-scrollbars",
      "--force-device-scale-factor=1",
      "--user-data-dir=" + profile.string(),
      "--window-size=" + std::to_string(kWindowWidth) + "," + std::to_string(kWindowHeight)};
  // The browser's sandbox refuses to run as root; only then is it switched off.
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back(mode);
  args.push_back("file://" + box.path(page).string());
  const char* path = std::getenv("PATH");
  return box.run_program(
      chromium, args,
      {"HOME=" + box.dir().string(), "PATH=" + std::string(path ? path : ""),
       "XDG_CONFIG_HOME=" + profile.string(), "XDG_CACHE_HOME=" + profile.string()});
}

// What a small script reads from the laid-out page: the logo's natural size, its box, the
// map's box, in CSS pixels (one screenshot pixel each at scale factor 1), and the table.
struct Probe {
  int complete = 0, natural_width = 0, natural_height = 0;
  int logo_x = 0, logo_y = 0, logo_width = 0, logo_height = 0;
  int map_x = 0, map_y = 0, map_width = 0, map_height = 0;
  int table_rows = 0;  // rows of the member table that the browser lays out with a height
};

constexpr const char* kProbeScript =
    "<script>addEventListener('load',()=>{const i=document.querySelector('img.logo');"
    "const l=i.getBoundingClientRect();"
    "const m=document.querySelector('svg.map').getBoundingClientRect();"
    "document.title='probe '+[i.complete?1:0,i.naturalWidth,i.naturalHeight,l.left,l.top,"
    "l.width,l.height,m.left,m.top,m.width,m.height,"
    "[...document.querySelectorAll('table.members tr[data-member]')]"
    ".filter(r=>r.getBoundingClientRect().height>0).length].map(Math.round).join(' ');});"
    "</script>";

std::optional<Probe> read_probe(const std::string& dom) {
  const std::size_t at = dom.find("<title>probe ");
  if (at == std::string::npos) return std::nullopt;
  std::istringstream in(dom.substr(at + 13));
  Probe p;
  in >> p.complete >> p.natural_width >> p.natural_height >> p.logo_x >> p.logo_y >> p.logo_width >>
      p.logo_height >> p.map_x >> p.map_y >> p.map_width >> p.map_height >> p.table_rows;
  if (!in) return std::nullopt;
  return p;
}

// The colour of pixel (x, y) of a 4- or 8-bit BMP with a 40-byte info header, bottom-up.
std::uint32_t bmp_pixel(const Bytes& bmp, std::uint32_t x, std::uint32_t y) {
  const std::uint32_t width = tolvan::get_u32(bmp, 18), height = tolvan::get_u32(bmp, 22);
  const unsigned bits = tolvan::get_u16(bmp, 28);
  const std::uint32_t data = tolvan::get_u32(bmp, 10);
  const std::uint32_t stride = (width * bits + 31) / 32 * 4;
  const std::uint8_t byte = tolvan::get_u8(bmp, data + (height - 1 - y) * stride + x * bits / 8);
  const unsigned index = bits == 8 ? byte : (x % 2 == 0 ? byte >> 4 : byte & 0xF);
  const std::size_t entry = 54 + 4u * index;
  return (std::uint32_t{tolvan::get_u8(bmp, entry + 2)} << 16) |
         (std::uint32_t{tolvan::get_u8(bmp, entry + 1)} << 8) | tolvan::get_u8(bmp, entry);
}

bool near(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
        3) {
      return false;
    }
  }
  return true;
}

TEST(ReportBrowser, DemoReportShowsTheMapAndTheLogoAtItsSize) {
  const std::optional<std::string> chromium = find_chromium();
  if (!chromium) {
    GTEST_SKIP() << "SKIPPED: no chromium or chromium-browser on PATH (install Debian "
                    "`chromium`, or set TOLVAN_CHROMIUM); the report is not checked in a browser";
  }
  if (!png_reader_available()) {
    GTEST_SKIP() << "SKIPPED: built without zlib (Debian zlib1g-dev); the screenshot cannot "
                    "be read";
  }

  // The demo image: the sample, given its logo and VGA ROM as `make demo` does.
  CliSandbox box;
  const RunResult made = box.run_program(TOLVAN_SAMPLE_EXE, {box.dir().string()}, {});
  ASSERT_EQ(made.status, 0) << made.err;
  ASSERT_EQ(box.run({"sample.bin", "/logo", "logo.bmp", "/vga", "vga.rom"}).status, 0);
  const RunResult reported = box.run({"--report", "sample.bin"});
  ASSERT_EQ(reported.status, 0) << reported.err;
  const std::string page = text_of(box.read("sample.bin.html"));
  // The BMP an extract writes, to compare the picture with.
  ASSERT_EQ(box.run({"sample.bin", "/logo", "extract"}, "extracted.bmp\n").status, 0);
  const Bytes extracted = box.read("extracted.bmp");
  const Bytes source = box.read("logo.bmp");
  const auto width = static_cast<int>(tolvan::get_u32(source, 18));
  const auto height = static_cast<int>(tolvan::get_u32(source, 22));

  // The laid-out page, read by a script in a copy of it (the report itself has none).
  std::string probed = page;
  probed.insert(probed.rfind("</body>"), kProbeScript);
  box.write_text("probe.html", probed);
  const RunResult dom = browse(box, *chromium, "probe.html", "--dump-dom", 1);
  const std::optional<Probe> probe = read_probe(dom.out);
  ASSERT_TRUE(probe) << "status " << dom.status << "\n" << dom.out.substr(0, 400) << dom.err;
  EXPECT_EQ(probe->complete, 1);
  EXPECT_EQ(probe->natural_width, width);
  EXPECT_EQ(probe->natural_height, height);
  EXPECT_EQ(probe->logo_width, width);
  EXPECT_EQ(probe->logo_height, height);
  // The System BIOS and the five members of the demo image.
  EXPECT_EQ(probe->table_rows, 6);

  const RunResult shot =
      browse(box, *chromium, "sample.bin.html", "--screenshot=" + box.path("shot.png").string(), 2);
  ASSERT_TRUE(box.exists("shot.png")) << "status " << shot.status << "\n" << shot.err;
  std::string why;
  const std::optional<RgbImage> png = read_png(box.read("shot.png"), why);
  ASSERT_TRUE(png) << why;
  ASSERT_EQ(png->width, static_cast<std::uint32_t>(kWindowWidth));

  // The map is drawn in colour: where it lies, the colours of its larger regions each fill
  // a good number of pixels (antialiased edges give other colours, but only a few pixels
  // each).
  ASSERT_GT(probe->map_width, 0);
  ASSERT_LE(probe->map_y + probe->map_height, static_cast<int>(png->height));
  std::map<std::uint32_t, int> colours;
  for (int y = probe->map_y; y < probe->map_y + probe->map_height; ++y) {
    for (int x = probe->map_x; x < probe->map_x + probe->map_width; ++x) {
      ++colours[png->pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y))];
    }
  }
  for (const report::RegionKind kind :
       {report::RegionKind::system_bios, report::RegionKind::free_space,
        report::RegionKind::image_data, report::RegionKind::bbss_block,
        report::RegionKind::checksum_page}) {
    const std::string_view colour = report::style_of(kind).colour;  // "#rrggbb"
    const auto rgb =
        static_cast<std::uint32_t>(std::stoul(std::string(colour.substr(1)), nullptr, 16));
    // The checksum page is the smallest of them: 4 KB, about 8 x 20 pixels.
    EXPECT_GE(colours[rgb], 50) << report::style_of(kind).label << " " << colour;
  }
  std::size_t solid = 0;
  for (const auto& [rgb, count] : colours) solid += count >= 100 ? 1 : 0;
  EXPECT_GE(solid, 6u);

  // The logo shows the extracted BMP pixel for pixel.
  ASSERT_LE(probe->logo_y + height, static_cast<int>(png->height)) << "logo below the window";
  int wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t want =
          bmp_pixel(extracted, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      const std::uint32_t got = png->pixel(static_cast<std::uint32_t>(probe->logo_x + x),
                                           static_cast<std::uint32_t>(probe->logo_y + y));
      if (!near(want, got)) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << "pixels of the logo that differ from the extracted BMP";
}

}  // namespace
}  // namespace tolvan::testing
