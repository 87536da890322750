#include "components/replace_member.h"

#include <gtest/gtest.h>

#include <string>

#include "lzh/decoder.h"
#include "lzh/encoder.h"
#include "lzh/member_header.h"
#include "support/image_builder.h"

namespace tolvan::components {
namespace {

using namespace tolvan::testing;

// The member (without its end mark) that a first add of `content` under this name and
// load-address text encodes.
Bytes encoded(const Bytes& content, const std::string& name, const std::string& text,
              unsigned flags = 0) {
  lzh::Encoder encoder;
  lzh::EncodeEvents quiet;
  Bytes file = encoder.encode_member(content, {flags, name, text}, quiet).member_file;
  file.pop_back();
  return file;
}

MemberPlan raw_member(const Bytes& raw) {
  MemberPlan m;
  m.raw = raw;
  return m;
}

Bytes content(std::size_t size, std::uint8_t seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i % 61) * seed + i / 7);
  return b;
}

Bytes bytes_at(ByteView image, std::uint64_t at, std::uint64_t count) {
  const ByteView b = slice(image, at, count);
  return {b.begin(), b.end()};
}

Bytes decoded(ByteView image, const FoundMember& m) {
  Bytes member = bytes_at(image, m.offset, m.span - 1);
  put_u16(member, lzh::member_field::kLoadOffset, 0);
  lzh::Decoder decoder;
  return decoder.decode_member(member).data;
}

TEST(ReplaceMember, TheNewMemberIsTheAddsAtTheEndOfTheChain) {
  const Bytes old_rom = content(3000, 3);
  const Bytes new_rom = content(3100, 5);
  ImagePlan plan = normal_image();
  plan.members = {raw_member(encoded(content(500, 1), "logo.bmp", "4000:0")),
                  raw_member(encoded(old_rom, "nic.rom", "4087:0")),
                  raw_member(encoded(content(700, 2), "oem.bin", "4012:0"))};
  Bytes image = build_image(plan);
  const std::vector<FoundMember> before = read_members(image);
  ASSERT_EQ(before.size(), 3u);

  const Result<ReplacedMember> r =
      replace_member_content(image, layout_of(image), before[1].offset, new_rom);
  ASSERT_TRUE(r) << r.message();
  const std::vector<FoundMember> after = read_members(image);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0].offset, before[0].offset);
  EXPECT_EQ(after[1].name, "oem.bin");
  EXPECT_EQ(after[1].offset, before[1].offset);  // moved down into the gap
  EXPECT_EQ(after[2].offset, r->offset);
  EXPECT_EQ(after[2].offset, after[1].offset + after[1].span);
  const Bytes expected = encoded(new_rom, "nic.rom", "4087:0");
  EXPECT_EQ(r->length, expected.size() + 1);  // the member and its end mark
  EXPECT_EQ(bytes_at(image, r->offset, expected.size()), expected);
  EXPECT_EQ(image[r->offset + expected.size()], 0x00);
  // Erased flash follows up to the area end.
  const std::uint32_t end = static_cast<std::uint32_t>(r->offset + r->length);
  EXPECT_TRUE(std::all_of(image.begin() + end, image.begin() + layout_of(image).area_end,
                          [](std::uint8_t b) { return b == 0xFF; }));
}

