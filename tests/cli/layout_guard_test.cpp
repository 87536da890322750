// No command may leave a layout that the next run refuses or reads differently: layouts
// whose written regions cover the BBSS record are refused when the image is read, and a
// release or replacement does not move a member reaching far past the area end.
#include <gtest/gtest.h>

#include <cstdio>

#include "cli/cli_harness.h"
#include "image/chain.h"
#include "support/image_builder.h"

namespace tolvan::testing {
namespace {

const std::string kBanner = "TOLVAN V2.20 BIOS component editor\n";
constexpr std::uint32_t kAreaEnd = 0x3C000;  // normal_image()

TEST(LayoutGuard, LayoutsWhoseFillsCoverTheRecordAreRefusedAtRead) {
  const struct {
    const char* what;
    void (*change)(ImagePlan&);
    std::string reason;
  } cases[] = {
      {"compressed area over the record", [](ImagePlan& s) { s.area_end_word = 0xF000; },
       "the compressed area covers the BBSS flags byte"},
      {"IMD area over the record",
       [](ImagePlan& s) {
         s.bbss_flags = 0x02;
         s.imd_area_word = 0xE000;
       },
       "the IMD area covers the BBSS flags byte"},
  };
  for (const auto& c : cases) {
    ImagePlan plan = normal_image();
    c.change(plan);
    plan.members = {{.segment = 0x4012, .name = "o.bin", .data = bytes_of("oem")}};
    const Bytes image = build_image(plan);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"/D"}, {"/oem1", "n.bin"}, {"/oem0", "release"}}) {
      CliSandbox box;
      box.write("b.bin", image);
      box.write_text("n.bin", "new");
      std::vector<std::string> args = {"b.bin"};
      args.insert(args.end(), command.begin(), command.end());
      const RunResult r = box.run(args);
      EXPECT_EQ(r.status, 1) << c.what << ' ' << command[0];
      EXPECT_EQ(r.out, kBanner + "b.bin: " + c.reason + "\n") << c.what << ' ' << command[0];
      EXPECT_TRUE(box.read("b.bin") == image) << c.what;
      EXPECT_EQ(box.files(), (std::vector<std::string>{"b.bin", "n.bin"})) << c.what;
    }
  }
}

// normal_image() with "first" (0x4013) and then "big.bin" (0x4012) whose span ends `past`
// bytes past the area end. A member reaching 0x3000 bytes past it covers the BBSS record
// at 0x3E100 (the builder writes the record over the member's data).
Bytes image_with_big_member(std::uint64_t past) {
  ImagePlan plan = normal_image();
  plan.members = {{.segment = 0x4013, .name = "first.bin", .data = bytes_of("first")}};
  const Bytes probe = build_image(plan);
  const std::uint64_t big_at = image::chain_entry_at(probe, 0x10000).next();
  const Bytes header_probe = make_member_file({.name = "big.bin", .data = Bytes(16, 0)});
  const std::uint64_t overhead = image::chain_entry_at(header_probe, 0).span - 16;
  const std::uint64_t data = kAreaEnd + past - big_at - overhead;
  plan.members.push_back({.segment = 0x4012, .name = "big.bin", .data = Bytes(data, 0x42)});
  return build_image(plan);
}

std::string hex5(std::uint64_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%05Xh", static_cast<unsigned>(v));
  return text;
}

TEST(LayoutGuard, AMemberReachingFarPastTheAreaEndIsNotMoved) {
  const Bytes image = image_with_big_member(0x3000);
  const std::uint64_t big_at = image::chain_entry_at(image, 0x10000).next();
  ASSERT_TRUE(image::chain_entry_at(image, static_cast<std::uint32_t>(big_at)).is_member());
  const std::string cannot_move =
      "the member at " + hex5(big_at) + " runs too far past the area end\n";
  const struct {
    std::vector<std::string> command;
    std::string out;  // after the banner
  } cases[] = {
      {{"/oem1", "release"}, "[OEM1] ROM not released: " + cannot_move},
      // The replacement of "first.bin" would move "big.bin" too.
      {{"/oem1", "n.bin"}, "n.bin not added: " + cannot_move},
  };
  for (const auto& c : cases) {
    CliSandbox box;
    box.write("b.bin", image);
    box.write_text("n.bin", "new");
    std::vector<std::string> args = {"b.bin"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    args.push_back("/err");
    const RunResult r = box.run(args);
    EXPECT_EQ(r.status, 1) << c.command[1];
    EXPECT_TRUE(r.out.starts_with(kBanner)) << r.out;
    EXPECT_TRUE(r.out.ends_with(c.out + "\n!!! Combine OEM1 have some error.\n")) << r.out;
    EXPECT_TRUE(box.read("b.bin") == image) << c.command[1];
  }
}

TEST(LayoutGuard, AMemberEndingInTheAddsRoomIsMovedWhole) {
  const Bytes image = image_with_big_member(40);
  const auto before = read_members(image);
  ASSERT_EQ(before.size(), 2u);
  CliSandbox box;
  box.write("b.bin", image);
  const RunResult r = box.run({"b.bin", "/oem1", "release", "/err"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.out.ends_with("[OEM1] ROM is release")) << r.out;
  const auto after = read_members(box.read("b.bin"));
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].offset, 0x10000u);
  EXPECT_EQ(after[0].name, "big.bin");
  EXPECT_TRUE(after[0].data == before[1].data);
}

}  // namespace
}  // namespace tolvan::testing
