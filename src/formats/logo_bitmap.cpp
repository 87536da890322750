#include "formats/logo_bitmap.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "formats/footer_strip.h"
#include "platform/format.h"

namespace tolvan::formats {
namespace {

constexpr std::size_t kBmpHeaderBytes = 32;
constexpr std::size_t kBmpPaletteOffset = 54;
constexpr std::size_t kScreenWidth = 640;
constexpr std::size_t kScreenHeight = 480;
// A 256-colour logo at least this tall and 640 wide already fills the screen: no strip.
constexpr std::size_t kStripMinFullHeight = 465;
constexpr std::size_t kLogoHeaderBytes = 8;
constexpr std::size_t kLogoPaletteTagBytes = 4;

std::size_t round_up(std::size_t value, std::size_t step) {
  return (value + step - 1) / step * step;
}

// A palette entry as a BMP holds it: blue, green, red, reserved.
using Colour = std::array<std::uint8_t, 4>;

Colour bmp_colour(ByteView bmp, std::size_t index) {
  const std::size_t at = kBmpPaletteOffset + 4 * index;
  return {get_u8(bmp, at), get_u8(bmp, at + 1), get_u8(bmp, at + 2), get_u8(bmp, at + 3)};
}

// The palette of the logo being built. Entries start free; the palette rules fix a few, and
// every other colour met in the picture takes the first free entry. Free entries are tracked
// apart from their content, so a BMP colour of FF FF FF FF cannot be mistaken for a free
// entry and later overwritten by another colour.
class LogoPalette {
 public:
  explicit LogoPalette(std::size_t count)
      : entries_(count, Colour{0xFF, 0xFF, 0xFF, 0xFF}), used_(count, false) {}

  void set(std::size_t index, const Colour& colour) {
    entries_[index] = colour;
    used_[index] = true;
  }

  // The entry showing `colour`: the first used entry equal to it, else the first free entry
  // (now given that colour), else 0 when the palette is full.
  std::uint8_t index_of(const Colour& colour) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (used_[i] && entries_[i] == colour) return static_cast<std::uint8_t>(i);
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (!used_[i]) {
        set(i, colour);
        return static_cast<std::uint8_t>(i);
      }
    }
    return 0;
  }

  const std::vector<Colour>& entries() const { return entries_; }

 private:
  std::vector<Colour> entries_;
  std::vector<bool> used_;
};

// Maps BMP palette indices to logo palette indices. A BMP index always maps to the same entry
// once it has one (entries never change after they are used), so each is looked up once.
class IndexMap {
 public:
  IndexMap(ByteView bmp, LogoPalette& palette) : bmp_(bmp), palette_(palette) {}

  std::uint8_t operator()(std::uint8_t bmp_index) {
    auto& slot = cache_[bmp_index];
    if (!slot) slot = palette_.index_of(bmp_colour(bmp_, bmp_index));
    return *slot;
  }

 private:
  ByteView bmp_;
  LogoPalette& palette_;
  std::array<std::optional<std::uint8_t>, 256> cache_{};
};

template <typename Match>
std::optional<Colour> first_bmp_colour(ByteView bmp, std::size_t count, Match match) {
  for (std::size_t i = 0; i < count; ++i) {
    const Colour c = bmp_colour(bmp, i);
    if (match(c)) return c;
  }
  return std::nullopt;
}

// Grey for entry 7: the first BMP entry whose four bytes are equal and at least 100.
Colour grey_colour(ByteView bmp, std::size_t count) {
  const auto c = first_bmp_colour(bmp, count, [](const Colour& e) {
    return e[0] == e[1] && e[1] == e[2] && e[2] == e[3] && e[0] >= 100;
  });
  const std::uint8_t g = c ? (*c)[0] : 128;
  return {g, g, g, 0};
}

void apply_palette_rules(ByteView bmp, std::size_t count, LogoMode mode, std::uint8_t flags,
                         LogoPalette& palette) {
  const bool epa = mode == LogoMode::epa;
  const bool sixteen = count == 16;
  if (epa && !(flags & kLogoFlagNoGrey)) palette.set(7, grey_colour(bmp, count));
  if (epa && !(flags & kLogoFlagNoBlue)) {
    const auto blue = first_bmp_colour(
        bmp, count, [](const Colour& e) { return e[0] >= 200 && e[1] <= 50 && e[2] <= 50; });
    palette.set(9, blue.value_or(Colour{255, 0, 0, 0}));
  }
  if (!(flags & kLogoFlagNoDark)) {
    const auto dark = first_bmp_colour(
        bmp, count, [](const Colour& e) { return e[0] <= 64 && e[1] <= 64 && e[2] <= 64; });
    palette.set(0, dark.value_or(Colour{0, 0, 0, 0}));
  }
  if (sixteen && !(flags & (kLogoFlagNoStrip | kLogoFlagNoGrey))) {
    palette.set(7, grey_colour(bmp, count));
  }
  if (sixteen && !(flags & (kLogoFlagNoStrip | kLogoFlagNoWhite))) {
    palette.set(15, Colour{255, 255, 255, 0});
  }
}

