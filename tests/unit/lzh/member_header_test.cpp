/*
 * Pins the CRC-16, the load address parser and the member header layout to known values. The fast
 * CRC is also compared with a bit-by-bit one. The header tests write a header, check its bytes by
 * index and then give those bytes to the reader, as written or with a wrong sum.
 */
#include "lzh/member_header.h"

#include <gtest/gtest.h>

#include <string>

#include "common/fatal.h"
#include "lzh/crc16.h"

namespace tolvan::lzh {
namespace {

TEST(Crc16, CheckValueOfDigits) {
  const std::string digits = "123456789";
  EXPECT_EQ(crc16({reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()}), 0xBB3D);
  EXPECT_EQ(crc16({}), 0);
}

// The CRC one bit at a time, as the polynomial defines it.
std::uint16_t bitwise_crc16(std::uint16_t crc, ByteView bytes) {
  for (std::uint8_t b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

// Lengths up to 1200 take the wide paths (16 bytes per table step; from 128 bytes on, 64
// bytes per carry-less fold where the processor has it) with every kind of tail.
TEST(Crc16, WideStepsAgreeWithTheBitwiseCrcForEveryLengthAndSplit) {
  Bytes data(1200);
  std::uint32_t x = 1;
  // Bits 16 to 23 are taken because the low bits of such a generator repeat after short periods.
  for (auto& b : data) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 16);
  for (std::size_t n = 0; n <= data.size(); ++n) {
    const ByteView part = ByteView(data).first(n);
    ASSERT_EQ(crc16(part), bitwise_crc16(0, part)) << n << " bytes";
  }
  for (std::size_t split :
       {0u, 1u, 2u, 3u, 7u, 15u, 16u, 17u, 40u, 63u, 64u, 65u, 127u, 128u, 129u, 700u}) {
    const ByteView all(data);
    // The first part's CRC is the start value for the rest; split 0 starts from the CRC of
    // nothing, 0.
    EXPECT_EQ(crc16_update(crc16(all.first(split)), all.subspan(split)), crc16(all)) << split;
  }
}

TEST(ParseLoadAddress, Table) {
  struct Case {
    const char* text;
    std::uint16_t segment, offset;
  };
  // Only the low 16 bits of a field stay (12345 gives 0x2345), a lone number is the offset, the
  // last two of three fields count, and a bad digit counts as zero: 4G00 gives 0x4000.
  const Case cases[] = {
      {"4000:0", 0x4000, 0},  {"4086:0", 0x4086, 0}, {"F000:1A", 0xF000, 0x1A},
      {"12345:0", 0x2345, 0}, {"400a:0", 0x400A, 0}, {"1234", 0, 0x1234},
      {"1:2:3", 0x2, 0x3},    {"4G00:0", 0x4000, 0}, {"", 0, 0},
  };
  for (const auto& c : cases) {
    const auto a = parse_load_address(c.text);
    EXPECT_EQ(a.segment, c.segment) << c.text;
    EXPECT_EQ(a.offset, c.offset) << c.text;
  }
}

TEST(MemberHeader, SevenCharacterNameLayout) {
  NewMemberHeader n;
  n.method_digit = '5';
  n.compressed_size = 0x1234;
  n.original_size = 0x5678;
  n.load_address = parse_load_address("4000:0");
  n.name = "abc.rom";
  n.crc = 0xBB3D;
  const Bytes h = write_member_header(n);
  ASSERT_EQ(h.size(), 34u);
  // The size byte leaves out itself and the sum byte after it: 34 - 2 = 32.
  EXPECT_EQ(h[0], 32);
  EXPECT_EQ(std::string(h.begin() + 2, h.begin() + 7), "-lh5-");
  EXPECT_EQ((Bytes{h.begin() + 15, h.begin() + 19}), (Bytes{0, 0, 0, 0x40}));
  EXPECT_EQ(h[29], 0x3D);
  EXPECT_EQ(h[30], 0xBB);
  EXPECT_EQ(h[31], 0x20);
  EXPECT_EQ(h[32], 0);
  EXPECT_EQ(h[33], 0);

  const auto r = read_member_header(h);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->name, "abc.rom");
  EXPECT_EQ(r->compressed_size, 0x1234u);
  EXPECT_EQ(r->original_size, 0x5678u);
  EXPECT_EQ(r->load_segment, 0x4000);
  EXPECT_EQ(r->crc, 0xBB3D);
  EXPECT_TRUE(r->crc_usable());
  EXPECT_EQ(r->span(), 32u + 3 + 0x1234);
}

TEST(MemberHeader, SumOffByOneIsFatalAndZeroSizeIsNoMember) {
  NewMemberHeader n;
  n.name = "x";
  Bytes h = write_member_header(n);
  h[1] = static_cast<std::uint8_t>(h[1] + 1);
  // EXPECT_THROW checks only the type, so the inner catch checks the text and throws again.
  EXPECT_THROW(
      {
        try {
          read_member_header(h);
        } catch (const FatalError& e) {
          EXPECT_STREQ(e.what(), "Header sum error");
          throw;
        }
      },
      FatalError);
  // A size byte of 0 gives an empty result, not a sum error.
  EXPECT_FALSE(read_member_header(Bytes{0, 1, 2}).has_value());
}

}  // namespace
}  // namespace tolvan::lzh
