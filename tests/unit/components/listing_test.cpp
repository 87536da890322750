// The "/D" table: which members the walk lists, how each row reads, the System BIOS space
// and the member numbers. The whole output, byte for byte, is checked by the CLI tests.
#include "components/listing.h"

#include <gtest/gtest.h>

#include <sstream>

#include "lzh/member_header.h"
#include "unit/components/display_fixture.h"

namespace tolvan::components {
namespace {

using testing::MemberPlan;

// The rows of the table: the lines after the "=" rule up to the empty line before the
// space report.
std::vector<std::string> table_rows(const std::string& out) {
  const std::string rule = std::string(80, '=') + "\n";
  std::istringstream in(out.substr(out.find(rule) + rule.size()));
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line) && !line.empty();) rows.push_back(line);
  return rows;
}

std::vector<std::string> list(const testing::ImagePlan& plan) {
  DisplayFixture f(testing::build_image(plan));
  EXPECT_EQ(display_image(f.ctx()), Outcome::next);
  return table_rows(f.out());
}

// The 16-character listing name of each component row.
std::vector<std::string> names(const std::vector<std::string>& rows) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < rows.size(); ++i) out.push_back(rows[i].substr(5, 16));
  return out;
}

TEST(Listing, RowNamesByLoadSegment) {
  auto plan = testing::normal_image();
  const struct {
    std::uint16_t segment;
    std::uint16_t offset;
    const char* name;
  } cases[] = {
      {0x4000, 0, "LOGO BitMap     "},      {0x4029, 0, "GROUP ROM[ 0]   "},
      {0x4044, 0, "GROUP ROM[27]   "},      {0x4085, 0, "VGA ROM[6]      "},
      {0x409F, 0, "PCI ROM[Z]      "},      {0x40A3, 0, "ISA ROM[D]      "},
      {0x40A4, 0x0C80, "ISA ROM[1]      "}, {0x40A7, 0, "Other(40A7:0000)"},
      {0x5000, 0, "Other(5000:0000)"},      {0x4046, 0x12, "Other(4046:0012)"},
      {0x4100, 0, "XGROUP CODE     "},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    plan.members.push_back(MemberPlan{c.segment, c.offset, "m.bin", {1, 2, 3}});
    expected.push_back(c.name);
  }
  EXPECT_EQ(names(list(plan)), expected);
}

TEST(Listing, RowOfACompressedMember) {
  // Original size 0x8000, compressed size 0x4A17, 8-character name: span 0x4A3B.
  lzh::NewMemberHeader h;
  h.compressed_size = 0x4A17;
  h.original_size = 0x8000;
  h.load_address = {0x4086, 0};
  h.name = "pcirom.b";
  tolvan::Bytes member = lzh::write_member_header(h);
  member.resize(member.size() + h.compressed_size, 0x5A);

  auto plan = testing::normal_image();
  plan.members = {{0x4000, 0, "a", {}}, {0x4002, 0, "b", {}}, {0, 0, "", {}, member}};
  const std::vector<std::string> rows = list(plan);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[3], "  3. PCI ROM[A]        08000h(32.00K)  04A3Bh(18.56K)  pcirom.b");
}

TEST(Listing, WhereTheChainEnds) {
  const MemberPlan logo{0x4000, 0, "logo.bmp", {9, 9}};
  const MemberPlan epa{0x4002, 0, "epa.bin", {7}};
  MemberPlan capital = epa;
  capital.raw = testing::make_stored_member(epa);
  (*capital.raw)[3] = 'L';
  (*capital.raw)[4] = 'H';
  // Area end 0x3C000: the walk goes on only while the next position is below 0x3BFC0.
  auto filler = [](std::uint32_t span) {  // a member of this span from the chain start
    return MemberPlan{0x4003, 0, "f.bin", tolvan::Bytes(span - 33, 0)};
  };
  const struct {
    const char* what;
    std::vector<MemberPlan> members;
    std::size_t rows;
  } cases[] = {
      {"erased chain start", {}, 1},
      {"erased after two", {logo, epa}, 3},
      {"capital -LH", {logo, capital, epa}, 2},
      {"next position at the bound", {filler(0x3BFC0 - 0x10000), logo}, 2},
      {"next position below the bound", {filler(0x3BFBF - 0x10000), logo}, 3},
  };
  for (const auto& c : cases) {
    auto plan = testing::normal_image();
    plan.members = c.members;
    EXPECT_EQ(list(plan).size(), c.rows) << c.what;
  }
}

TEST(Listing, SystemBiosSpaceIsSpanPlusOneAtLeast64K) {
  const struct {
    std::uint32_t span;
    const char* space;
  } cases[] = {
      {0x8000, "10000h(64.00K)"}, {0xFFFF, "10000h(64.00K)"}, {0x2F4C0, "2F4C1h(189.19K)"}};
  for (const auto& c : cases) {
    auto plan = testing::normal_image();
    plan.system_bios_span = c.span;
    const std::vector<std::string> rows = list(plan);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].substr(0, 21), "  0. System BIOS     ");
    EXPECT_EQ(rows[0].substr(39, std::string(c.space).size()), c.space) << rows[0];
  }
}

TEST(Listing, SpaceReportOfAChainFromOffsetZero) {
  // No System BIOS member at the start: it sits at image size - 0x20000, the chain starts at
  // 0 and the area ends at 0x20000; the space is S + E.
  auto plan = testing::normal_image();
  plan.system_bios = testing::SystemBiosPlace::top;
  plan.members = {{0x4000, 0, "logo.bmp", tolvan::Bytes(1000, 0)}};  // span 0x40C
  DisplayFixture f(testing::build_image(plan));
  display_image(f.ctx());
  const std::string out = f.out();
  EXPECT_EQ(table_rows(out)[0],
            "  0. System BIOS       07FD9h(31.96K)  10000h(64.00K)  sysbios.bin");
  const std::string report =
      "\n  Total compress code space  = 30000h(192.00K)\n"
      "  Total compressed code size = 1040Ch(65.01K)\n"
      "  Remain compress code space = 1FBF4h(126.99K)\n";
  EXPECT_NE(out.find(report), std::string::npos) << out;
}

TEST(Listing, MemberNumbersCountPast255) {
  auto plan = testing::normal_image();
  plan.members.assign(300, MemberPlan{0x4012, 0, "x", {}});
  const std::vector<std::string> rows = list(plan);
  ASSERT_EQ(rows.size(), 301u);
  EXPECT_EQ(rows[256].substr(0, 7), " 256. O");
  EXPECT_EQ(rows[300].substr(0, 7), " 300. O");
}

TEST(Listing, DisplayNeverChangesTheImage) {
  auto plan = testing::large_image();
  plan.members = {{0x4000, 0, "logo.bmp", {1, 2}}};
  plan.btvga_marker = 0x1C000;
  plan.btvga_rom = {0x55, 0xAA, 0x01};
  const tolvan::Bytes image = testing::build_image(plan);
  DisplayFixture f(image);
  EXPECT_EQ(display_image(f.ctx()), Outcome::next);
  EXPECT_EQ(f.image(), image);
}

}  // namespace
}  // namespace tolvan::components
