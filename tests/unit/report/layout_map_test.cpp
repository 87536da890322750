// The layout map: member kinds by load segment, the area lane covering the whole image, and
// what each drawn region carries.
#include "report/layout_map.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvan::report {
namespace {

TEST(LayoutMap, MemberKindByLoadSegment) {
  // The segments sit on both sides of the places where the kind changes: 0x407F and 0x40A8 are
  // just outside the option ROMs, 0x4026 just after the last logo. 0x4001, 0x4003, 0x4012 and
  // 0x4019 lie among logo segments but have kinds of their own, so one plain range for logos would
  // not do.
  const struct {
    std::uint16_t segment;
    RegionKind kind;
  } cases[] = {
      {0x4080, RegionKind::option_rom}, {0x4086, RegionKind::option_rom},
      {0x40A7, RegionKind::option_rom}, {0x40A8, RegionKind::other},
      {0x4000, RegionKind::logo},       {0x4002, RegionKind::logo},
      {0x4010, RegionKind::logo},       {0x4011, RegionKind::logo},
      {0x401F, RegionKind::logo},       {0x4025, RegionKind::logo},
      {0x4026, RegionKind::other},      {0x4001, RegionKind::microcode},
      {0x4003, RegionKind::acpi},       {0x4012, RegionKind::oem},
      {0x4019, RegionKind::oem},        {0x407F, RegionKind::other},
      {0x5000, RegionKind::other},      {0x4008, RegionKind::other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(member_kind(c.segment), c.kind) << std::hex << c.segment;
  }
}

TEST(LayoutMap, AreaLaneCoversTheImageAndRegionsStopAtItsEnd) {
  // The regions come out of order and with gaps. Sorted and filled, the area lane runs image data
  // to 0x1000, System BIOS to 0x9000, image data to 0x12000, logo to 0x12800, then free space,
  // whose claimed end of 0x52800 is cut to 0x40000.
  const std::vector<MapRegion> regions = fill_gaps(
      {
          {RegionKind::bbss_block, Lane::layout_areas, "BBSS block", 0x30000, 0x10000, -1},
          {RegionKind::logo, Lane::area, "logo", 0x12000, 0x800, 1},
          {RegionKind::system_bios, Lane::area, "System BIOS", 0x1000, 0x8000, -1},
          {RegionKind::free_space, Lane::area, "Free space", 0x12800, 0x40000, -1},
      },
      0x40000);
  std::uint64_t at = 0;
  std::vector<RegionKind> kinds;
  for (const MapRegion& r : regions) {
    // The BBSS block covers the same offsets as part of the free space, which is fine in another
    // lane; counted here, it would upset the running offset.
    if (r.lane != Lane::area) continue;
    // Each region must begin where the one before it ended, which rules out gaps and overlaps
    // alike.
    EXPECT_EQ(r.offset, at);
    at = r.offset + r.size;
    kinds.push_back(r.kind);
  }
  EXPECT_EQ(at, 0x40000u);  // the free space claimed past the end is cut there
  EXPECT_EQ(kinds, (std::vector<RegionKind>{RegionKind::image_data, RegionKind::system_bios,
                                            RegionKind::image_data, RegionKind::logo,
                                            RegionKind::free_space}));
  // Given first, the block comes out last, behind the regions of the area lane.
  EXPECT_EQ(regions.back().kind, RegionKind::bbss_block);
}

TEST(LayoutMap, RegionsCarryExactOffsetsAndEscapedTooltips) {
  const std::vector<MapRegion> regions = fill_gaps(
      {
          {RegionKind::other, Lane::area, "<b>x</b>", 0x10000, 27, 0},  // tiny: still drawn
          {RegionKind::option_rom, Lane::area, "PCI ROM[A] a.rom", 0x1001B, 0x4A3B, 1},
      },
      0x80000);
  const std::string svg = render_layout_map(regions, 0x80000);
  // 0x10000 is 65536, and 27 bytes later, at 65563, the ROM begins. The attributes carry the exact
  // numbers, however small the region is on the drawing.
  EXPECT_NE(svg.find("data-offset=\"65536\" data-size=\"27\" data-member=\"0\""),
            std::string::npos);
  EXPECT_NE(svg.find("data-offset=\"65563\" data-size=\"19003\" data-member=\"1\""),
            std::string::npos);
  // 27 / 1024 is 0.026, shown as 0.03 KB.
  EXPECT_NE(svg.find("<title>&lt;b&gt;x&lt;/b&gt;: offset 0x10000, 27 bytes (0.03 KB)</title>"),
            std::string::npos);
  EXPECT_EQ(svg.find("<b>"), std::string::npos);
  // No boot-block regions: only the area lane is drawn.
  EXPECT_EQ(svg.find(">BBSS block<"), std::string::npos);
  EXPECT_NE(svg.find(">Image<"), std::string::npos);

  const std::string legend = render_legend(regions);
  EXPECT_NE(legend.find("Option ROM"), std::string::npos);
  EXPECT_NE(legend.find("Other image data"), std::string::npos);
  EXPECT_EQ(legend.find("Logo"), std::string::npos);  // only the kinds the map shows
}

}  // namespace
}  // namespace tolvan::report
