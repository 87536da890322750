#include "report/layout_map.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "common/notation.h"
#include "image/component_types.h"
#include "image/image_layout.h"
#include "platform/format.h"
#include "report/html_text.h"

namespace tolvan::report {
namespace {

constexpr std::array<KindStyle, 14> kStyles{{
    {RegionKind::system_bios, "k-bios", "#2c3e66", "System BIOS"},
    {RegionKind::option_rom, "k-rom", "#3d7dd8", "Option ROM"},
    {RegionKind::logo, "k-logo", "#e8891c", "Logo"},
    {RegionKind::microcode, "k-ucode", "#8e44ad", "Micro code"},
    {RegionKind::acpi, "k-acpi", "#14a085", "ACPI"},
    {RegionKind::oem, "k-oem", "#c0392b", "OEM code"},
    {RegionKind::other, "k-other", "#7a869a", "Other component"},
    {RegionKind::free_space, "k-free", "#d9f2d0", "Free space"},
    {RegionKind::image_data, "k-data", "#e4e6ea", "Other image data"},
    {RegionKind::bbss_block, "k-bbss", "#f4d03f", "BBSS block"},
    {RegionKind::checksum_page, "k-sum", "#d35400", "Checksum page"},
    {RegionKind::imd_area, "k-imd", "#1e8449", "IMD area"},
    {RegionKind::btvga_rom, "k-btvga", "#00a5c8", "Boot-block VGA ROM"},
    {RegionKind::microcode_area, "k-ucarea", "#c39bd3", "Micro-code area"},
}};

// Drawing units: the SVG scales to the page width, keeping its proportions.
constexpr double kWidth = 1200;
constexpr double kBarLeft = 140;
constexpr double kBarWidth = kWidth - kBarLeft - 10;
constexpr double kMinWidth = 1.0;   // a region of a few bytes still shows and has a tooltip
constexpr double kCharWidth = 6.6;  // of the 11-unit label font, for "does the label fit"

// The chain lane gives each member at least this width (or its share, when there are many)
// and shares the rest of the lane by size.
constexpr double kZoomMinWidth = 96;

struct LaneGeometry {
  Lane lane;
  std::string_view label;
  std::string_view name;  // data-lane
  double height;
  double y = 0;  // set when the lanes drawn are placed
};

constexpr double kTop = 8;
constexpr double kLaneGap = 10;

constexpr std::array<LaneGeometry, 4> kLanes{{
    {Lane::area, "Image", "image", 44},
    {Lane::chain, "Chain (zoomed)", "chain", 36},
    {Lane::layout_areas, "Layout areas", "layout", 30},
    {Lane::btvga, "Boot-block VGA", "btvga", 30},
}};

bool in(std::uint16_t v, std::uint16_t lo, std::uint16_t hi) {
  return v >= lo && v <= hi;
}

bool lane_used(std::span<const MapRegion> regions, Lane lane) {
  return std::any_of(regions.begin(), regions.end(),
                     [&](const MapRegion& r) { return r.lane == lane; });
}

// Regions drawn over the BBSS block sit inside it, so the block shows around them.
bool inset(RegionKind kind) {
  return kind == RegionKind::checksum_page || kind == RegionKind::imd_area;
}

// True when a region of the same lane other than `r` lies over [r.offset, end): a label
// there would be hidden by it or hide it.
bool covered_by_other(std::span<const MapRegion> regions, const MapRegion& r, std::uint64_t end) {
  return std::any_of(regions.begin(), regions.end(), [&](const MapRegion& o) {
    return &o != &r && o.lane == r.lane && o.offset < end && o.offset + o.size > r.offset;
  });
}

}  // namespace

RegionKind member_kind(std::uint16_t segment) {
  if (image::slot_kind_of(segment).kind != image::SlotKind::none) return RegionKind::option_rom;
  if (is_logo_segment(segment)) return RegionKind::logo;
  if (segment == image::kMicrocodeSegment) return RegionKind::microcode;
  if (segment == 0x4003) return RegionKind::acpi;
  if (in(segment, 0x4012, 0x4019)) return RegionKind::oem;
  return RegionKind::other;
}

bool is_logo_segment(std::uint16_t segment) {
  return image::holds_logo_bitmap(segment);
}

std::span<const KindStyle> kind_styles() {
  return kStyles;
}

const KindStyle& style_of(RegionKind kind) {
  for (const KindStyle& s : kStyles) {
    if (s.kind == kind) return s;
  }
  return kStyles.back();  // unreachable: every kind has a row
}

std::vector<MapRegion> fill_gaps(std::vector<MapRegion> regions, std::uint64_t image_size) {
  for (MapRegion& r : regions) {
    r.offset = std::min(r.offset, image_size);
    r.size = std::min(r.size, image_size - r.offset);
  }
  std::stable_sort(regions.begin(), regions.end(), [](const MapRegion& a, const MapRegion& b) {
    return a.lane != b.lane ? a.lane < b.lane : a.offset < b.offset;
  });
  std::vector<MapRegion> out;
  out.reserve(2 * regions.size() + 2);  // each region, a gap before it, the last gap
  std::uint64_t covered = 0;            // end of what the area lane shows so far
  for (MapRegion& r : regions) {
    if (r.lane == Lane::area) {
      if (r.offset > covered) {
        out.push_back({RegionKind::image_data, Lane::area, "Other image data", covered,
                       r.offset - covered, -1});
      }
      covered = std::max(covered, r.offset + r.size);
    } else if (covered < image_size) {
      out.push_back({RegionKind::image_data, Lane::area, "Other image data", covered,
                     image_size - covered, -1});
      covered = image_size;
    }
    out.push_back(std::move(r));
  }
  if (covered < image_size) {
    out.push_back({RegionKind::image_data, Lane::area, "Other image data", covered,
                   image_size - covered, -1});
  }
  std::stable_sort(out.begin(), out.end(), [](const MapRegion& a, const MapRegion& b) {
    return a.lane != b.lane ? a.lane < b.lane : a.offset < b.offset;
  });
  return out;
}

namespace {

struct Placement {
  double x = 0;
  double w = 0;
};

// The lane's regions drawn to scale over the whole image.
Placement to_scale(const MapRegion& r, double scale) {
  return {kBarLeft + static_cast<double>(r.offset) * scale,
          std::max(static_cast<double>(r.size) * scale, kMinWidth)};
}

// The chain lane: in offset order, each region at least kZoomMinWidth wide (less when there
// are too many for that), the rest of the lane shared by size.
std::vector<Placement> zoomed(std::span<const MapRegion> regions,
                              const std::vector<std::size_t>& chain) {
  std::vector<Placement> out(regions.size());
  if (chain.empty()) return out;
  const double n = static_cast<double>(chain.size());
  const double least = std::min(kZoomMinWidth, kBarWidth / n);
  double total = 0;
  for (std::size_t i : chain) total += static_cast<double>(regions[i].size);
  const double shared = kBarWidth - least * n;
  double x = kBarLeft;
  for (std::size_t i : chain) {
    const double part = total > 0 ? static_cast<double>(regions[i].size) / total : 1.0 / n;
    out[i] = {x, least + shared * part};
    x += out[i].w;
  }
  return out;
}

// The label that fits a region `width` wide: its own, else the member's number, else none.
std::string fitting_label(const MapRegion& r, double width) {
  const auto fits = [&](const std::string& text) {
    return !text.empty() && kCharWidth * static_cast<double>(text.size()) + 8 < width;
  };
  if (fits(r.label)) return r.label;
  if (r.member >= 0 && fits(std::to_string(r.member))) return std::to_string(r.member);
  return "";
}

}  // namespace

std::string render_layout_map(std::span<const MapRegion> regions, std::uint64_t image_size) {
  const double scale = image_size == 0 ? 0 : kBarWidth / static_cast<double>(image_size);
  // The lanes drawn, one below the other.
  std::vector<LaneGeometry> lanes_drawn;
  double y = kTop;
  for (LaneGeometry lane : kLanes) {
    if (lane.lane != Lane::area && !lane_used(regions, lane.lane)) continue;
    lane.y = y;
    y += lane.height + kLaneGap;
    lanes_drawn.push_back(lane);
  }
  const double bottom = y - kLaneGap;
  std::string lanes;
  for (const LaneGeometry& lane : lanes_drawn) {
    platform::append_format(
        lanes,
        "<text class=\"lane\" x=\"%.0f\" y=\"%.1f\">%s</text>"
        "<rect class=\"lane-bg\" x=\"%.2f\" y=\"%.1f\" width=\"%.2f\" height=\"%.1f\"/>\n",
        kBarLeft - 8, lane.y + lane.height / 2 + 4, std::string(lane.label).c_str(), kBarLeft,
        lane.y, kBarWidth, lane.height);
  }
  const auto geometry = [&](Lane lane) -> const LaneGeometry* {
    for (const LaneGeometry& g : lanes_drawn) {
      if (g.lane == lane) return &g;
    }
    return nullptr;
  };

  std::vector<std::size_t> chain;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (regions[i].lane == Lane::chain) chain.push_back(i);
  }
  std::stable_sort(chain.begin(), chain.end(), [&](std::size_t a, std::size_t b) {
    return regions[a].offset < regions[b].offset;
  });
  const std::vector<Placement> zoom = zoomed(regions, chain);