// Where the picture goes in the logo and how its rows are read from the BMP.
struct Geometry {
  std::size_t count = 0;       // palette entries: 16 or 256
  bool centred = false;        // 256 colours in logo mode
  std::size_t width = 0;       // W
  std::size_t height = 0;      // Hh
  std::size_t out_width = 0;   // W'
  std::size_t out_height = 0;  // H'
  std::size_t row_bytes = 0;   // C
  std::size_t top = 0;         // first logo row of the picture
  std::size_t margin = 0;      // index-0 bytes left and right of a centred picture
  std::size_t data_start = 0;  // BMP offset of the first stored row
  std::size_t read_bytes = 0;  // BMP bytes read per row
  std::size_t stride = 0;      // BMP bytes from one stored row to the next
};

Geometry geometry_of(ByteView bmp, std::size_t count, LogoMode mode) {
  Geometry g;
  g.count = count;
  g.centred = count == 256 && mode == LogoMode::logo;
  g.width = get_u16(bmp, 18);
  g.height = get_u16(bmp, 22);
  g.out_width = g.width;
  g.out_height = g.height;
  g.row_bytes = count == 16 ? round_up(g.width, 8) / 2 : round_up(g.width, 8);
  g.data_start = kBmpPaletteOffset + 4 * count;
  g.read_bytes = g.row_bytes;
  // Each row is read from its own start in the BMP. For 16 colours the stride equals C; for
  // 256 colours it is W rounded up to 4, which differs from C (and from W for a centred
  // logo) when W is not a multiple of 8 (4): reading the rows back to back instead would
  // shear the picture.
  g.stride = count == 16 ? g.row_bytes : round_up(g.width, 4);
  if (g.centred) {
    if (g.width < kScreenWidth) {
      g.out_width = kScreenWidth;
      g.row_bytes = kScreenWidth;
      g.margin = (kScreenWidth - g.width) / 2;
    }
    // A picture taller than the screen is not centred vertically: it fills the logo.
    if (g.height < kScreenHeight) {
      g.out_height = kScreenHeight;
      g.top = (kScreenHeight - g.height) / 2;
    }
    g.data_start = get_u16(bmp, 10);
    g.read_bytes = g.width;
  }
  return g;
}

// Why `bmp` cannot be converted with geometry `g`, or an empty text.
std::string geometry_error(ByteView bmp, const Geometry& g) {
  if (g.width == 0 || g.height == 0) {
    return platform::format("BMP picture has no pixels (%zu x %zu)", g.width, g.height);
  }
  if (g.row_bytes > kLogoRowBufferBytes) {
    return platform::format(
        "BMP width %zu needs rows of %zu bytes, more than the %zu-byte row buffer", g.width,
        g.row_bytes, kLogoRowBufferBytes);
  }
  // Every pixel must be in the file: all rows at the BMP stride, the last one without padding.
  const std::size_t pixel_bytes = g.count == 16 ? (g.width + 1) / 2 : g.width;
  const std::size_t need = g.data_start + round_up(pixel_bytes, 4) * (g.height - 1) + pixel_bytes;
  if (bmp.size() < need) {
    return platform::format(
        "BMP pixel data cut short: %zu x %zu pixels need %zu bytes, the file has %zu", g.width,
        g.height, need, bmp.size());
  }
  return {};
}

// One 16-colour row: W pixels from packed nibbles to four bit planes of C / 4 bytes each.
void convert_row_16(ByteView row, const Geometry& g, IndexMap& map, std::span<std::uint8_t> out) {
  const std::size_t plane_bytes = g.row_bytes / 4;
  std::array<std::uint8_t, 4> planes{};
  std::size_t in_group = 0;
  std::size_t group = 0;
  const auto store_group = [&] {
    for (std::size_t p = 0; p < 4; ++p) {
      out[p * plane_bytes + group] = static_cast<std::uint8_t>(planes[p] << (8 - in_group));
      planes[p] = 0;
    }
    ++group;
    in_group = 0;
  };
  for (std::size_t k = 0; k < g.width; ++k) {
    const std::uint8_t packed = get_u8(row, k / 2);
    const std::uint8_t index =
        map(static_cast<std::uint8_t>(k % 2 == 0 ? packed >> 4 : packed & 0x0F));
    for (std::size_t p = 0; p < 4; ++p) {
      planes[p] = static_cast<std::uint8_t>((planes[p] << 1) | ((index >> p) & 1));
    }
    if (++in_group == 8) store_group();
  }
  if (in_group != 0) store_group();
}

