// Two images compared by what their members hold: pairs made from one plan with one thing
// changed at a time.
#include "inspect/image_diff.h"

#include <gtest/gtest.h>

#include "image/image_checksums.h"
#include "inspect/diff_render.h"
#include "lzh/encoder.h"
#include "support/image_builder.h"

namespace tolvan::inspect {
namespace {

using testing::bytes_of;
using testing::MemberPlan;

Bytes compressed(ByteView content, const std::string& name, const std::string& address) {
  lzh::Encoder encoder;
  lzh::EncodeEvents quiet;
  Bytes file = encoder.encode_member(content, {0u, name, address}, quiet).member_file;
  file.pop_back();  // the builder adds the end mark
  return file;
}

Bytes text(std::size_t size) {
  Bytes b;
  const std::string words = "option rom logo group font micro code ";
  while (b.size() < size) b.push_back(static_cast<std::uint8_t>(words[b.size() % words.size()]));
  return b;
}

testing::ImagePlan plan() {
  auto p = testing::normal_image();
  p.members = {{0x4000, 0, "logo.bmp", bytes_of("picture")},
               {0x4086, 0, "nic.rom", bytes_of("network boot rom")},
               {0x4087, 0, "raid.rom", bytes_of("raid rom")},
               {0x4012, 0, "oem0.bin", text(3000)}};
  p.finish = true;
  return p;
}

const MemberDiff* find(const ImageDiff& d, const std::string& kind) {
  for (const MemberDiff& m : d.members) {
    if (m.kind == kind) return &m;
  }
  return nullptr;
}

TEST(ImageDiff, AnImageHoldsTheSameContentAsItself) {
  const Bytes a = testing::build_image(plan());
  const ImageDiff d = diff_images(a, a);
  EXPECT_TRUE(d.same_content());
  EXPECT_EQ(d.count(MemberChange::unchanged), 5u);  // the System BIOS member and four more
  EXPECT_TRUE(d.outside.empty());
  EXPECT_TRUE(d.notes.empty());
}

TEST(ImageDiff, AMemberCompressedAgainIsTheSameContent) {
  auto p = plan();
  const Bytes a = testing::build_image(p);
  p.members[3].raw = compressed(p.members[3].data, "oem0.bin", "4012:0");
  const Bytes b = testing::build_image(p);
  const ImageDiff d = diff_images(a, b);
  EXPECT_TRUE(d.same_content()) << diff_text(d, "a", "b", true);
  ASSERT_NE(find(d, "oem0"), nullptr);
  EXPECT_EQ(find(d, "oem0")->change, MemberChange::re_encoded);
}

TEST(ImageDiff, EachKindOfChangeIsNamed) {
  const auto base = plan();
  const Bytes a = testing::build_image(base);
  const struct {
    const char* what;
    void (*change)(testing::ImagePlan&);
    const char* kind;
    MemberChange change_kind;
    const char* detail;  // a part of the first "what" line; "" for none
  } cases[] = {
      {"content", [](testing::ImagePlan& p) { p.members[1].data = bytes_of("network boot ROM"); },
       "pci:A", MemberChange::changed, "content (CRC"},
      {"size", [](testing::ImagePlan& p) { p.members[2].data = bytes_of("raid rom v2"); }, "pci:B",
       MemberChange::changed, "original size 8 -> 11"},
      {"name", [](testing::ImagePlan& p) { p.members[0].name = "new.bmp"; }, "logo",
       MemberChange::changed, "stored name logo.bmp -> new.bmp"},
      {"load offset", [](testing::ImagePlan& p) { p.members[3].offset = 0x10; }, "oem0",
       MemberChange::changed, "load address 4012:0000 -> 4012:0010"},
      {"added",
       [](testing::ImagePlan& p) {
         p.members.push_back({0x4013, 0, "oem1.bin", {1, 2}});
       },
       "oem1", MemberChange::added, ""},
      {"removed", [](testing::ImagePlan& p) { p.members.erase(p.members.begin() + 2); }, "pci:B",
       MemberChange::removed, ""},
  };
  for (const auto& c : cases) {
    auto p = base;
    c.change(p);
    const ImageDiff d = diff_images(a, testing::build_image(p));
    EXPECT_FALSE(d.same_content()) << c.what;
    const MemberDiff* m = find(d, c.kind);
    ASSERT_NE(m, nullptr) << c.what;
    EXPECT_EQ(m->change, c.change_kind) << c.what;
    if (*c.detail) {
      ASSERT_FALSE(m->what.empty()) << c.what;
      EXPECT_NE(m->what[0].find(c.detail), std::string::npos) << c.what << ": " << m->what[0];
    }
    // Only that member changed; those after a removed one moved.
    for (const MemberDiff& other : d.members) {
      if (&other == m) continue;
      EXPECT_TRUE(other.change == MemberChange::unchanged || other.change == MemberChange::moved)
          << c.what << ": " << other.kind << " " << member_change_name(other.change);
    }
  }
}

TEST(ImageDiff, ABytePastTheMembersIsNamedAsARange) {
  const Bytes a = testing::build_image(plan());
  Bytes b = a;
  b[0x3E000] ^= 0x01;  // the boot block, where no member lies
  b[0x3E001] ^= 0x01;
  b[0x3E010] ^= 0x01;
  const ImageDiff d = diff_images(a, b);
  EXPECT_FALSE(d.same_content());
  ASSERT_EQ(d.outside.size(), 2u);
  EXPECT_EQ(d.outside[0].from, 0x3E000u);
  EXPECT_EQ(d.outside[0].to, 0x3E002u);
  EXPECT_EQ(d.outside_bytes, 3u);
  // A byte of the System BIOS member is a change of that member, not of the bytes outside.
  Bytes c = a;
  c[0x100] ^= 0x01;
  const ImageDiff e = diff_images(a, c);
  ASSERT_NE(find(e, "system-bios"), nullptr);
  EXPECT_EQ(find(e, "system-bios")->change, MemberChange::changed);
  EXPECT_TRUE(e.outside.empty());
}

// Runs of changed bytes outside the members, as a byte-by-byte walk finds them: single
// bytes, runs across the blocks the comparison skips equal bytes by (64 and 4096 bytes), long
// runs, and runs that touch.
TEST(ImageDiff, OutsideRangesAreTheRunsOfChangedBytes) {
  const Bytes a = testing::build_image(plan());
  const std::uint64_t from = 0x3E400;  // boot block past the record: no member, no field
  const std::uint64_t to = 0x3FC00;
  const ImageReport r = inspect_image(a);
  ASSERT_FALSE(r.layout_error);
  for (const std::uint64_t field :
       {std::uint64_t{r.checksums.area_sum_offset}, std::uint64_t{r.checksums.image_sum_offset},
        std::uint64_t{r.layout.bbss.offset()}}) {
    ASSERT_TRUE(field + 64 <= from || field >= to) << std::hex << field;
  }
  Bytes b = a;
  const std::pair<std::uint64_t, std::uint64_t> flipped[] = {
      {0x3E400, 0x3E401}, {0x3E43F, 0x3E441}, {0x3E4FF, 0x3E500}, {0x3E500, 0x3E502},
      {0x3E600, 0x3EA00}, {0x3EFF0, 0x3F010}, {0x3FBFF, 0x3FC00}};
  for (const auto& [x, y] : flipped) {
    for (std::uint64_t at = x; at < y; ++at) b[at] ^= 0x5A;
  }
  // Single bytes 65 apart: each comes right after a whole equal block of 64.
  for (std::uint64_t at = 0x3F100; at < 0x3F900; at += 65) b[at] ^= 0x01;
  std::vector<ByteRange> walked;
  std::uint64_t count = 0;
  for (std::uint64_t at = from; at < to; ++at) {
    if (a[at] == b[at]) continue;
    ++count;
    if (!walked.empty() && walked.back().to == at) {
      ++walked.back().to;
    } else {
      walked.push_back({at, at + 1});
    }
  }
  const ImageDiff d = diff_images(a, b);
  EXPECT_TRUE(d.notes.empty());
  ASSERT_EQ(d.outside.size(), walked.size());
  for (std::size_t i = 0; i < walked.size(); ++i) {
    EXPECT_EQ(d.outside[i].from, walked[i].from) << i;
    EXPECT_EQ(d.outside[i].to, walked[i].to) << i;
  }
  EXPECT_EQ(d.outside_bytes, count);
  EXPECT_EQ(walked.size(), 6u + 32u);  // the flips at 0x3E4FF and 0x3E500 touch
}

TEST(ImageDiff, ChecksumFieldsAloneAreNoChange) {
  const Bytes a = testing::build_image(plan());
  auto p = plan();
  p.finish = false;
  const Bytes b = testing::build_image(p);  // the same members, the sums left as they come
  EXPECT_TRUE(diff_images(a, b).same_content());
}

TEST(ImageDiff, ImagesOfOtherLayoutsAreComparedAsFarAsTheyGo) {
  const Bytes a = testing::build_image(plan());
  auto p = testing::large_image();
  p.members = plan().members;
  p.finish = true;
  const Bytes b = testing::build_image(p);
  const ImageDiff d = diff_images(a, b);
  EXPECT_FALSE(d.same_content());
  EXPECT_FALSE(d.layout.empty());
  EXPECT_EQ(d.layout[0].field, "image size");
  ASSERT_NE(find(d, "pci:A"), nullptr);
  EXPECT_EQ(find(d, "pci:A")->change, MemberChange::moved);  // the same ROM, elsewhere
  // An image whose layout cannot be read is compared byte for byte, with the reason.
  Bytes broken = a;
  std::fill(broken.end() - 0x20000, broken.end(), 0xFF);
  const ImageDiff e = diff_images(a, broken);
  EXPECT_FALSE(e.same_content());
  ASSERT_FALSE(e.notes.empty());
  EXPECT_NE(e.notes[0].find("B's layout cannot be read"), std::string::npos) << e.notes[0];
}

TEST(ImageDiff, TheJsonDocumentReadsBack) {
  auto p = plan();
  const Bytes a = testing::build_image(p);
  p.members[1].data = bytes_of("network boot ROM");
  const ImageDiff d = diff_images(a, testing::build_image(p));
  const Json doc = Json::parse(dump_json(diff_json(d, "a.bin", "b.bin", false)));
  EXPECT_EQ(doc["schema"], "tolvan-diff/1");
  EXPECT_EQ(doc["same_content"], false);
  EXPECT_EQ(doc["counts"]["changed"], 1);
  ASSERT_EQ(doc["members"].size(), 1u);  // the unchanged ones only with --all
  EXPECT_EQ(doc["members"][0]["kind"], "pci:A");
  EXPECT_NE(doc["members"][0]["a"]["sha256"], doc["members"][0]["b"]["sha256"]);
  EXPECT_EQ(Json::parse(dump_json(diff_json(d, "a", "b", true)))["members"].size(), 5u);
}

}  // namespace
}  // namespace tolvan::inspect