TEST(ReplaceMember, IsaAddressAndStoredAlignmentAreKept) {
  // An ISA ROM keeps its address in the load offset word, outside the header sum.
  Bytes isa = encoded(content(900, 7), "isa.rom", "40A0:0");
  put_u16(isa, lzh::member_field::kLoadOffset, 0xC800);
  ImagePlan plan = normal_image();
  plan.members = {raw_member(isa)};
  Bytes image = build_image(plan);
  const Bytes new_rom = content(950, 9);
  const Result<ReplacedMember> r =
      replace_member_content(image, layout_of(image), read_members(image)[0].offset, new_rom);
  ASSERT_TRUE(r) << r.message();
  const FoundMember m = read_members(image)[0];
  EXPECT_EQ(m.segment, 0x40A0);
  EXPECT_EQ(m.load_offset, 0xC800);
  EXPECT_EQ(decoded(image, m), new_rom);
  Bytes expected = encoded(new_rom, "isa.rom", "40A0:0");
  put_u16(expected, lzh::member_field::kLoadOffset, 0xC800);
  EXPECT_EQ(bytes_at(image, m.offset, expected.size()), expected);

  // A stored member whose data lies on a 16-byte boundary is stored and aligned again, as
  // "/NoCompress" places it; one whose data does not is encoded as a plain add encodes it.
  for (const bool aligned : {true, false}) {
    // The chain starts at 0x10000: the name's length decides where the data begins.
    ImagePlan p = normal_image();
    MemberPlan stored;
    stored.segment = 0x4012;
    stored.data = content(600, 4);
    Bytes img;
    for (std::string name = "a"; name.size() <= 16; name += "b") {
      stored.name = name;
      p.members = {stored};
      img = build_image(p);
      if ((0x10000 + img[0x10000] + 2u) % 16 == 0 ? aligned : !aligned) break;
    }
    const FoundMember old = read_members(img)[0];
    const std::size_t header = img[old.offset] + 2u;
    ASSERT_EQ((old.offset + header) % 16 == 0, aligned) << header;
    const Bytes text = content(4000, 11);  // compresses well
    const Result<ReplacedMember> s = replace_member_content(img, layout_of(img), old.offset, text);
    ASSERT_TRUE(s) << s.message();
    const FoundMember now = read_members(img)[0];
    EXPECT_EQ(now.name, stored.name);
    EXPECT_EQ(now.method, aligned ? "-lh0-" : "-lh5-") << aligned;
    if (aligned) {
      EXPECT_EQ((now.offset + img[now.offset] + 2u) % 16, 0u);
    }
    EXPECT_EQ(decoded(img, now), text);
  }
}

TEST(ReplaceMember, RefusedWhereTheAddWouldBe) {
  const Bytes rom = content(2000, 3);
  // Not enough room: the area holds the old member but not one larger than the area.
  {
    ImagePlan plan = normal_image();
    plan.members = {raw_member(encoded(rom, "nic.rom", "4086:0"))};
    Bytes image = build_image(plan);
    // Bytes that do not compress (stored, they are larger than the whole area).
    Bytes big(0x2C000 + 256);
    std::uint32_t x = 12345;
    for (std::uint8_t& b : big) {
      x = x * 1103515245u + 12345u;
      b = static_cast<std::uint8_t>(x >> 16);
    }
    const Result<ReplacedMember> r =
        replace_member_content(image, layout_of(image), read_members(image)[0].offset, big);
    ASSERT_FALSE(r);
    EXPECT_NE(r.message().find("does not fit: the compressed area lacks"), std::string::npos)
        << r.message();
  }
  // A method the encoder does not write, and a header whose sum does not hold.
  Bytes lh4 = encoded(rom, "a.rom", "4086:0");
  lh4[lzh::member_field::kMethodDigit] = '4';
  lzh::update_header_sum(lh4);
  Bytes bad_sum = encoded(rom, "b.rom", "4086:0");
  bad_sum[lzh::member_field::kHeaderSum] ^= 0x5A;
  const struct {
    Bytes member;
    const char* message;
  } cases[] = {
      {lh4, "its method -lh4- cannot be encoded (only -lh5- and -lh0-)"},
      {bad_sum, "its header sum does not match its header, so its fields cannot be trusted"},
  };
  for (const auto& c : cases) {
    ImagePlan plan = normal_image();
    plan.members = {raw_member(c.member)};
    Bytes image = build_image(plan);
    const Bytes before = image;
    const Result<ReplacedMember> r = replace_member_content(image, layout_of(image), 0x10000, rom);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), c.message);
    EXPECT_EQ(image, before);  // refused before anything moved
  }
}

}  // namespace
}  // namespace tolvan::components
