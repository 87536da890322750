// The update format: which updates are refused and with which message, files of several
// updates and the text form, the signature taken apart, the date, the selector.
#include "formats/microcode_update.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/image_builder.h"
#include "support/microcode_updates.h"

namespace tolvan::formats {
namespace {

using testing::make_update;
using testing::UpdatePlan;

// Sets nothing but the total size; the other fields keep the defaults of UpdatePlan, so a test
// that changes one more field knows which rule it touches.
UpdatePlan plan_of(std::uint32_t total) {
  UpdatePlan plan;
  plan.total_size = total;
  return plan;
}

// A 4096-byte update with two extended entries; its table starts at 4052.
constexpr std::size_t kTable = 4096 - 20 - 24;
// The plan's own signature, 0x6FB, differs from both extended ones, so a match on 0x6FD or 0x6FA
// can come from the table alone. The table takes 20 + 2 * 12 = 44 bytes, which leaves 4052 - 48 =
// 4004 bytes of data.
Bytes with_extended() {
  UpdatePlan plan = plan_of(4096);
  plan.signature = 0x000006FB;
  plan.extended = {{0x000006FD, 0x80}, {0x000006FA, 0x20}};
  return make_update(plan);
}

// Adds `add` to the word at `at` and takes it off the word at `balance`.
Bytes moved(Bytes b, std::size_t at, std::size_t balance, std::uint32_t add = 1) {
  // The sum of both words stays the same modulo 2^32, so the checksum over the whole update still
  // holds and only the narrower rule under test can fail. The update is taken by value, so the
  // caller's copy keeps its bytes.
  put_u32(b, at, get_u32(b, at) + add);
  put_u32(b, balance, get_u32(b, balance) - add);
  return b;
}

TEST(MicrocodeUpdateFormat, SoundAndBrokenUpdatesWithTheRuleEachBreaks) {
  UpdatePlan defaults = plan_of(2048);
  defaults.default_sizes = true;
  // 4096 bytes of data plus the 48-byte header cannot fit in 2048.
  UpdatePlan big_data = plan_of(2048);
  big_data.data_size = 4096;
  // 1998 + 48 = 2046 still fits in 2048, so what remains to refuse is the size not being a
  // multiple of 4.
  UpdatePlan odd_data = plan_of(2048);
  odd_data.data_size = 1998;
  UpdatePlan loader2 = plan_of(2048);
  loader2.loader_revision = 2;
  UpdatePlan version2 = plan_of(2048);
  version2.header_version = 2;
  // The header still states 4096 bytes after the cut, and the message must give both that size and
  // the 3000 bytes left.
  Bytes cut = make_update(plan_of(4096));
  cut.resize(3000);
  // Raising one data word by 1 without balancing it makes the whole sum exactly 1, the number the
  // expected message names.
  Bytes sum_off = make_update(plan_of(4096));
  put_u32(sum_off, 0x100, get_u32(sum_off, 0x100) + 1);
  const Bytes ext = with_extended();
  // Offset 20 + 12 + 8 = 40 in the table is the checksum of the second entry. The balance goes to
  // the table's own checksum at offset 4, so the sums of the table and of the update both stay 0
  // and only the entry rule breaks.
  const Bytes bad_entry = moved(ext, kTable + 20 + 12 + 8, kTable + 4);
  // The message names the changed checksum and the right one. The right one is read from the
  // untouched update, so the text follows whatever make_update computes.
  char entry_rule[200];
  std::snprintf(entry_rule, sizeof entry_rule,
                "extended entry 2 (signature 0x000006FA, flags 0x20) has the checksum 0x%08X; an "
                "update with them carries 0x%08X",
                get_u32(bad_entry, kTable + 40), get_u32(ext, kTable + 40));

  // No fault text means the update is sound. In the last two rows moved() keeps the whole sum at
  // 0: one balances a table word with a data word at 0x40, so the table sums to 1; the other
  // raises the count from 2 to 3, which needs 20 + 3 * 12 = 56 bytes where 44 are there.
  const struct {
    const char* name;
    Bytes update;
    std::optional<std::string> fault;
  } cases[] = {
      {"2048 bytes, size fields 0", make_update(defaults), std::nullopt},
      {"4096 bytes", make_update(plan_of(4096)), std::nullopt},
      {"extended table", ext, std::nullopt},
      {"sum off by one", sum_off, "the words sum to 0x00000001, not 0"},
      {"total size", make_update(plan_of(3000)), "total size 3000 is not a multiple of 1024"},
      {"data size larger than total", make_update(big_data),
       "data size 4096 does not fit in the total size 2048 with the 48-byte header"},
      {"data size not in words", make_update(odd_data), "data size 1998 is not a multiple of 4"},
      {"loader revision 2", make_update(loader2), "loader revision is 2, not 1"},
      {"header version 2", make_update(version2), "header version is 2, not 1"},
      {"truncated", cut, "truncated: the total size is 4096 bytes, 3000 are there"},
      {"header cut", Bytes(20, 0x01), "truncated: the header takes 48 bytes, 20 are there"},
      {"extended entry checksum", bad_entry, std::string(entry_rule)},
      {"extended table sum", moved(ext, kTable + 8, 0x40),
       "the extended signature table's words sum to 0x00000001, not 0"},
      {"extended count", moved(ext, kTable, kTable + 4),
       "an extended signature table of 3 entries takes 56 bytes, the update has 44 after its data"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(update_fault(c.update), c.fault) << c.name;
  }

  const UpdateFacts f = update_facts(ext);
  ASSERT_EQ(f.extended.size(), 2u);
  EXPECT_EQ(f.extended[1].signature, 0x6FAu);
  EXPECT_TRUE(f.extended[0].checksum_ok && f.extended[1].checksum_ok && f.sum_ok);
  EXPECT_EQ(f.data_size, 4004u);
  // Flags 0x80 share a bit with the entry's 0x80; the 0x01 of the next check shares none, so the
  // equal signature alone is not enough.
  EXPECT_TRUE(update_matches(f, {0x6FD, 0x80}));  // through its extended entry
  EXPECT_FALSE(update_matches(f, {0x6FD, 0x01}));
}

TEST(MicrocodeUpdateFormat, FilesOfSeveralUpdatesAndTheTextForm) {
  const Bytes a = make_update(plan_of(2048));
  const Bytes b = with_extended();
  const Bytes both = testing::concatenated({a, b});
  // The binary file and its text form must give the same updates, byte for byte.
  for (const Bytes& file : {both, testing::bytes_of(testing::update_text_form(both))}) {
    const auto read = read_update_file(file);
    ASSERT_TRUE(read.ok());
    const auto& updates = *read;
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].bytes, a);
    EXPECT_EQ(updates[1].bytes, b);
    // The index counts from 1, as the "update 2:" prefix of the messages below does.
    EXPECT_EQ(updates[1].index, 2u);
  }

