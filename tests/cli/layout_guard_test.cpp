// No command may leave a layout that the next run refuses or reads differently: layouts
// whose written regions cover what the layout is read from are read, and the write guard
// refuses the writes that would change it; a release or replacement does not move a member
// reaching far past the area end.
#include <gtest/gtest.h>

#include <cstdio>

#include "cli/cli_harness.h"
#include "image/chain.h"
#include "image/layout_hazards.h"
#include "inspect/check.h"
#include "support/image_builder.h"

namespace tolvan::testing {
namespace {

const std::string kBanner = "TOLVAN V2.20 BIOS component editor\n";
constexpr std::uint32_t kAreaEnd = 0x3C000;  // normal_image()

Bytes random_bytes(std::size_t size) {
  Bytes bytes(size);
  std::uint32_t x = 12345;  // incompressible: the encoder stores it
  for (auto& b : bytes) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 24);
  return bytes;
}

// A hazardous layout is read as any other; of its writes only those that would change what
// the layout is read from are refused (image unchanged, the guard's message, status 1).
TEST(LayoutGuard, HazardousLayoutsAreReadAndOnlyWritesThatChangeThemAreRefused) {
  // normal_image() with one OEM member: BBSS tag at 0x3E100, flags byte at 0x3E0E6.
  const auto normal = [](void (*change)(ImagePlan&), bool finish = true) {
    ImagePlan plan = normal_image();
    change(plan);
    plan.members = {{.segment = 0x4012, .name = "o.bin", .data = bytes_of("oem")}};
    plan.finish = finish;
    return build_image(plan);
  };
  const Bytes area_over_record = normal([](ImagePlan& s) { s.area_end_word = 0xF000; });
  // (The checksum finish fills the IMD area: this image cannot have been finished.)
  const Bytes imd_over_record = normal(
      [](ImagePlan& s) {
        s.bbss_flags = 0x02;
        s.imd_area_word = 0xE000;
      },
      false);
  const Bytes flags_in_add_room = normal([](ImagePlan& s) {
    s.area_end_word = 0xD000;  // the add's room: 0x3D000 to 0x3D03E
    s.bbss_position = 0xD03E + 26;
  });
  // The area ends at the BBSS block start (0x60000): the checksum page word at 0x6000A is
  // the 11th byte of an add's room. A stored member "big.bin" (header 0x22 bytes) at the
  // chain start 0x20000 ends at 0x6000A with 0x3FFE8 data bytes.
  ImagePlan large = area_to_bbss_block_image(0x80000);
  large.finish = true;
  const Bytes page_word_in_add_room = build_image(large);
  constexpr std::size_t kBelowPageWord = 0x6000A - 0x20000 - 0x22;

  const std::string layout_changed = "the layout would no longer read as it did: ";
  const struct {
    const char* what;
    const Bytes& image;
    std::vector<std::string> command;
    std::size_t payload;  // bytes of n.bin
    std::string refused;  // empty: the command succeeds
  } cases[] = {
      {"area over the record", area_over_record, {"/D"}, 0, ""},
      {"area over the record", area_over_record, {"/oem1", "n.bin"}, 3, ""},
      {"area over the record",
       area_over_record,
       {"/oem0", "release"},
       0,
       layout_changed + "the BBSS flags byte at 0x3E0E6 changed"},
      {"IMD area over the record", imd_over_record, {"/D"}, 0, ""},
      {"IMD area over the record",
       imd_over_record,
       {"/oem1", "n.bin"},
       3,
       layout_changed + "the BBSS flags byte at 0x3E0E6 changed"},
      {"flags byte in the add's room", flags_in_add_room, {"/oem0", "release"}, 0, ""},
      {"page word in the add's room",
       page_word_in_add_room,
       {"/oem0", "big.bin"},
       kBelowPageWord,
       ""},
      {"page word in the add's room",
       page_word_in_add_room,
       {"/oem0", "big.bin"},
       kBelowPageWord + 1,
       layout_changed + "the checksum page word at 0x6000A changed"},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.what) + ", " + c.command[0] + " " +
                             (c.command.size() > 1 ? c.command[1] : "") + " " +
                             std::to_string(c.payload);
    CliSandbox box;
    box.write("b.bin", c.image);
    Bytes payload = random_bytes(c.payload);
    if (!payload.empty()) payload.back() = 0x5A;  // not the byte the page word holds
    box.write(c.command.size() > 1 ? c.command[1] : "n.bin", payload);
    std::vector<std::string> args = {"b.bin"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    const RunResult r = box.run(args);
    const Bytes after = box.read("b.bin");
    if (c.refused.empty()) {
      EXPECT_EQ(r.status, 0) << what << "\n" << r.out;
      EXPECT_EQ(r.out.find("is not written"), std::string::npos) << what << "\n" << r.out;
      EXPECT_EQ(after == c.image, c.command[0] == "/D") << what;
      EXPECT_TRUE(image::layout_reads_the_same(c.image, after)) << what;
      if (inspect::check_image(c.image).empty()) {
        EXPECT_TRUE(inspect::check_image(after).empty()) << what;
      }
    } else {
      EXPECT_EQ(r.status, 1) << what;
      EXPECT_NE(r.out.find("b.bin is not written: the change would damage the image:\n"),
                std::string::npos)
          << what << "\n"
          << r.out;
      std::string unwrapped = r.out;  // the 80-column console breaks the long line
      std::erase(unwrapped, '\n');
      EXPECT_NE(unwrapped.find(c.refused), std::string::npos) << what << "\n" << r.out;
      EXPECT_TRUE(after == c.image) << what;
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
