#pragma once
// The layout map: the whole image as horizontal bars in inline SVG. The first lane, to
// scale, holds the compressed area (System BIOS member, each chain member coloured by its
// kind, the free space up to the area end) and whatever else lies in the image; the second
// zooms into the chain (from the chain start to its end), every member drawn wide enough to
// see and label, the rest of the width shared by size; the third holds the areas the
// layout reads (the BBSS block with its checksum page and IMD area, the micro-code area);
// the fourth, when there is one, the boot-block VGA ROM. Every region carries its name,
// offset and size as a tooltip.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::report {

enum class RegionKind : std::uint8_t {
  system_bios,
  option_rom,
  logo,
  microcode,
  acpi,
  oem,
  other,
  free_space,
  image_data,  // bytes outside every other region (boot code, padding, ...)
  bbss_block,
  checksum_page,
  imd_area,
  btvga_rom,
  microcode_area,
};

// The kind of a chain member, by its load segment: option ROM (the VGA, PCI and ISA slots
// 0x4080 .. 0x40A7), logo (the OEM and EPA logos and their numbered siblings), micro code
// (0x4001), ACPI (0x4003), OEM code (0x4012 .. 0x4019), other for every other segment.
RegionKind member_kind(std::uint16_t load_segment);

// True for the kinds whose members hold logo bitmaps (LOGO, LOGO1-7, EPA, EPA1-7).
bool is_logo_segment(std::uint16_t load_segment);

enum class Lane : std::uint8_t { area, chain, layout_areas, btvga };

struct MapRegion {
  RegionKind kind = RegionKind::other;
  Lane lane = Lane::area;
  std::string name;  // tooltip text, raw (possibly from the image); escaped when drawn
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  int member = -1;         // member index (0: the System BIOS member), -1 for other regions
  std::string label = {};  // drawn inside the region when it fits; empty: none
};

struct KindStyle {
  RegionKind kind;
  std::string_view css_class;  // "k-logo"
  std::string_view colour;     // "#e08a1e"
  std::string_view label;      // legend text
};

// One row per kind, in legend order.
std::span<const KindStyle> kind_styles();
const KindStyle& style_of(RegionKind kind);

// Adds image_data regions for the bytes of the area lane that no region covers, so that the
// lane spans the whole image; returns the regions sorted by lane and offset. Regions that
// reach past the image end are cut at it.
std::vector<MapRegion> fill_gaps(std::vector<MapRegion> regions, std::uint64_t image_size);

// The <svg> element of the map. Each region is a <rect class="region KIND"> with
// data-offset, data-size (decimal bytes, exact even where the drawing needs a minimum width),
// for members data-member, and data-lane ("image", "chain", "layout", "btvga"); its <title>
// reads "NAME: offset 0x..., N bytes". The chain lane is drawn when it holds a region, and
// lines tie its ends to the chain's place in the image lane.
std::string render_layout_map(std::span<const MapRegion> regions, std::uint64_t image_size);

// The CSS rules that colour the map and the legend swatches (made once).
const std::string& map_styles();

// The legend: one swatch and label per kind that the map shows.
std::string render_legend(std::span<const MapRegion> regions);

}  // namespace tolvan::report
