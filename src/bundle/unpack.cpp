/*
 * Turns an image into a manifest and a list of files held in memory; nothing is written to disk
 * here. One inspection supplies the layout and the members, and a layout error ends the work
 * before anything is built. Each member's span is then cut from the image and decoded, and its
 * entry and files are appended in the order of the report.
 */
#include "bundle/unpack.h"

#include "bundle/member_content.h"
#include "common/sha256.h"
#include "formats/logo_bitmap.h"
#include "inspect/image_report.h"
#include "platform/format.h"

namespace tolvan::bundle {
namespace {

// The hash is taken from the same bytes that are copied into the bundle, so reference and file
// agree. The name is copied into the reference before it is moved into the file.
FileRef add_file(Bundle& bundle, std::string name, ByteView bytes) {
  FileRef ref{name, sha256_hex(bytes)};
  bundle.files.push_back({std::move(name), Bytes(bytes.begin(), bytes.end())});
  return ref;
}

// The size test comes first, so data shorter than four bytes is not indexed.
bool is_logo_bitmap(ByteView data) {
  return data.size() >= 4 && data[0] == 'O' && data[1] == 'R' && data[2] == 'B' && data[3] == 'M';
}

}  // namespace

Result<Bundle> unpack_image(ByteView image, std::uint64_t decode_budget) {
  const inspect::ImageReport report = inspect::inspect_image(image, decode_budget);
  if (report.layout_error) return Error{*report.layout_error};
  const image::ImageLayout& layout = report.layout;

  Bundle bundle;
  ImageFacts& facts = bundle.manifest.image;
  facts.size = layout.image_size;
  facts.layout = inspect::layout_name(layout);
  facts.chain_start = layout.chain_start;
  facts.area_end = layout.area_end;
  facts.first_member = layout.first_member;
  facts.members = static_cast<std::uint32_t>(report.members.size());

  lzh::Decoder& decoder = lzh::thread_decoder();
  for (const inspect::MemberFacts& member : report.members) {
    const ByteView span = slice(image, member.offset, member.span);
    // The facts' decode budget bounds what the bundle holds: a hostile image of many
    // small members that each expand to megabytes is not expanded past it.
    const MemberContent c = member_content(span, decoder,
                                           member.decode == inspect::DecodeStatus::over_budget
                                               ? std::optional<std::uint64_t>(decode_budget)
                                               : std::nullopt);

    ManifestEntry e;
    e.index = member.index;
    e.type = type_word(member.item_name);
    e.option = member.option;
    e.load_address = load_address_text(c.header.load_segment, c.header.load_offset);
    e.offset_in_header_sum = c.offset_in_header_sum;
    e.stored_name = c.name;
    e.method = c.header.method;
    // What counts is where the data starts, not the header: a member at 0x1FDB with a data offset
    // of 37 has its data at 0x2000, which is aligned. The sum is 64-bit so that it cannot wrap.
    e.align16 = c.header.method_digit() == '0' &&
                (std::uint64_t{member.offset} + c.header.data_offset()) % 16 == 0;
    e.offset = member.offset;
    e.span = member.span;
    e.compressed_size = c.header.compressed_size;
    e.original_size = c.header.original_size;
    e.crc_checked = c.crc_checked;
    e.problem = c.problem;

    // Index 3 with type "logo-bitmap" gives "03-logo-bitmap"; the index keeps members of one type
    // apart.
    const std::string stem = platform::format("%02u-%s", member.index, e.type.c_str());
    e.data = add_file(bundle, stem + ".bin", c.data);
    e.raw = add_file(bundle, stem + ".lzh", span);
    // A failed conversion only leaves out the BMP; the member's other two files are already in the
    // bundle.
    if (c.decoded && is_logo_bitmap(c.data)) {
      const formats::BmpConversion bmp = formats::convert_logo_to_bmp(c.data);
      if (bmp.error.empty()) e.bmp = add_file(bundle, stem + ".bmp", bmp.bmp);
    }
    bundle.manifest.entries.push_back(std::move(e));
  }
  return bundle;
}

}  // namespace tolvan::bundle