// Palette block: "RGB " and 6-bit values, 16 x (blue, green, red) or 256 x (red, green, blue).
void write_logo_palette(const LogoPalette& palette, std::span<std::uint8_t> out) {
  const std::array<std::uint8_t, 4> tag = {'R', 'G', 'B', ' '};
  std::copy(tag.begin(), tag.end(), out.begin());
  std::size_t at = kLogoPaletteTagBytes;
  const bool sixteen = palette.entries().size() == 16;
  for (const Colour& c : palette.entries()) {
    const std::array<std::uint8_t, 3> values = sixteen
                                                   ? std::array<std::uint8_t, 3>{c[0], c[1], c[2]}
                                                   : std::array<std::uint8_t, 3>{c[2], c[1], c[0]};
    for (const std::uint8_t v : values) out[at++] = static_cast<std::uint8_t>(v >> 2);
  }
}

}  // namespace

LogoConversion convert_bmp_to_logo(ByteView bmp, LogoMode mode, std::uint8_t flags) {
  LogoConversion result;
  if (bmp.size() < kBmpHeaderBytes) {
    result.error = platform::format("BMP file too short for its header (%zu bytes)", bmp.size());
    return result;
  }
  const unsigned bits = get_u16(bmp, 28);
  if (bits != 4 && bits != 8) return result;
  const std::size_t count = bits == 4 ? 16 : 256;
  if (bmp.size() < kBmpPaletteOffset + 4 * count) {
    result.error =
        platform::format("BMP palette cut short: %zu colours need %zu bytes, the file has %zu",
                         count, kBmpPaletteOffset + 4 * count, bmp.size());
    return result;
  }
  const Geometry g = geometry_of(bmp, count, mode);
  result.error = geometry_error(bmp, g);
  if (!result.error.empty()) return result;

  LogoPalette palette(count);
  apply_palette_rules(bmp, count, mode, flags, palette);
  IndexMap map(bmp, palette);

  const std::size_t rows_bytes = g.row_bytes * g.out_height;
  Bytes& logo = result.logo;
  logo.assign(kLogoHeaderBytes + rows_bytes + kLogoPaletteTagBytes + 3 * count, 0);
  const std::array<std::uint8_t, 4> tag = {'O', 'R', 'B', 'M'};
  std::copy(tag.begin(), tag.end(), logo.begin());
  put_u16(logo, 4, static_cast<std::uint16_t>(g.out_width));
  put_u16(logo, 6, static_cast<std::uint16_t>(g.out_height));

  // BMP rows are stored bottom-up; background rows of a centred logo stay index 0, and so do
  // its margins.
  std::size_t at = g.data_start;
  for (std::size_t r = g.out_height; r-- > 0;) {
    if (r < g.top || r >= g.top + g.height) continue;
    const ByteView row = slice(bmp, at, g.read_bytes);
    at += g.stride;
    const std::span<std::uint8_t> out =
        std::span(logo).subspan(kLogoHeaderBytes + g.row_bytes * r, g.row_bytes);
    if (count == 16) {
      convert_row_16(row, g, map, out);
    } else {
      // The row's W pixels get new indices; row bytes read past them (W rounded up to 8)
      // go out as read. Bytes past the end of the file read as 0.
      for (std::size_t k = 0; k < g.read_bytes; ++k) {
        const std::uint8_t b = get_u8(row, k);
        out[g.margin + k] = k < g.width ? map(b) : b;
      }
    }
  }

  if (g.centred && !(flags & kLogoFlagNoStrip) &&
      (g.height < kStripMinFullHeight || g.width < kScreenWidth)) {
    const Bytes strip = expand_footer_strip();
    std::copy(
        strip.begin(), strip.end(),
        logo.begin() + static_cast<std::ptrdiff_t>(kLogoHeaderBytes + rows_bytes - strip.size()));
  }

  write_logo_palette(palette, std::span(logo).subspan(kLogoHeaderBytes + rows_bytes));
  result.result = count == 16 ? kLogo16Colours : kLogo256Colours;
  return result;
}

