// The check: a table of damaged images, each fault named by its member and offset; sound
// images give none. The guard: only faults an image did not have count.
#include "inspect/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "image/chain.h"
#include "image/image_checksums.h"
#include "lzh/member_header.h"
#include "platform/format.h"
#include "support/image_builder.h"

namespace tolvan::inspect {
namespace {

using testing::bytes_of;
using testing::MemberPlan;

testing::ImagePlan three_members() {
  auto plan = testing::normal_image();
  // The logo member holds what starts as a logo bitmap does, so that it draws no warning.
  plan.members = {{0x4000, 0, "logo.bmp", bytes_of("ORBMpic")},
                  {0x4086, 0, "pci.rom", bytes_of("option rom")},
                  {0x4012, 0, "oem0.bin", bytes_of("oem code")}};
  plan.finish = true;
  return plan;
}

// Offset of chain member `i` (1-based) in `image`.
std::uint32_t member_at(const tolvan::Bytes& image, std::size_t i) {
  return testing::read_members(image).at(i - 1).offset;
}

bool has_fault(const std::vector<Fault>& faults, FaultKind kind, std::optional<unsigned> member,
               std::uint64_t offset) {
  for (const Fault& f : faults) {
    if (f.kind == kind && f.member == member && f.offset == offset) return true;
  }
  return false;
}

std::string lines(const std::vector<Fault>& faults) {
  std::string out;
  for (const Fault& f : faults) out += f.line() + "\n";
  return out;
}

TEST(Check, SoundImagesHaveNoFault) {
  for (auto plan : {three_members(), testing::large_image()}) {
    plan.finish = true;
    const tolvan::Bytes image = testing::build_image(plan);
    EXPECT_EQ(lines(check_image(image)), "");
  }
}

TEST(Check, EachDamageIsNamedByMemberAndOffset) {
  struct Case {
    const char* name;
    std::function<void(tolvan::Bytes&)> damage;
    FaultKind kind;
    std::optional<unsigned> member;
    std::function<std::uint64_t(const tolvan::Bytes&)> offset;
  };
  const tolvan::Bytes sound = testing::build_image(three_members());
  const std::uint32_t m2 = member_at(sound, 2);
  const std::uint32_t m3 = member_at(sound, 3);
  const auto at = [](std::uint64_t v) { return [v](const tolvan::Bytes&) { return v; }; };
  const Case cases[] = {
      {"bad header sum", [&](tolvan::Bytes& b) { b[m2 + 1] ^= 1; }, FaultKind::header_sum, 2u,
       at(m2)},
      {"CRC mismatch", [&](tolvan::Bytes& b) { b[m3 - 2] ^= 1; }, FaultKind::crc, 2u, at(m2)},
      {"chain broken", [&](tolvan::Bytes& b) { b[m3 + 2] = 'X'; }, FaultKind::chain, 3u, at(m3)},
      {"member cut by the image end",
       [&](tolvan::Bytes& b) {
         tolvan::put_u32(b, m3 + 7, 0x7FFFFFF0);
         lzh::update_header_sum(std::span(b).subspan(m3, 64));
       },
       FaultKind::chain, 3u, at(m3)},
      {"stored data runs into the next member",
       [&](tolvan::Bytes& b) {
         tolvan::put_u32(b, m2 + 11, 0x100);  // original size beyond its compressed size
         lzh::update_header_sum(std::span(b).subspan(m2, 64));
       },
       FaultKind::overlap, 2u, at(m2)},
      {"a header that reads as erased flash strands the members after it",
       [&](tolvan::Bytes& b) { tolvan::put_u32(b, m2 + 7, 0xFFFFFFFF); }, FaultKind::chain, 2u,
       at(m2)},
      {"stale word sum", [&](tolvan::Bytes& b) { b[0x3E000] ^= 0x10; }, FaultKind::word_sum,
       std::nullopt, at(0x40000 - 0x1FAC)},
      {"stale area byte", [&](tolvan::Bytes& b) { b[0x3CFFE] ^= 0x10; }, FaultKind::area_sum,
       std::nullopt, at(0x3CFFE)},
      {"layout unreadable", [&](tolvan::Bytes& b) { b[0x3E100] = '#'; }, FaultKind::layout,
       std::nullopt, at(0)},
  };
  for (const Case& c : cases) {
    tolvan::Bytes image = sound;
    c.damage(image);
    const std::vector<Fault> faults = check_image(image);
    EXPECT_TRUE(has_fault(faults, c.kind, c.member, c.offset(image))) << c.name << ":\n"
                                                                      << lines(faults);
  }
}

TEST(Check, AHeaderSumThatHoldsOnlyWithTheLoadOffsetZeroedIsAFaultOutsideTheOptionRoms) {
  // The sum is taken with the offset word 0, then 0x1234 is written there: only the add's
  // option-ROM comparison (0x4080 to 0x40A6) and the ISA extract (0x40A0 to 0x40A7) read
  // such a header with the word zeroed; every other extract stops with "Header sum error".
  const struct {
    std::uint16_t segment;
    bool fault;
  } cases[] = {{0x4000, true},  {0x4001, true},  {0x4012, true},  {0x402C, true},
               {0x407F, true},  {0x4080, false}, {0x4086, false}, {0x40A0, false},
               {0x40A6, false}, {0x40A7, false}, {0x40A8, true},  {0x8000, true}};
  for (const auto& c : cases) {
    auto plan = testing::normal_image();
    tolvan::Bytes member = testing::make_stored_member({c.segment, 0, "m.bin", bytes_of("data")});
    tolvan::put_u16(member, lzh::member_field::kLoadOffset, 0x1234);
    plan.members = {{0, 0, "", {}, member}};
    plan.finish = true;
    const tolvan::Bytes image = testing::build_image(plan);
    const std::vector<Fault> faults = check_image(image);
    EXPECT_EQ(has_fault(faults, FaultKind::header_sum, 1u, 0x10000), c.fault)
        << std::hex << c.segment << "\n"
        << lines(faults);
    if (c.fault) {
      EXPECT_NE(faults.at(0).what.find("it holds only with the load offset word 0x1234 read as 0"),
                std::string::npos)
          << faults.at(0).what;
    }
  }
}

TEST(Check, ImdAreaAndByteSum) {
  auto plan = three_members();
  plan.bbss_flags = 0x02;
  tolvan::Bytes image = testing::build_image(plan);
  EXPECT_EQ(lines(check_image(image)), "");
  image[0x3F000 + 100] = 0;  // inside the IMD area, after the entries
  const std::vector<Fault> faults = check_image(image);
  EXPECT_TRUE(has_fault(faults, FaultKind::imd_area, std::nullopt, 0x3F000)) << lines(faults);
}

TEST(Check, MemberOverTheChecksumFields) {
  // The checksum page is the area's last page: a member reaching past the area end covers
  // the area sum byte and its companion.
  auto plan = three_members();
  plan.checksum_page_word = 0xB000;  // page 0x3B000, sum bytes 0x3BFFE
  plan.members.push_back({0x4013, 0, "big.bin", tolvan::Bytes(0x3BFF0 - 0x10000, 0x11)});
  const tolvan::Bytes image = testing::build_image(plan);
  const std::vector<Fault> faults = check_image(image);
  const auto found = testing::read_members(image);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_TRUE(has_fault(faults, FaultKind::overlap, 4u, found[3].offset)) << lines(faults);
}

TEST(Check, LineNamesMemberTypeAndOffset) {
  tolvan::Bytes image = testing::build_image(three_members());
  const std::uint32_t m2 = member_at(image, 2);
  image[m2 + 1] ^= 1;
  const std::vector<Fault> faults = check_image(image);
  ASSERT_FALSE(faults.empty());
  EXPECT_EQ(faults[0].line(),
            platform::format("member 2 (PCI ROM[A]) at 0x%X: header sum is 0x%02X, the header "
                             "sums to 0x%02X",
                             m2, image[m2 + 1], image[m2 + 1] ^ 1));
}

std::string lines(const std::vector<Warning>& warnings) {
  std::string out;
  for (const Warning& w : warnings)
    out += std::string(warning_kind_name(w.kind)) + ": " + w.line() + "\n";
  return out;
}

TEST(Check, AnAreaSumThatCannotBeCheckedIsAWarningNotAFault) {
  // The large layout's example: D = 0xE00F, the word 0x1234 at block offset 0xE00A: the
  // checksum page is the image's last 4 KB and the area sum covers 0x10000 to 0x7FFFD. The
  // finish writes the area sum byte, then the image sum word (0x7E054) or the IMD area
  // (0x7F000), both inside that range.
  const auto example = [](std::uint8_t flags, bool signature) {
    auto plan = testing::large_image();
    plan.page_locator_word = 0xE00F;
    plan.page_adjust_word = 0x1234;
    plan.bbss_flags = flags;
    plan.imd_area_word = 0xF007;  // bank 7: 0x7F000
    plan.imd_signature = signature;
    plan.members = {{0x4012, 0, "oem0.bin", bytes_of("oem code")}};
    plan.finish = true;
    return testing::build_image(plan);
  };
  const struct {
    const char* what;
    tolvan::Bytes image;
    std::string warnings;
  } cases[] = {
      {"image sum word in the range", example(0, false),
       "unchecked: warning at 0x7FFFE: the area sum byte cannot be checked from the image "
       "alone: the image sum word at 0x7E054 lies in the bytes it covers, and the checksum "
       "finish writes it after the area sum byte\n"},
      {"IMD area in the range", example(0x02, false),
       "unchecked: warning at 0x7FFFE: the area sum byte cannot be checked from the image "
       "alone: the IMD area at 0x7F000 lies in the bytes it covers, and the checksum finish "
       "writes it after the area sum byte\n"},
      // With the signature the finish leaves the IMD area alone.
      {"IMD area with its signature", example(0x02, true), ""},
      {"checksum page below both", testing::build_image(three_members()), ""},
  };
  for (const auto& c : cases) {
    const ImageReport report = inspect_image(c.image);
    EXPECT_EQ(lines(check_report(report, c.image)), "") << c.what;
    EXPECT_EQ(lines(check_warnings(report, c.image)), c.warnings) << c.what;
    EXPECT_EQ(report.checksums.area_sum_checked, c.warnings.empty()) << c.what;
  }
  // The rest is still checked: a stale word sum is a fault.
  tolvan::Bytes stale = example(0, false);
  stale[0x30000] ^= 0x10;
  EXPECT_TRUE(has_fault(check_image(stale), FaultKind::word_sum, std::nullopt, 0x7E054));
}

TEST(Check, ALayoutHazardIsAWarningNotAFault) {
  // The area ends at the BBSS block start (0x60000); the checksum page word at 0x6000A lies
  // in the 63 bytes past it that an add may use. (Checksum page 0x70000.)
  auto plan = testing::large_image();
  plan.area_end_word = 0x0000;
  plan.page_locator_word = 0x000F;
  plan.page_adjust_word = 0x0000;
  plan.finish = true;
  const tolvan::Bytes image = testing::build_image(plan);
  const ImageReport report = inspect_image(image);
  EXPECT_EQ(lines(check_report(report, image)), "");
  EXPECT_EQ(lines(check_warnings(report, image)),
            "hazard: warning at 0x6000A: an add may write up to 63 bytes past the area end "
            "(0x60000 to 0x6003E), over the checksum page word at 0x6000A: a command that would "
            "change it is refused\n");
}

TEST(Check, AChecksumFieldInTheFreeSpaceIsAWarningAndItsSpaceIsCounted) {
  // three_members(): the chain ends at `end`, the area at 0x3C000.
  const auto with = [](void (*change)(testing::ImagePlan&)) {
    auto plan = three_members();
    change(plan);
    return testing::build_image(plan);
  };
  const struct {
    const char* what;
    tolvan::Bytes image;
    std::string cut_by;  // empty: none
    std::uint64_t cut_at;
  } cases[] = {
      {"checksum page past the area end", with([](testing::ImagePlan&) {}), "", 0},
      {"checksum page in the area",
       with([](testing::ImagePlan& s) { s.checksum_page_word = 0xB000; }),
       "the area checksum bytes", 0x3BFFE},
      {"IMD area in the area", with([](testing::ImagePlan& s) {
         s.bbss_flags = 0x02;
         s.imd_area_word = 0xA000;
       }),
       "the IMD area", 0x3A000},
  };
  for (const auto& c : cases) {
    const ImageReport report = inspect_image(c.image);
    const auto found = testing::read_members(c.image);
    const std::uint64_t end = found.back().offset + found.back().span;
    EXPECT_EQ(lines(check_report(report, c.image)), "") << c.what;
    const FreeSpaceFacts& free = report.free_space;
    ASSERT_TRUE(free.known) << c.what;
    EXPECT_EQ(free.from, end) << c.what;
    EXPECT_EQ(free.to, 0x3C000u) << c.what;
    EXPECT_EQ(free.cut_by, c.cut_by) << c.what;
    const std::vector<Warning> warnings = check_warnings(report, c.image);
    if (c.cut_by.empty()) {
      EXPECT_EQ(free.before_cut(), 0x3C000u - end) << c.what;
      EXPECT_EQ(lines(warnings), "") << c.what;
      continue;
    }
    EXPECT_EQ(free.before_cut(), c.cut_at - end) << c.what;
    // (An IMD area in the area lies in the bytes the area sum covers too: "unchecked".)
    const auto split = std::find_if(warnings.begin(), warnings.end(), [](const Warning& w) {
      return w.kind == WarningKind::split_free_space;
    });
    ASSERT_NE(split, warnings.end()) << c.what;
    EXPECT_EQ(split->offset, c.cut_at);
    EXPECT_EQ(split->what,
              platform::format("the free space from 0x%llX to the area end 0x3C000 is cut in two "
                               "by %s at 0x%llX: %llu bytes of it lie before that field, and "
                               "an add that would reach the field is refused",
                               static_cast<unsigned long long>(end), c.cut_by.c_str(),
                               static_cast<unsigned long long>(c.cut_at),
                               static_cast<unsigned long long>(c.cut_at - end)));
  }
}

// The image after releasing member `i` (1-based) and finishing the checksums.
tolvan::Bytes released(tolvan::Bytes image, std::size_t i) {
  const auto layout = testing::layout_of(image);
  const auto m = testing::read_members(image).at(i - 1);
  image::remove_member(image, m.offset, m.span, layout.area_end);
  image::finish_image(image, layout);
  return image;
}

TEST(Guard, FaultsTheImageHadDoNotBlockEditsElsewhere) {
  tolvan::Bytes image = testing::build_image(three_members());
  image[member_at(image, 3) - 2] ^= 1;  // member 2's data: a CRC fault
  image::finish_image(image, testing::layout_of(image));
  const CheckedImage before = checked(image);
  ASSERT_EQ(before.faults.size(), 1u);
  // Member 2 moves down to become member 1; its fault is the same fault.
  EXPECT_EQ(lines(new_faults(before, checked(released(image, 1)))), "");
}

TEST(Guard, AMemberClaimingTheRestOfTheImageDoesNotBlockEveryEdit) {
  // A stored member whose original size runs past the image end reads bytes that every
  // write changes (other members, the checksum fields): its faults stay the same faults.
  for (const std::size_t broken : {std::size_t{0}, std::size_t{2}}) {
    tolvan::Bytes image = testing::build_image(three_members());
    const std::uint32_t at = broken == 0 ? 0 : member_at(image, broken);
    tolvan::put_u32(image, at + 11, 0x7FFFFFF0);
    lzh::update_header_sum(std::span(image).subspan(at, 64));
    image::finish_image(image, testing::layout_of(image));
    const CheckedImage before = checked(image);
    ASSERT_FALSE(before.faults.empty());
    for (const std::size_t release : {std::size_t{1}, std::size_t{3}}) {
      EXPECT_EQ(lines(new_faults(before, checked(released(image, release)))), "")
          << "member " << broken << " broken, member " << release << " released";
    }
    // Damage to another member still counts.
    tolvan::Bytes damaged = released(image, 1);
    damaged[member_at(damaged, 2) - 2] ^= 1;
    image::finish_image(damaged, testing::layout_of(damaged));
    EXPECT_FALSE(new_faults(before, checked(damaged)).empty()) << "member " << broken;
  }
}

TEST(Guard, NewDamageAndAChangedLayoutCount) {
  const tolvan::Bytes image = testing::build_image(three_members());
  const CheckedImage before = checked(image);

  tolvan::Bytes damaged = released(image, 1);
  const std::uint32_t m2 = member_at(damaged, 2);
  damaged[m2 + 20] ^= 0x40;  // a header byte: the header sum no longer holds
  image::finish_image(damaged, testing::layout_of(damaged));
  const std::vector<Fault> added = new_faults(before, checked(damaged));
  EXPECT_TRUE(has_fault(added, FaultKind::header_sum, 2u, m2)) << lines(added);

  tolvan::Bytes moved = image;
  tolvan::put_u16(moved, 0x3E100 + 12, 0xB000);  // area end word
  image::finish_image(moved, testing::layout_of(moved));
  const std::vector<Fault> layout = new_faults(before, checked(moved));
  ASSERT_EQ(layout.size(), 1u) << lines(layout);
  EXPECT_EQ(layout[0].kind, FaultKind::layout);
}

TEST(Guard, EachFaultBeforeAccountsForOneLikeItAfterInTheirOrder) {
  const auto fault = [](FaultKind kind, const char* identity, std::uint64_t offset,
                        bool guards = true) {
    Fault f;
    f.kind = kind;
    f.identity = identity;
    f.offset = offset;
    f.guards_writes = guards;
    return f;
  };
  CheckedImage before;
  before.faults = {fault(FaultKind::crc, "x", 1), fault(FaultKind::header_sum, "y", 2),
                   fault(FaultKind::crc, "x", 3), fault(FaultKind::crc, "z", 4, false)};
  CheckedImage after;
  after.faults = {fault(FaultKind::header_sum, "y", 10), fault(FaultKind::crc, "x", 11),
                  fault(FaultKind::crc, "w", 12),        fault(FaultKind::crc, "x", 13),
                  fault(FaultKind::crc, "x", 14),        fault(FaultKind::header_sum, "y", 15),
                  fault(FaultKind::header_sum, "x", 16), fault(FaultKind::crc, "v", 17, false)};
  // Two of "x" and one of "y" were there; a fault that does not guard writes never counts.
  std::vector<std::uint64_t> offsets;
  for (const Fault& f : new_faults(before, after)) offsets.push_back(f.offset);
  EXPECT_EQ(offsets, (std::vector<std::uint64_t>{12, 14, 15, 16}));
  EXPECT_TRUE(new_faults(after, after).empty());
  EXPECT_EQ(new_faults(CheckedImage{}, after).size(), 7u);
}

}  // namespace
}  // namespace tolvan::inspect
