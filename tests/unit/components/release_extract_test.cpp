// The pure helpers of release and extract: the default extract name taken from a stored
// name, the slot menu's answers and letters, and the scan for slot candidates.
#include <gtest/gtest.h>

#include "components/extract_name.h"
#include "components/slot_menu.h"
#include "support/image_builder.h"

namespace tolvan::components {
namespace {

using std::string_literals::operator""s;

TEST(ExtractName, DefaultKeepsOnlyTheLastComponentOfTheStoredName) {
  const struct {
    std::string stored;
    std::optional<std::string> name;
  } cases[] = {
      {"pci.rom", "pci.rom"},
      {"../evil", "evil"},
      {"/etc/x", "x"},
      {"C:\\x.rom", "x.rom"},
      {"c:x.rom", "x.rom"},
      {"a\\b/c\\d.bin", "d.bin"},
      {"dir/C:x", "x"},
      {"1:x", "1:x"},  // only a letter makes a drive prefix
      {"name with spaces.bin", "name with spaces.bin"},
      {std::string(300, 'n'), std::string(300, 'n')},  // never cut
      {"", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"a/..", std::nullopt},
      {"dir/", std::nullopt},
      {"C:", std::nullopt},
      {"x\0y"s, std::nullopt},
      // Control bytes: the name would carry escapes or line breaks into the folder.
      {"a\x1b[2Jb.rom", std::nullopt},
      {"line\nbreak", std::nullopt},
      {"del\x7f", std::nullopt},
      {"evil\x1b/ok.rom", "ok.rom"},           // only the last component is used
      {"caf\xc3\xa9.rom", "caf\xc3\xa9.rom"},  // bytes above 0x7F are no control bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(default_extract_name(c.stored), c.name) << c.stored;
  }
  EXPECT_TRUE(usable_file_name("../typed/name"));
  EXPECT_FALSE(usable_file_name(""));
  EXPECT_FALSE(usable_file_name("a\0b"s));
}

TEST(SlotMenu, AnswersMapToSlotIndexesByFamily) {
  const struct {
    SlotFamily family;
    std::string answer;
    std::optional<int> index;
  } cases[] = {
      {SlotFamily::vga, "1", 0},    {SlotFamily::vga, "6", 5},  {SlotFamily::vga, "7", {}},
      {SlotFamily::vga, "0", {}},   {SlotFamily::vga, "a", {}}, {SlotFamily::vga, "", {}},
      {SlotFamily::vga, "3xyz", 2},  // only the first character counts
      {SlotFamily::pci, "A", 0},    {SlotFamily::pci, "c", 2},  {SlotFamily::pci, "Z", 25},
      {SlotFamily::pci, "z", 25},   {SlotFamily::pci, "1", {}}, {SlotFamily::pci, " C", {}},
      {SlotFamily::isa, "A", 0},    {SlotFamily::isa, "d", 3},  {SlotFamily::isa, "1", 4},
      {SlotFamily::isa, "4", 7},    {SlotFamily::isa, "6", 9},  {SlotFamily::isa, "J", 9},
      {SlotFamily::isa, "7", {}},   {SlotFamily::isa, "@", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(menu_choice(c.family, c.answer), c.index)
        << static_cast<int>(c.family) << " '" << c.answer << "'";
  }
}

TEST(SlotMenu, FamiliesAndLetters) {
  ASSERT_TRUE(slot_family_of(1));
  EXPECT_EQ(slot_family_of(1)->base_segment, 0x4080);
  EXPECT_EQ(slot_family_of(13)->base_segment, 0x4086);
  EXPECT_EQ(slot_family_of(17)->slot_count, 8);
  EXPECT_FALSE(slot_family_of(2));  // "/ncr" arrives as 13
  EXPECT_FALSE(slot_family_of(4));
  EXPECT_FALSE(slot_family_of(5));

  EXPECT_EQ(slot_letter(SlotFamily::vga, 0), '1');
  EXPECT_EQ(slot_letter(SlotFamily::vga, 5), '6');
  EXPECT_EQ(slot_letter(SlotFamily::pci, 2), 'C');
  EXPECT_EQ(slot_letter(SlotFamily::pci, 25), 'Z');
  EXPECT_EQ(slot_letter(SlotFamily::isa, 3), 'D');
  EXPECT_EQ(slot_letter(SlotFamily::isa, 4), '1');
  EXPECT_EQ(slot_letter(SlotFamily::isa, 7), '4');
}

TEST(SlotMenu, CandidatesAreTheFamilysMembersInChainOrderUpToTheChainEnd) {
  using testing::MemberPlan;
  auto plan = testing::normal_image();
  plan.members = {
      MemberPlan{.segment = 0x4088, .name = "c.rom"},
      MemberPlan{.segment = 0x4080, .name = "vga.rom"},
      MemberPlan{.segment = 0x4086, .name = "a.rom"},
      MemberPlan{.segment = 0x40A0, .name = "isa.rom"},  // just past the PCI slots
      MemberPlan{.segment = 0x4088, .name = "c2.rom"},
      MemberPlan{.raw = testing::Bytes(40, 0x00)},  // no member: the chain ends here
      MemberPlan{.segment = 0x4087, .name = "hidden.rom"},
  };
  const testing::Bytes image = testing::build_image(plan);
  const auto candidates = slot_candidates(image, 0x10000, *slot_family_of(13));
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0].index, 2);
  EXPECT_EQ(candidates[0].name, "c.rom");
  EXPECT_EQ(candidates[1].index, 0);
  EXPECT_EQ(candidates[2].name, "c2.rom");

  const auto isa = slot_candidates(image, 0x10000, *slot_family_of(17));
  ASSERT_EQ(isa.size(), 1u);
  EXPECT_EQ(isa[0].index, 0);
}

}  // namespace
}  // namespace tolvan::components
