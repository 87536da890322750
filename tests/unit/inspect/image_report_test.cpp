// The facts of an image: members in chain order with their fields and checks, where the
// chain ends, the space figures, micro code, boot-block VGA and checksum state.
#include "inspect/image_report.h"

#include <gtest/gtest.h>

#include "image/image_checksums.h"
#include "inspect/check.h"
#include "lzh/member_header.h"
#include "support/image_builder.h"
#include "support/microcode_records.h"

namespace tolvan::inspect {
namespace {

using testing::bytes_of;
using testing::MemberPlan;

// A finished image of three OEM members of 60, `middle` and 60 bytes.
tolvan::Bytes three_members_image(std::size_t middle) {
  auto plan = testing::normal_image();
  plan.members = {{0x4012, 0, "a.bin", tolvan::Bytes(60, 1)},
                  {0x4013, 0, "b.bin", tolvan::Bytes(middle, 2)},
                  {0x4014, 0, "c.bin", tolvan::Bytes(60, 3)}};
  plan.finish = true;
  return testing::build_image(plan);
}

TEST(ImageReport, MembersInChainOrderWithTheirFields) {
  auto plan = testing::normal_image();
  plan.members = {{0x4000, 0, "logo.bmp", bytes_of("picture")},
                  {0x4086, 0, "pci.rom", bytes_of("rom")},
                  {0x402B, 0, "g2.bin", {}},
                  {0x4046, 0x12, "odd.bin", {1}}};
  const tolvan::Bytes image = testing::build_image(plan);
  const ImageReport r = inspect_image(image);
  ASSERT_FALSE(r.layout_error);
  ASSERT_TRUE(r.system_bios);
  EXPECT_EQ(r.system_bios->index, 0u);
  EXPECT_EQ(r.system_bios->offset, 0u);
  EXPECT_EQ(r.system_bios->span, 0x8000u);

  const auto found = testing::read_members(image);
  ASSERT_EQ(r.members.size(), found.size());
  const struct {
    std::uint8_t code;
    const char* option;
    const char* item;
  } types[] = {{5, "/logo", "LOGO BitMap"},
               {13, "/pci", "PCI ROM[A]"},
               {53, "/group", "GROUP ROM[ 2]"},
               {4, "/other", "Other(4046:0012)"}};
  for (std::size_t i = 0; i < found.size(); ++i) {
    const MemberFacts& m = r.members[i];
    EXPECT_EQ(m.index, i + 1);
    EXPECT_EQ(m.offset, found[i].offset);
    EXPECT_EQ(m.span, found[i].span);
    EXPECT_EQ(m.method, "-lh0-");
    EXPECT_EQ(m.load_segment, found[i].segment);
    EXPECT_EQ(m.stored_name, found[i].name);
    EXPECT_EQ(m.stored_name_hex, "");
    EXPECT_TRUE(m.header_sum_ok);
    EXPECT_TRUE(m.crc_usable);
    EXPECT_EQ(m.decode, DecodeStatus::decoded);
    EXPECT_TRUE(m.crc_matches());
    EXPECT_EQ(m.decoded_size, plan.members[i].data.size());
    EXPECT_EQ(m.type_code, types[i].code);
    EXPECT_EQ(m.option, types[i].option);
    EXPECT_EQ(m.item_name, types[i].item);
  }
  EXPECT_EQ(r.chain_end, ChainEnd::erased);
  EXPECT_EQ(r.chain_end_offset, found.back().offset + found.back().span);

  std::uint32_t used = 0x10000;
  for (const auto& m : found) used += static_cast<std::uint32_t>(m.span);
  EXPECT_EQ(r.space.used, used);
  EXPECT_EQ(r.space.space, 0x3C000u);
  EXPECT_EQ(r.space.remain, 0x3C000u - used);
}

TEST(ImageReport, StoredNameWithControlAndHighBytesKeepsItsBytesAsHex) {
  auto plan = testing::normal_image();
  plan.members = {{0x4000, 0, std::string("a\x1b[2J\xe9.bin"), {}}};
  const ImageReport r = inspect_image(testing::build_image(plan));
  ASSERT_EQ(r.members.size(), 1u);
  EXPECT_EQ(r.members[0].stored_name_text, "a?[2J?.bin");
  EXPECT_EQ(r.members[0].stored_name_hex, "611b5b324ae92e62696e");
}

TEST(ImageReport, IsaAddressInTheOffsetWordStillSums) {
  // The add writes the ISA address over a header whose sum has the word 0.
  auto plan = testing::normal_image();
  tolvan::Bytes member = testing::make_stored_member({0x40A0, 0, "isa.rom", {0x55, 0xAA, 1}});
  tolvan::put_u16(member, lzh::member_field::kLoadOffset, 0xC800);
  plan.members = {{0, 0, "", {}, member}};
  const ImageReport r = inspect_image(testing::build_image(plan));
  ASSERT_EQ(r.members.size(), 1u);
  EXPECT_TRUE(r.members[0].header_sum_ok);
  EXPECT_TRUE(r.members[0].header_sum_with_zero_offset);
  EXPECT_EQ(r.members[0].load_offset, 0xC800);
}

TEST(ImageReport, DecodeFailureAndCrcMismatchAreFacts) {
  auto plan = testing::normal_image();
  tolvan::Bytes bad_crc = testing::make_stored_member({0x4000, 0, "a", bytes_of("abc")});
  bad_crc.back() ^= 1;  // data changed, CRC and header sum kept
  lzh::NewMemberHeader h;
  h.compressed_size = 4;
  h.original_size = 100;
  h.load_address = {0x4002, 0};
  h.name = "b";
  tolvan::Bytes bad_stream = lzh::write_member_header(h);
  bad_stream.insert(bad_stream.end(), {0, 0, 0, 0});  // a block of 0 symbols: "Bad table"
  plan.members = {{0, 0, "", {}, bad_crc}, {0, 0, "", {}, bad_stream}};
  const ImageReport r = inspect_image(testing::build_image(plan));
  ASSERT_EQ(r.members.size(), 2u);
  EXPECT_EQ(r.members[0].decode, DecodeStatus::decoded);
  EXPECT_FALSE(r.members[0].crc_matches());
  EXPECT_EQ(r.members[1].decode, DecodeStatus::failed);
  EXPECT_EQ(r.members[1].decode_message, "Bad table");
}

TEST(ImageReport, MembersPastTheDecodeBudgetAreNotExpanded) {
  // A few bytes of data can claim 64 MB of output each: what one inspection expands in all
  // is bounded too, so that no image of many such members makes the check (and every
  // guarded write) run for hours.
  const tolvan::Bytes image = three_members_image(60);
  const ImageReport whole = inspect_image(image);
  EXPECT_EQ(whole.members[2].decode, DecodeStatus::decoded);
  // Room for the System BIOS member and 100 bytes more: the member that reaches past them
  // is the last one expanded.
  const ImageReport r = inspect_image(image, whole.system_bios->original_size + 100);
  ASSERT_EQ(r.members.size(), 3u);
  EXPECT_EQ(r.members[0].decode, DecodeStatus::decoded);
  EXPECT_EQ(r.members[1].decode, DecodeStatus::decoded);
  EXPECT_EQ(r.members[2].decode, DecodeStatus::over_budget);
  // The check names it, but a member not looked at does not stop a write.
  const std::vector<Fault> faults = check_report(r, image);
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].kind, FaultKind::decode);
  EXPECT_EQ(faults[0].member, 3u);
  EXPECT_FALSE(faults[0].guards_writes);
}

