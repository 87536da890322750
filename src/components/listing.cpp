// "/D": the table of the System BIOS member and the chain's component members with their
// sizes, the space report, the boot-block VGA line and the micro-code table.
#include "components/listing.h"

#include <cstdint>
#include <string>

#include "components/btvga.h"
#include "components/microcode.h"
#include "image/chain.h"
#include "image/component_types.h"
#include "image/space_figures.h"
#include "platform/format.h"

namespace tolvan::components {
namespace {

constexpr int kSizeColumn = 40;  // "Compressed-Size"
constexpr int kNameColumn = 56;  // "Original-File-Name"

// One table line: number, 16-character name, original size, span at column 40, stored name
// at column 56 (the whole name; the console wraps a long one).
void print_line(platform::Console& console, int number, const std::string& listing_name,
                std::uint32_t original_size, std::uint32_t span, const std::string& stored_name) {
  console.print(" %2d. %s", number, listing_name.c_str());
  console.print("  %s", image::size_text(original_size).c_str());
  console.move_to_column(kSizeColumn);
  console.write(image::size_text(span));
  console.move_to_column(kNameColumn);
  console.print("%s\n", platform::printable(stored_name).c_str());
}

// The stored name of the System BIOS member, read without a member test (the listing shows
// whatever header lies there); never read outside the header or the image.
std::string system_bios_name(ByteView image, std::uint32_t at) {
  return image::stored_name_of(slice(image, at, std::size_t{get_u8(image, at)} + 2));
}

// Prints the table: the System BIOS line, then one line per member of the listing walk.
void list_components(RunContext& ctx) {
  platform::Console& console = ctx.console;
  const image::ImageLayout& layout = ctx.layout;
  console.print("\n              ******** %12s BIOS component ********\n\n",
                ctx.image_name.c_str());
  console.write(" No. Item-Name         Original-Size   Compressed-Size Original-File-Name \n");
  console.write(std::string(80, '='));  // the console wraps to the next line

  const ByteView bios = slice(ctx.image, layout.system_bios, lzh::kHeaderWindow);
  print_line(console, 0, "System BIOS     ", get_u32(bios, 11), layout.system_bios_space,
             system_bios_name(ctx.image, layout.system_bios));

  // The member number counts on past 255.
  int number = 0;
  for (const image::ChainEntry& member :
       image::chain_members(ctx.image, layout.chain_start, image::walk_bound(layout))) {
    const auto span = static_cast<std::uint32_t>(member.span);  // a member lies in the image
    print_line(console, ++number,
               image::listing_name_of(member.load_segment(), member.load_offset()),
               member.original_size(), span, member.stored_name());
    if (member.load_segment() == image::kMicrocodeSegment) microcode_capture(ctx, member.offset);
  }
}

// Space, used and remaining room of the compressed area, in 32-bit arithmetic: a chain that
// overfills the area shows a negative remain.
void print_space_report(platform::Console& console, const image::SpaceFigures& figures) {
  console.print("\n  Total compress code space  = %s\n", image::size_text(figures.space).c_str());
  console.print("  Total compressed code size = %s\n", image::size_text(figures.used).c_str());
  console.print("  Remain compress code space = %s\n", image::size_text(figures.remain).c_str());
}

}  // namespace

Outcome display_image(RunContext& ctx) {
  // The figures come from the image as listed: the micro-code capture of the walk never
  // changes the image.
  list_components(ctx);
  print_space_report(ctx.console, image::space_figures(ctx.image, ctx.layout));
  print_btvga_line(ctx);
  print_microcode_table(ctx);
  return Outcome::next;
}

}  // namespace tolvan::components
