#include "bundle/unpack.h"

#include "bundle/member_facts.h"
#include "bundle/sha256.h"
#include "formats/logo_bitmap.h"
#include "platform/format.h"

namespace tolvan::bundle {
namespace {

FileRef add_file(Bundle& bundle, std::string name, lzh::ByteView bytes) {
  FileRef ref{name, sha256_hex(bytes)};
  bundle.files.push_back({std::move(name), lzh::Bytes(bytes.begin(), bytes.end())});
  return ref;
}

bool is_logo_bitmap(lzh::ByteView data) {
  return data.size() >= 4 && data[0] == 'O' && data[1] == 'R' && data[2] == 'B' && data[3] == 'M';
}

}  // namespace

std::variant<Bundle, std::string> unpack_image(lzh::ByteView image) {
  const image::LayoutResult read = image::read_image_layout(image);
  if (const auto* error = std::get_if<image::LayoutError>(&read)) return error->reason;
  const image::ImageLayout& layout = std::get<image::ImageLayout>(read);

  Bundle bundle;
  ImageFacts& facts = bundle.manifest.image;
  facts.size = layout.image_size;
  facts.layout = layout.large_layout ? "large" : "normal";
  facts.chain_start = layout.chain_start;
  facts.area_end = layout.area_end;
  facts.first_member = layout.first_member;

  lzh::Decoder decoder;
  const ChainRegion region = chain_region(image, layout);
  std::uint32_t index = 0;
  for (const image::ChainEntry& member : region.members) {
    const lzh::ByteView span = lzh::slice(image, member.offset, member.span);
    const MemberFacts f = member_facts(span, decoder);

    ManifestEntry e;
    e.index = index;
    e.type = type_word(f.header.load_segment, f.header.load_offset);
    e.option = option_of(f.header.load_segment);
    e.load_address = load_address_text(f.header.load_segment, f.header.load_offset);
    e.offset_in_header_sum = f.offset_in_header_sum;
    e.stored_name = f.name;
    e.method = f.header.method;
    e.align16 = f.header.method_digit() == '0' &&
                (std::uint64_t{member.offset} + f.header.data_offset()) % 16 == 0;
    e.offset = member.offset;
    e.span = member.span;
    e.compressed_size = f.header.compressed_size;
    e.original_size = f.header.original_size;
    e.crc_checked = f.crc_checked;
    e.problem = f.problem;

    const std::string stem = platform::format("%02u-%s", index, e.type.c_str());
    e.data = add_file(bundle, stem + ".bin", f.data);
    e.raw = add_file(bundle, stem + ".lzh", span);
    if (f.decoded && is_logo_bitmap(f.data)) {
      const formats::BmpConversion bmp = formats::convert_logo_to_bmp(f.data);
      if (bmp.error.empty()) e.bmp = add_file(bundle, stem + ".bmp", bmp.bmp);
    }
    bundle.manifest.entries.push_back(std::move(e));
    ++index;
  }
  return bundle;
}

}  // namespace tolvan::bundle