// The inspection that keeps what it decoded gives the facts of the one that does not, and
// the data decoded_members gives, whatever the budget leaves undecoded.
TEST(ImageReport, DecodedDataKeptByTheInspectionIsThatOfDecodedMembers) {
  const tolvan::Bytes image = three_members_image(3000);
  const std::uint64_t bios = inspect_image(image).system_bios->original_size;
  for (const std::uint64_t budget : {kMaxInspectionDecode, bios + 100, bios, std::uint64_t{0}}) {
    std::vector<std::optional<tolvan::Bytes>> kept;
    const ImageReport r = inspect_image(image, budget, kept);
    const ImageReport plain = inspect_image(image, budget);
    ASSERT_EQ(r.members.size(), plain.members.size());
    for (std::size_t i = 0; i < r.members.size(); ++i) {
      EXPECT_EQ(r.members[i].decode, plain.members[i].decode) << budget << " " << i;
      EXPECT_EQ(r.members[i].decoded_size, plain.members[i].decoded_size) << budget << " " << i;
    }
    EXPECT_EQ(kept, decoded_members(image, r, budget)) << budget;
    EXPECT_EQ(kept.size(), r.members.size() + 1);
  }
  std::vector<std::optional<tolvan::Bytes>> kept(2);
  EXPECT_TRUE(inspect_image(tolvan::Bytes(0x1000, 0xFF), kMaxInspectionDecode, kept).layout_error);
  EXPECT_TRUE(kept.empty());
}

TEST(ImageReport, ChecksumStateBeforeAndAfterTheFinish) {
  for (bool imd : {false, true}) {
    auto plan = testing::normal_image();
    if (imd) plan.bbss_flags = 0x02;
    plan.members = {{0x4000, 0, "a", bytes_of("abc")}};
    tolvan::Bytes image = testing::build_image(plan);
    image[0x3C000 + 0xFFE] ^= 0x55;  // whatever the builder left, the sum is now wrong
    EXPECT_FALSE(inspect_image(image).checksums.holds()) << imd;
    image::finish_image(image, testing::layout_of(image));
    const ChecksumFacts c = inspect_image(image).checksums;
    EXPECT_TRUE(c.holds()) << imd;
    EXPECT_EQ(c.word_sum, 0);
    EXPECT_EQ(c.imd_check, imd);
    if (imd) {
      EXPECT_EQ(c.byte_sum, 0);
    }
  }
}