  std::string body;
  std::string labels;  // after every region, so that no region covers a label
  const auto append_label = [&](std::string_view suffix, double label_x, double label_y,
                                std::string_view text) {
    labels += "<text class=\"label";
    labels += suffix;
    labels += "\" x=\"";
    platform::append_fixed(labels, label_x, 2);
    labels += "\" y=\"";
    platform::append_fixed(labels, label_y, 1);
    labels += "\">";
    append_escaped_html(labels, text);
    labels += "</text>\n";
  };
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const MapRegion& r = regions[i];
    const LaneGeometry* lane = geometry(r.lane);
    if (lane == nullptr) continue;
    const KindStyle& style = style_of(r.kind);
    const Placement at = r.lane == Lane::chain ? zoom[i] : to_scale(r, scale);
    const double pad = inset(r.kind) ? 5 : 0;
    // A region's element is appended piece by piece: the map of a long chain has hundreds,
    // and their numbers are the page's most (as "%llu", "%.2f", "0x%05llX" write them).
    const std::string_view kind = style.css_class.substr(2);
    body += "<rect class=\"region ";
    body += style.css_class;
    body += "\" data-kind=\"";
    body += kind;
    body += "\" data-offset=\"";
    platform::append_decimal(body, r.offset);
    body += "\" data-size=\"";
    platform::append_decimal(body, r.size);
    body += '"';
    if (r.member >= 0) {
      body += " data-member=\"";
      platform::append_decimal(body, static_cast<unsigned long long>(r.member));
      body += '"';
    }
    body += " data-lane=\"";
    body += lane->name;
    body += "\" x=\"";
    platform::append_fixed(body, at.x, 2);
    body += "\" y=\"";
    platform::append_fixed(body, lane->y + pad, 1);
    body += "\" width=\"";
    platform::append_fixed(body, at.w, 2);
    body += "\" height=\"";
    platform::append_fixed(body, lane->height - 2 * pad, 1);
    body += "\"><title>";
    append_escaped_html(body, r.name);
    body += ": offset ";
    append_hex_text(body, r.offset, 5);
    body += ", ";
    platform::append_decimal(body, r.size);
    body += " bytes (";
    platform::append_fixed(body, static_cast<double>(r.size) / 1024.0, 2);
    body += " KB)</title></rect>\n";
    if (r.lane == Lane::chain) {
      const std::string label = fitting_label(r, at.w);
      if (!label.empty()) append_label("", at.x + 4, lane->y + lane->height / 2 + 4, label);
      continue;
    }
    const double label_width = kCharWidth * static_cast<double>(r.label.size()) + 8;
    if (!r.label.empty() && at.w > label_width &&
        !covered_by_other(regions, r, r.offset + static_cast<std::uint64_t>(label_width / scale))) {
      append_label(r.kind == RegionKind::system_bios ? " on-dark" : "", at.x + 4,
                   lane->y + lane->height / 2 + 4, r.label);
    }
  }

  // Lines from where the chain lies in the image lane to the ends of the zoomed lane.
  std::string zoom_lines;
  const LaneGeometry* image_lane = geometry(Lane::area);
  const LaneGeometry* chain_lane = geometry(Lane::chain);
  if (chain_lane != nullptr && image_lane != nullptr && !chain.empty()) {
    const MapRegion& first = regions[chain.front()];
    const MapRegion& last = regions[chain.back()];
    const double from = kBarLeft + static_cast<double>(first.offset) * scale;
    const double to = kBarLeft + static_cast<double>(last.offset + last.size) * scale;
    const double y1 = image_lane->y + image_lane->height;
    const double y2 = chain_lane->y;
    zoom_lines = platform::format(
        "<line class=\"zoom\" x1=\"%.2f\" y1=\"%.1f\" x2=\"%.2f\" y2=\"%.1f\"/>"
        "<line class=\"zoom\" x1=\"%.2f\" y1=\"%.1f\" x2=\"%.2f\" y2=\"%.1f\"/>\n",
        from, y1, kBarLeft, y2, to, y1, kBarLeft + kBarWidth, y2);
  }

  // Scale: ticks at 64 KB block boundaries (every so many blocks on a big image), about a
  // dozen of them labelled.
  std::string axis;
  const std::uint64_t blocks = image_size / image::kBlockSize;
  const std::uint64_t tick_step = std::max<std::uint64_t>(1, (blocks + 63) / 64);
  const std::uint64_t ticks = blocks / tick_step;
  const std::uint64_t label_every = std::max<std::uint64_t>(1, (ticks + 11) / 12);
  const double tick_top = bottom + 4;
  for (std::uint64_t t = 0; t <= ticks; ++t) {
    const std::uint64_t at = t * tick_step * image::kBlockSize;
    const double x = kBarLeft + static_cast<double>(at) * scale;
    platform::append_format(
        axis, "<line class=\"tick\" x1=\"%.2f\" y1=\"%.1f\" x2=\"%.2f\" y2=\"%.1f\"/>", x, tick_top,
        x, tick_top + 5);
    if (t % label_every == 0) {
      // The last label ends at its tick instead of running past the drawing.
      platform::append_format(axis, "<text class=\"axis%s\" x=\"%.2f\" y=\"%.1f\">%s</text>",
                              t == ticks && t > 0 ? " last" : "", x, tick_top + 17,
                              offset_text(at).c_str());
    }
  }
  const double height = tick_top + 24;
  return platform::format(
             "<svg class=\"map\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %.0f %.0f\" "
             "role=\"img\" aria-label=\"Layout map of the image\">\n",
             kWidth, height) +
         lanes + body + zoom_lines + labels + axis + "\n</svg>\n";
}

const std::string& map_styles() {
  static const std::string css = [] {
    std::string rules;
    for (const KindStyle& s : kStyles) {
      platform::append_format(rules, ".%s{fill:%s;background:%s}\n",
                              std::string(s.css_class).c_str(), std::string(s.colour).c_str(),
                              std::string(s.colour).c_str());
    }
    return rules;
  }();
  return css;
}

std::string render_legend(std::span<const MapRegion> regions) {
  std::string out = "<ul class=\"legend\">\n";
  for (const KindStyle& s : kStyles) {
    const bool shown = std::any_of(regions.begin(), regions.end(),
                                   [&](const MapRegion& r) { return r.kind == s.kind; });
    if (!shown) continue;
    platform::append_format(out, "<li><span class=\"swatch %s\"></span>%s</li>\n",
                            std::string(s.css_class).c_str(), std::string(s.label).c_str());
  }
  return out + "</ul>\n";
}

}  // namespace tolvan::report