namespace {

bool is_palette_tag(ByteView b, std::size_t at) {
  const auto upper = [](std::uint8_t c) {
    return static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
  };
  return at + 4 <= b.size() && upper(b[at]) == 'R' && upper(b[at + 1]) == 'G' &&
         upper(b[at + 2]) == 'B' && b[at + 3] == ' ';
}

// Four BMP bytes holding the eight pixels of byte `i` of each of the four planes.
void pack_group_16(ByteView row, std::size_t plane_bytes, std::size_t i, Bytes& out) {
  for (std::size_t pair = 0; pair < 4; ++pair) {
    std::uint8_t packed = 0;
    for (std::size_t half = 0; half < 2; ++half) {
      const std::size_t bit = 7 - (2 * pair + half);
      std::uint8_t index = 0;
      for (std::size_t p = 0; p < 4; ++p) {
        index = static_cast<std::uint8_t>(index | (((row[p * plane_bytes + i] >> bit) & 1) << p));
      }
      packed = static_cast<std::uint8_t>((packed << 4) | index);
    }
    out.push_back(packed);
  }
}

}  // namespace

BmpConversion convert_logo_to_bmp(ByteView logo) {
  BmpConversion result;
  if (logo.size() < kLogoHeaderBytes) {
    result.error =
        platform::format("logo bitmap too short for its header (%zu bytes)", logo.size());
    return result;
  }
  const std::size_t width = get_u16(logo, 4);
  const std::size_t height = get_u16(logo, 6);
  // The palette tag follows the rows, which are padded to a multiple of 8 pixels; an empty
  // picture puts both tags at offset 8, so there the length tells the palettes apart.
  const std::size_t rows_256 = round_up(width, 8) * height;
  bool is_256 = is_palette_tag(logo, kLogoHeaderBytes + rows_256);
  if (rows_256 == 0)
    is_256 = is_256 && logo.size() >= kLogoHeaderBytes + kLogoPaletteTagBytes + 768;
  const std::size_t count = is_256 ? 256 : 16;
  const std::size_t row_bytes = is_256 ? round_up(width, 8) : round_up(width, 8) / 2;
  const std::size_t rows_bytes = row_bytes * height;
  const std::size_t palette_at = kLogoHeaderBytes + rows_bytes + kLogoPaletteTagBytes;
  const std::size_t need = palette_at + 3 * count;
  if (logo.size() < need) {
    result.error = platform::format(
        "logo bitmap cut short: %zu x %zu pixels in %zu colours need %zu bytes, it has %zu", width,
        height, count, need, logo.size());
    return result;
  }

  const std::size_t palette_bytes = 4 * count;
  const std::size_t data_offset = kBmpPaletteOffset + palette_bytes;
  // A 256-colour BMP row is W rounded up to 4 bytes; the logo row may be longer (W rounded
  // up to 8), and only its first stride bytes go into the BMP. 16-colour rows are equal.
  const std::size_t stride = is_256 ? round_up(width, 4) : row_bytes;
  const std::size_t bmp_rows_bytes = stride * height;
  Bytes& bmp = result.bmp;
  bmp.assign(data_offset, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  put_u32(bmp, 2, static_cast<std::uint32_t>(data_offset + bmp_rows_bytes));
  put_u32(bmp, 10, static_cast<std::uint32_t>(data_offset));
  put_u32(bmp, 14, 40);
  put_u32(bmp, 18, static_cast<std::uint32_t>(width));
  put_u32(bmp, 22, static_cast<std::uint32_t>(height));
  put_u16(bmp, 26, 1);
  put_u16(bmp, 28, is_256 ? 8 : 4);
  put_u32(bmp, 34, static_cast<std::uint32_t>(bmp_rows_bytes));
  put_u32(bmp, 38, 3780);
  put_u32(bmp, 42, 3780);

  for (std::size_t e = 0; e < count; ++e) {
    const std::size_t at = palette_at + 3 * e;
    const auto scaled = [&](std::size_t i) { return static_cast<std::uint8_t>(logo[at + i] << 2); };
    const std::size_t to = kBmpPaletteOffset + 4 * e;
    bmp[to] = scaled(is_256 ? 2 : 0);
    bmp[to + 1] = scaled(1);
    bmp[to + 2] = scaled(is_256 ? 0 : 2);
  }

  bmp.reserve(data_offset + bmp_rows_bytes);
  for (std::size_t r = height; r-- > 0;) {
    const ByteView row = logo.subspan(kLogoHeaderBytes + row_bytes * r, row_bytes);
    if (is_256) {
      bmp.insert(bmp.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(stride));
    } else {
      for (std::size_t i = 0; i < row_bytes / 4; ++i) pack_group_16(row, row_bytes / 4, i, bmp);
    }
  }
  return result;
}

}  // namespace tolvan::formats
