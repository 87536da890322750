// The layout gallery (tests/data/layouts, see its README): sound images of many layouts made
// by an image builder written apart from ours. Every one reads, lists, checks sound and
// round-trips; a small add and a release of the first component either leave a sound image
// that reads its layout as before, or are refused with the image unchanged.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/cli_harness.h"
#include "image/layout_hazards.h"
#include "inspect/check.h"
#include "support/image_builder.h"

namespace tolvan::testing {
namespace {

using nlohmann::json;

struct GalleryImage {
  const char* name;
  // What the gallery's README says of it.
  std::size_t members;
  std::uint32_t chain_start;
  std::uint32_t area_end;
  std::uint32_t checksum_page;
  const char* layout;
  // The kinds of the check's warnings, in order ("" for none).
  const char* warnings;
};

const GalleryImage kGallery[] = {
    {"normal-sysbios-first", 2, 0x10000, 0x30000, 0x31000, "normal", ""},
    // An add reaching past the area end would write over the System BIOS member's header.
    {"normal-chain-at-zero", 2, 0x0, 0x20000, 0x31000, "normal", "hazard"},
    {"normal-tag-mid-block", 1, 0x10000, 0x39000, 0x3D000, "normal", ""},
    {"normal-imd-check", 1, 0x10000, 0x30000, 0x31000, "normal", ""},
    {"normal-imd-signature", 1, 0x10000, 0x30000, 0x31000, "normal", ""},
    {"normal-rich", 8, 0x10000, 0x30000, 0x31000, "normal", ""},
    // The checksum page word lies 10 bytes past the area end, in an add's room.
    {"large-area-ends-at-bbss-block", 2, 0x20000, 0x60000, 0x60000, "large", "hazard"},
    // The image sum word lies in the bytes the area sum covers.
    {"large-page-locator-example", 1, 0x20000, 0x60000, 0x7F000, "large", "unchecked"},
    {"large-image-normal-layout", 1, 0x20000, 0x60000, 0x61000, "normal", ""},
    {"large-1m-sysbios-at-zero", 2, 0x10000, 0xE0000, 0xE0000, "large", "hazard"},
    {"large-1m-area-in-bbss-block", 8, 0x20000, 0xEE000, 0xEF000, "large", ""},
    {"large-1m-microcode", 1, 0x20000, 0xE0000, 0xE0000, "large", "hazard"},
    {"large-1m-btvga", 1, 0x20000, 0xE0000, 0xE0000, "large", "hazard"},
    {"large-2m-rich", 8, 0x20000, 0x1E0000, 0x1E0000, "large", "hazard"},
};

Bytes gallery_image(const char* name) {
  return read_file(std::filesystem::path(TOLVAN_TEST_DATA_DIR) / "layouts" /
                   (std::string(name) + ".bin"));
}

json parse(const RunResult& r) {
  EXPECT_EQ(r.err, "");
  return json::parse(r.out);
}

// The DOS command that releases `m` (a member of --list --json), and the answer to the slot
// menu that picks it when several slots of its kind are taken.
struct Release {
  std::vector<std::string> args;
  std::string input;
};

Release release_of(const json& m) {
  const std::string option = m["option"];
  const unsigned segment = m["load_segment"];
  char text[16];
  if (option == "/other") {
    std::snprintf(text, sizeof text, "%04X:0", segment);
    return {{"/other", text, "release"}, ""};
  }
  if (option == "/group") return {{"/group" + std::to_string(segment - 0x4029), "release"}, ""};
  std::string letter;
  if (option == "/vga") letter = std::string(1, static_cast<char>('1' + segment - 0x4080));
  if (option == "/pci") letter = std::string(1, static_cast<char>('A' + segment - 0x4086));
  if (option == "/isa") {
    const unsigned i = segment - 0x40A0;
    letter = std::string(1, static_cast<char>(i < 4 ? 'A' + i : '1' + i - 4));
  }
  return {{option, "release"}, letter.empty() ? "" : letter + "\n"};
}

class Gallery : public ::testing::TestWithParam<GalleryImage> {};

TEST_P(Gallery, ReadsListsChecksSoundAndRoundTrips) {
  const GalleryImage& g = GetParam();
  const Bytes image = gallery_image(g.name);
  CliSandbox box;
  box.write("b.bin", image);

  const RunResult listing = box.run({"b.bin", "/D", "/err"});
  EXPECT_EQ(listing.status, 0) << listing.out;

  const RunResult list = box.run({"--list", "--json", "b.bin"});
  ASSERT_EQ(list.status, 0) << list.err;
  const json doc = parse(list);
  EXPECT_EQ(doc["members"].size(), g.members);
  EXPECT_EQ(doc["image"]["chain_start"], g.chain_start);
  EXPECT_EQ(doc["image"]["area_end"], g.area_end);
  EXPECT_EQ(doc["image"]["checksum_page"], g.checksum_page);
  EXPECT_EQ(doc["image"]["layout"], g.layout);
  EXPECT_EQ(doc["chain_end"]["reason"], "erased");

  const RunResult check = box.run({"--check", "--json", "b.bin"});
  EXPECT_EQ(check.status, 0) << check.out;
  const json verdict = parse(check);
  EXPECT_EQ(verdict["sound"], true);
  EXPECT_EQ(verdict["faults"], json::array()) << verdict.dump(2);
  std::string kinds;
  for (const json& w : verdict["warnings"]) {
    if (!kinds.empty()) kinds += ' ';
    kinds += w["kind"].get<std::string>();
  }
  EXPECT_EQ(kinds, g.warnings) << verdict.dump(2);

  ASSERT_EQ(box.run({"--unpack", "b.bin", "dir"}).status, 0);
  const RunResult repack = box.run({"--repack", "b.bin", "dir", "--output", "out.bin"});
  EXPECT_EQ(repack.status, 0) << repack.err;
  EXPECT_TRUE(box.read("out.bin") == image) << "the unchanged folder repacks to other bytes";
  EXPECT_TRUE(box.read("b.bin") == image);
}

// A command either leaves a sound image that reads its layout as before, or is refused by
// the write guard with the image unchanged.
void expect_sound_or_refused(const Bytes& before, const Bytes& after, const RunResult& r,
                             const std::string& what) {
  if (r.status == 0) {
    EXPECT_FALSE(after == before) << what << ": nothing changed\n" << r.out;
    EXPECT_TRUE(inspect::check_image(after).empty()) << what;
    const auto change = image::layout_change(before, after);
    EXPECT_FALSE(change) << what << ": " << change->what;
  } else {
    EXPECT_NE(r.out.find("is not written: the change would damage the image"), std::string::npos)
        << what << "\n"
        << r.out;
    EXPECT_TRUE(after == before) << what;
  }
}

TEST_P(Gallery, ASmallAddAndAReleaseLeaveASoundImageOrNone) {
  const GalleryImage& g = GetParam();
  const Bytes image = gallery_image(g.name);

  CliSandbox add;
  add.write("b.bin", image);
  add.write_text("small.bin", "a small OEM code block");
  const RunResult added = add.run({"b.bin", "/oem1", "small.bin", "/err"});
  expect_sound_or_refused(image, add.read("b.bin"), added, "add");
  EXPECT_EQ(added.status, 0) << added.out;  // none of these layouts refuses it

  CliSandbox release;
  release.write("b.bin", image);
  const json first = parse(release.run({"--list", "--json", "b.bin"}))["members"][0];
  const Release command = release_of(first);
  std::vector<std::string> args = {"b.bin"};
  args.insert(args.end(), command.args.begin(), command.args.end());
  args.push_back("/err");
  const RunResult released = release.run(args, command.input);
  expect_sound_or_refused(image, release.read("b.bin"), released,
                          "release of " + first["item"].get<std::string>());
  EXPECT_EQ(released.status, 0) << released.out;
  EXPECT_EQ(parse(release.run({"--list", "--json", "b.bin"}))["members"].size(), g.members - 1);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Gallery, ::testing::ValuesIn(kGallery),
                         [](const ::testing::TestParamInfo<GalleryImage>& p) {
                           std::string name = p.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace tolvan::testing