TEST(ImageReport, MicrocodeSlotsOfTheAreaAndOfTheMember) {
  auto plan = testing::normal_image();
  plan.microcode_slots = {testing::update_record({0x07, 0x00000F29, 0x04}),
                          testing::bridge_record({})};
  tolvan::Bytes code = testing::update_record({0x11, 0x00000686, 0x02});
  code.resize(5000, 0);  // two whole slots and a partial third
  plan.members = {{0x4001, 0, "cpucode.bin", code}};
  const ImageReport r = inspect_image(testing::build_image(plan));
  ASSERT_EQ(r.microcode.size(), 4u);
  EXPECT_EQ(r.microcode[0].member_index, -1);
  EXPECT_EQ(r.microcode[0].offset, 0x3D000u);
  EXPECT_TRUE(r.microcode[0].update_record);
  EXPECT_EQ(r.microcode[0].update_id, 0x07);
  EXPECT_EQ(r.microcode[0].cpuid, 0x0F29);
  EXPECT_EQ(r.microcode[0].package, "PGA478");
  EXPECT_TRUE(r.microcode[1].bridge_record);
  EXPECT_EQ(r.microcode[1].north_bridge, 0x11223344u);
  EXPECT_EQ(r.microcode[2].member_index, 1);
  EXPECT_EQ(r.microcode[2].package, "MOBILE");
  EXPECT_EQ(r.microcode[3].offset, 2048u);
}

TEST(ImageReport, LayoutErrorGivesOnlyTheReason) {
  const ImageReport r = inspect_image(tolvan::Bytes(0x1000, 0xFF));
  ASSERT_TRUE(r.layout_error);
  EXPECT_EQ(*r.layout_error, "image is smaller than 128 KB");
  EXPECT_TRUE(r.members.empty());
}

TEST(ImageReport, BootBlockVgaRom) {
  auto plan = testing::large_image();
  plan.btvga_marker = 0x1C000;
  plan.btvga_rom = tolvan::Bytes(1024, 0);
  plan.btvga_rom[0] = 0x55;
  plan.btvga_rom[1] = 0xAA;
  plan.btvga_rom[2] = 2;
  plan.btvga_rom[3] = 0x01;  // sum 0x55 + 0xAA + 2 + 1 = 0x102: low byte 2
  const tolvan::Bytes image = testing::build_image(plan);
  const BtvgaFacts b = inspect_image(image).btvga;
  EXPECT_TRUE(b.marker_found);
  EXPECT_TRUE(b.rom_present);
  EXPECT_EQ(b.area_offset, image.size() - 0x20000 + 0x1C010);
  EXPECT_EQ(b.rom_length, 1024u);
  EXPECT_TRUE(b.rom_fits);
  EXPECT_EQ(b.rom_sum, 2);
}

// A member's own bytes leave out the fields the checksum finish and the boot-block VGA write
// write: the digest is that of the bytes a walk over the range keeps.
TEST(ImageReport, OwnBytesDigestLeavesOutTheWrittenFields) {
  auto plan = testing::large_image();
  plan.btvga_marker = 0x1C000;
  plan.finish = true;
  const tolvan::Bytes image = testing::build_image(plan);
  const ImageReport r = inspect_image(image);
  ASSERT_TRUE(r.btvga.marker_found);
  ASSERT_GT(r.btvga.room, 0);
  const std::uint64_t sum = r.checksums.area_sum_offset;
  const std::uint64_t image_sum = r.checksums.image_sum_offset;
  const std::uint64_t btvga = r.btvga.area_offset;
  const auto kept = [&](std::uint64_t at) {
    const bool in_sum = at >= sum && at < sum + 2;
    const bool in_image_sum =
        at >= image_sum && at < image_sum + (r.layout.imd_check ? image::kImdAreaSize : 2);
    const bool in_btvga = at >= btvga && at < btvga + static_cast<std::uint64_t>(r.btvga.room);
    return !in_sum && !in_image_sum && !in_btvga;
  };
  const std::pair<std::uint64_t, std::uint64_t> ranges[] = {{0, image.size()},
                                                            {sum - 5, sum + 5},
                                                            {sum, sum + 1},
                                                            {sum + 1, sum + 9},
                                                            {image_sum - 3, image_sum + 1},
                                                            {btvga - 16, btvga + 16},
                                                            {0x100, 0x100},
                                                            {0x200, 0x100},
                                                            {image.size() - 8, image.size() + 100}};
  for (const auto& [from, to] : ranges) {
    tolvan::Bytes walked;
    for (std::uint64_t at = from; at < std::min<std::uint64_t>(to, image.size()); ++at) {
      if (kept(at)) walked.push_back(image[at]);
    }
    EXPECT_EQ(own_bytes_digest(image, r, from, to), bytes_digest(walked))
        << std::hex << from << ".." << to;
  }
}

}  // namespace
}  // namespace tolvan::inspect