  Bytes broken = b;
  // Flipping one bit shifts the sum up or down by 0x10 depending on the word's old value, so the
  // expected rule stops before the number.
  put_u32(broken, 0x200, get_u32(broken, 0x200) ^ 0x10);
  // Index 0 marks a fault of the file as a whole, whose message has no update number. The cut
  // update keeps 100 bytes, more than the 48 of a header, so its total size can still be read and
  // reported.
  const struct {
    const char* name;
    Bytes file;
    unsigned index;
    std::string rule;
  } refused[] = {
      {"second update broken", testing::concatenated({a, broken}), 2, "the words sum to"},
      {"last update cut", testing::concatenated({a, Bytes(b.begin(), b.begin() + 100)}), 2,
       "truncated: the total size is 4096 bytes, 100 are there"},
      {"empty", {}, 0, "the file is empty"},
      {"text word", testing::bytes_of("/* c */\n0x00000001, 0x0000001g,\n"), 0,
       "line 2: \"0x0000001g\" is not a word of the form 0x........"},
      {"text comment", testing::bytes_of("0x00000001 /* open"), 0,
       "line 1: a comment that is never closed"},
      {"text without words", testing::bytes_of("// nothing\n"), 0, "the text holds no words"},
  };
  for (const auto& c : refused) {
    const auto read = read_update_file(c.file);
    ASSERT_FALSE(read.ok()) << c.name;
    const std::string expected =
        c.index == 0 ? std::string(c.rule) : "update " + std::to_string(c.index) + ": " + c.rule;
    // Finding the text at position 0 compares the start only, so a message may go on after the
    // expected part.
    EXPECT_EQ(read.message().rfind(expected, 0), 0u) << c.name << ": " << read.message();
  }
}

TEST(MicrocodeUpdateFormat, SignatureDateSelectorAndName) {
  // The extended model goes above the model digit: 0x00010676 gives 0x17. The extended family is
  // added to a family of 15: 0x00A20F10 gives 15 + 10 = 0x19.
  const struct {
    std::uint32_t signature;
    unsigned family, model, stepping;
  } signatures[] = {
      {0x000006F6, 6, 0x0F, 6},  {0x00010676, 6, 0x17, 6}, {0x00000F29, 15, 2, 9},
      {0x000906C0, 6, 0x9C, 0},  {0x00000686, 6, 8, 6},    {0x00A20F10, 0x19, 0x21, 0},
      {0x00010F43, 15, 0x14, 3},
  };
  for (const auto& s : signatures) {
    const DecodedSignature d = decode_signature(s.signature);
    EXPECT_EQ(d.family, s.family) << std::hex << s.signature;
    EXPECT_EQ(d.model, s.model) << std::hex << s.signature;
    EXPECT_EQ(d.stepping, s.stepping) << std::hex << s.signature;
  }
  // 0x92 is 1001 0010 in binary, so bits 1, 4 and 7 are set.
  EXPECT_EQ(platform_ids(0x92), (std::vector<unsigned>{1, 4, 7}));
  // The date's digits are read in hexadecimal as month, day, year. The month 1A in the next check
  // is not decimal, so there is no date.
  EXPECT_EQ(update_date_text(0x09302010), "2010-09-30");
  EXPECT_EQ(update_date_text(0x1A302010), std::nullopt);

  // No signature here means the whole text is refused, as for a comma with nothing after it or
  // nine digits, which exceed 32 bits. A signature without flags means that none were given.
  const struct {
    const char* text;
    std::optional<std::uint32_t> signature;
    std::optional<std::uint32_t> flags;
  } selectors[] = {
      {"0x6f6", 0x6F6, std::nullopt},       {"6F6,1", 0x6F6, 0x01},
      {"0x6f6,0x01", 0x6F6, 0x01},          {"", std::nullopt, std::nullopt},
      {"0x", std::nullopt, std::nullopt},   {"0x6f6,", std::nullopt, std::nullopt},
      {"6f6g", std::nullopt, std::nullopt}, {"0x123456789", std::nullopt, std::nullopt},
  };
  for (const auto& s : selectors) {
    const auto parsed = parse_update_selector(s.text);
    EXPECT_EQ(parsed.has_value(), s.signature.has_value()) << s.text;
    // Both are tested so that a wrong result of the check above is reported without reading an
    // empty optional.
    if (parsed && s.signature) {
      EXPECT_EQ(parsed->signature, *s.signature) << s.text;
      EXPECT_EQ(parsed->flags, s.flags) << s.text;
    }
  }

  UpdatePlan plan = plan_of(4096);
  plan.signature = 0x10676;
  plan.flags = 0x91;
  plan.revision = 0x60F;
  const UpdateFacts f = update_facts(make_update(plan));
  EXPECT_EQ(update_file_name(f), "s00010676_m00000091_r0000060F.fw");
  // Without flags the signature alone decides. With them one common bit is enough: 0x91 has bits
  // 0, 4 and 7, so 0x10 matches and 0x02 does not.
  EXPECT_TRUE(update_matches(f, {0x10676, std::nullopt}));
  EXPECT_TRUE(update_matches(f, {0x10676, 0x10}));
  EXPECT_FALSE(update_matches(f, {0x10676, 0x02}));
  // Zero flags on both sides count as overlapping although they share no bit, so a plain AND would
  // not do.
  EXPECT_TRUE(flags_overlap(0, 0));
  EXPECT_FALSE(flags_overlap(0, 1));
}

// Debian's intel-microcode (non-free-firmware) as an outside oracle: every update it ships
// passes the validation, and the ones with an extended table show their entries sound.
TEST(MicrocodeUpdateFormat, EveryUpdateOfDebiansIntelMicrocodeIsSound) {
  const std::filesystem::path folder = "/lib/firmware/intel-ucode";
  // The package may not be installed; the test is then skipped, not failed.
  if (!std::filesystem::is_directory(folder)) {
    GTEST_SKIP() << "skipped: " << folder.string()
                 << " is missing (Debian's intel-microcode, in non-free-firmware)";
  }
  unsigned updates = 0;
  unsigned extended = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    // A file that cannot be opened gives no bytes, which read_update_file refuses as empty, so it
    // fails the test and is not passed over.
    const Bytes file{std::istreambuf_iterator<char>(in), {}};
    const auto read = read_update_file(file);
    ASSERT_TRUE(read.ok()) << entry.path() << ": " << read.message();
    for (const FileUpdate& u : *read) {
      const UpdateFacts f = update_facts(u.bytes);
      ++updates;
      if (!f.extended.empty()) ++extended;
      EXPECT_TRUE(update_date_text(f.date).has_value()) << entry.path();
    }
  }
  // These minimums keep the test from passing on an empty folder, or on one where no update has an
  // extended table.
  EXPECT_GT(updates, 100u);
  EXPECT_GT(extended, 0u);
}

}  // namespace
}  // namespace tolvan::formats
