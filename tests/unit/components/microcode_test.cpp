// Micro-code slots (the two record layouts, package names, the table's columns) and the
// table over the image's micro-code area.
#include "components/microcode.h"

#include <gtest/gtest.h>

#include "image/microcode_slot.h"
#include "support/microcode_records.h"
#include "unit/components/display_fixture.h"

namespace tolvan::components {
namespace {

using image::is_bridge_record;
using image::is_update_record;
using image::kBridgeFirstColumn;
using image::kUpdateFirstColumn;
using image::package_name;
using image::print_microcode_slot;
using testing::bridge_record;
using testing::BridgeFields;
using testing::kBridgeHeading;
using testing::kMicrocodeTitle;
using testing::kUpdateHeading;
using testing::update_record;
using testing::UpdateFields;

// A bridge record whose header words are non-zero and whose words also sum to 0, through
// a word outside the bridge sum range.
tolvan::Bytes update_and_bridge_record() {
  tolvan::Bytes slot = bridge_record({});
  // Only this header word and the one at 0x7FC change, so the fields the bridge test reads keep
  // the values that bridge_record gave them.
  tolvan::put_u32(slot, 0x08, 1);
  std::uint32_t sum = 0;
  // The sum takes in the word at 0x7FC too, so that word must still be 0 here. Were it not,
  // overwriting it below would leave the slot with a total other than 0.
  for (std::size_t at = 0; at < slot.size(); at += 4) sum += tolvan::get_u32(slot, at);
  // Unsigned arithmetic wraps at 2^32, so 0u - sum is the one value that brings the total back to
  // 0.
  tolvan::put_u32(slot, 0x7FC, 0u - sum);
  return slot;
}

TEST(MicrocodeSlot, RecordTestsAreIndependent) {
  // Kept in a variable because the cut slot is built from two iterators, which must come from the
  // same buffer; two calls of update_record would give iterators into different ones.
  const tolvan::Bytes update = update_record({});
  const struct {
    const char* what;
    tolvan::Bytes slot;
    bool update;
    bool bridge;
  } cases[] = {
      {"update", update, true, false},
      {"bridge", bridge_record({}), false, true},
      {"both", update_and_bridge_record(), true, true},
      {"zero checksum word", update_record({}, true), false, false},
      {"all zero", tolvan::Bytes(2048, 0), false, true},  // 0 words sum to the word 0
      {"cut slot", tolvan::Bytes(update.begin(), update.end() - 4), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_update_record(c.slot), c.update) << c.what;
    EXPECT_EQ(is_bridge_record(c.slot), c.bridge) << c.what;
  }
}

// The family is the signature shifted right by 8: 0x0F29 gives 0x0F and 0x0686 gives 0x06.
// Platform 0x04 needs it, as 0x0F gives PGA478 while 0x0E and 0x06 give SLOT2. Platform 0x06 has
// the bits of both 0x02 and 0x04 and still gets SLOT1, so the byte is compared whole, not bit by
// bit. Names are padded to six characters to keep the table's columns aligned.
TEST(MicrocodeSlot, PackageNameByPlatformAndFamily) {
  const struct {
    std::uint8_t platform;
    std::uint32_t signature;  // family byte is bits 8..15
    const char* name;
  } cases[] = {
      {0x02, 0x0F29, "MOBILE"}, {0x08, 0x0686, "MOBILE"}, {0x04, 0x0F29, "PGA478"},
      {0x04, 0x0E29, "SLOT2 "}, {0x04, 0x0686, "SLOT2 "}, {0x10, 0x0F12, "PGA423"},
      {0x10, 0x0665, "PPGA  "}, {0x01, 0x0F29, "SLOT1 "}, {0x06, 0x0686, "SLOT1 "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(package_name(update_record({1, c.signature, c.platform})), c.name)
        << int{c.platform} << " " << c.signature;
  }
}

// The caller carries the column from one call to the next. The fourth entry ends its line with a
// newline in place of a separator; the fifth starts a new line, and 40 is the column after one
// entry.
TEST(MicrocodeSlot, UpdateEntriesStandFourToALine) {
  DisplayFixture f(testing::build_image(testing::normal_image()));
  int column = kUpdateFirstColumn;
  for (std::uint8_t rev = 1; rev <= 5; ++rev) {
    column = print_microcode_slot(f.console(), update_record({rev, 0x0F29, 0x04}), column);
  }
  EXPECT_EQ(column, 40);
  EXPECT_EQ(f.out(),
            "PGA478 01   0F29  |  PGA478 02   0F29  |  PGA478 03   0F29  |  PGA478 04   0F29\n"
            "PGA478 05   0F29  |  ");
}

// A bridge entry is wider, so the second already closes the line, and the third, alone on its
// line, leaves column 80.
TEST(MicrocodeSlot, BridgeEntriesStandTwoToALine) {
  DisplayFixture f(testing::build_image(testing::normal_image()));
  int column = kBridgeFirstColumn;
  for (std::uint16_t id = 1; id <= 3; ++id) {
    column = print_microcode_slot(f.console(), bridge_record({0x11223344, 0x55667788, id, 0x683}),
                                  column);
  }
  EXPECT_EQ(column, 80);
  EXPECT_EQ(f.out(),
            "11223344 55667788      0001     0683   | 11223344 55667788      0002     0683  \n"
            "11223344 55667788      0003     0683   | ");
}

TEST(MicrocodeSlot, BothRecordsPrintBothParts) {
  DisplayFixture f(testing::build_image(testing::normal_image()));
  EXPECT_EQ(print_microcode_slot(f.console(), update_and_bridge_record(), kUpdateFirstColumn), 80);
  // The update part (CPUID = low word of the bridge sum at 0x0C), then the bridge part,
  // which passed column 40 already: its separator follows at once.
  EXPECT_EQ(f.out(), "SLOT1  12   0880  |  11223344 55667788      0012     0683| ");
}

TEST(MicrocodeSlot, NeitherRecordPrintsNothing) {
  DisplayFixture f(testing::build_image(testing::normal_image()));
  // Starts at 40, not at a first column, so that a reset to the start of the line would show as a
  // different result.
  EXPECT_EQ(print_microcode_slot(f.console(), update_record({}, true), 40), 40);
  EXPECT_EQ(f.out(), "");
}

// The last case shows how the columns mix: the 16 characters of the update entry and 22 spaces
// make 38, the width of a bridge entry, and as the second on its line it ends with a newline.
TEST(MicrocodeTable, AreaEntriesUnderTheHeadingOfTheFirstSlot) {
  const tolvan::Bytes u1 = update_record({0x11, 0x0686, 0x01});
  const tolvan::Bytes u2 = update_record({0x22, 0x0F29, 0x02});
  const tolvan::Bytes b1 = bridge_record({});
  const struct {
    const char* what;
    std::vector<tolvan::Bytes> slots;
    std::string text;
  } cases[] = {
      {"empty area", {}, kUpdateHeading},
      {"updates, the 0xFF slot ends them",
       {u1, u2, tolvan::Bytes(2048, 0xFF), u1},
       kUpdateHeading + "SLOT1  11   0686  |  MOBILE 22   0F29  |  "},
      {"a record of neither layout is skipped",
       {u1, update_record({}, true), u2},
       kUpdateHeading + "SLOT1  11   0686  |  MOBILE 22   0F29  |  "},
      {"bridge first: bridge heading, updates take its columns",
       {b1, u1},
       kBridgeHeading + "11223344 55667788      0012     0683   | SLOT1  11   0686" +
           std::string(22, ' ') + "\n"},
  };
  for (const auto& c : cases) {
    auto plan = testing::large_image();  // room for 32 slots below the BBSS record
    plan.microcode_slots = c.slots;
    // A new fixture for each case, because out() returns everything written since the fixture was
    // made.
    DisplayFixture f(testing::build_image(plan));
    print_microcode_table(f.ctx());
    EXPECT_EQ(f.out(), kMicrocodeTitle + c.text) << c.what;
  }
}

TEST(MicrocodeTable, AreaPastTheImageEndShowsWhatLiesInside) {
  // Large image of 0x80000 bytes; M = 0xF807 puts the area at 0x7F800: one slot inside.
  auto plan = testing::large_image();
  plan.microcode_word = 0xF807;
  plan.microcode_slots = {update_record({0x33, 0x0686, 0x01})};
  DisplayFixture f(testing::build_image(plan));
  // Checks the premise first: 0x80000 - 0x7F800 is 2048 bytes, exactly one slot, so a walk that
  // went on to a second slot would read past the image.
  ASSERT_EQ(f.ctx().layout.microcode_area, 0x7F800u);
  print_microcode_table(f.ctx());
  EXPECT_EQ(f.out(), kMicrocodeTitle + kUpdateHeading + "SLOT1  33   0686  |  ");

  // Wholly outside: only the title and heading.
  plan.microcode_word = 0xF00F;
  // The slots are emptied because no byte of this area lies inside the image to hold them.
  plan.microcode_slots = {};
  DisplayFixture outside(testing::build_image(plan));
  print_microcode_table(outside.ctx());
  EXPECT_EQ(outside.out(), kMicrocodeTitle + kUpdateHeading);
}

}  // namespace
}  // namespace tolvan::components
