/*
 * Rebuilds an image's chain of members from a manifest and the files of its folder, and writes it
 * into a copy of the image. repack_chain first checks that the manifest fits the image, then hands
 * the kept entries to ChainBuilder, which copies an unchanged member and encodes a changed one
 * again. Each member's offset follows from the ones taken before it, so the order of the take
 * calls is the order of the new chain. The joined bytes are compared with the old chain, and only
 * a different chain is tested for fit and written. Refusals are thrown as Failure at whatever
 * depth they arise and become the returned Error in repack_chain.
 */
#include "bundle/repack.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "bundle/member_content.h"
#include "common/sha256.h"
#include "components/new_member.h"
#include "formats/logo_bitmap.h"
#include "image/component_types.h"
#include "image/fit_rule.h"
#include "image/image_layout.h"
#include "image/option_codes.h"
#include "inspect/image_report.h"
#include "platform/format.h"

namespace tolvan::bundle {
namespace {

// A refusal, thrown from deep in the chain's rebuild and returned as the repack's error.
struct Failure {
  std::string message;
  // read_checked sets kExitFile instead, so an unreadable file can be told from a refused
  // manifest.
  ExitCode status = kExitFailed;
};

[[noreturn]] void fail(std::string message) {
  throw Failure{std::move(message)};
}

// One member of the new chain.
struct Placed {
  std::string label;  // "entry 3 (logo-bitmap)"
  std::string name;
  std::uint32_t original_size = 0, compressed_size = 0;
  // Place in the image, fixed when the member is taken; this plus bytes.size() is where the next
  // one starts.
  std::uint64_t offset = 0;
  Bytes bytes;  // the whole span
};

// Takes the pointers by value, so sorting does not disturb the caller's chain order. Members rank
// by their whole span, header included, which is not one of the printed sizes; equal spans stay in
// chain order.
std::string sizes_report(std::vector<const Placed*> members, std::size_t count) {
  std::stable_sort(members.begin(), members.end(), [](const Placed* a, const Placed* b) {
    return a->bytes.size() > b->bytes.size();
  });
  std::string out = "Largest members:\n";
  for (std::size_t i = 0; i < members.size() && i < count; ++i) {
    const Placed& m = *members[i];
    out += platform::format("  %s %s: stored %u bytes, compressed %u bytes\n", m.label.c_str(),
                            platform::quoted(m.name).c_str(), m.original_size, m.compressed_size);
  }
  return out;
}

// Stops only when the file cannot be read. The hash is left to the caller, because a changed data
// or bitmap file is an edit to carry out, while a changed raw file is refused.
Bytes read_checked(const FolderReader& read, const FileRef& ref, const std::string& label) {
  auto bytes = read(ref.file);
  if (!bytes) {
    throw Failure{platform::format("%s: cannot read %s\n", label.c_str(),
                                   platform::excerpt(ref.file).c_str()),
                  kExitFile};
  }
  return std::move(*bytes);
}

bool same_hash(ByteView bytes, const FileRef& ref) {
  return sha256_hex(bytes) == ref.sha256;
}

// Collects the new chain one member at a time. It keeps references to the layout, reader, encoder
// and decoder and a view of the image, so all of them must outlive it.
class ChainBuilder {
 public:
  ChainBuilder(ByteView image, const image::ImageLayout& layout, const FolderReader& read,
               lzh::Encoder& encoder, lzh::Decoder& decoder)
      : image_(image), layout_(layout), read_(read), encoder_(encoder), decoder_(decoder) {}

  // Adds one kept member, either as its raw bytes or encoded again. The entry must have an index,
  // and original must be the image's member of that index. A new chain position alone can force
  // the encoding, so the result depends on the members already taken.
  void take(const ManifestEntry& entry, const inspect::MemberFacts& original,
            RepackedChain& result) {
    const std::string label =
        platform::format("entry %u (%s)", *entry.index, platform::excerpt(entry.type).c_str());
    if (!entry.raw) fail(label + ": the manifest names no raw member file\n");
    const Bytes raw = read_checked(read_, *entry.raw, label);
    // Two tests tell two mistakes apart: the hash shows that the raw file was edited, and the
    // comparison with the image below shows that the folder belongs to other image contents.
    // Without the second, bytes of another image could be placed as unchanged.
    if (!same_hash(raw, *entry.raw)) {
      fail(platform::format(
          "%s: the raw member %s was changed; edit %s instead\n", label.c_str(),
          platform::excerpt(entry.raw->file).c_str(),
          entry.data ? platform::excerpt(entry.data->file).c_str() : "the decoded file"));
    }
    const ByteView in_image = slice(image_, original.offset, original.span);
    if (!std::equal(raw.begin(), raw.end(), in_image.begin(), in_image.end())) {
      fail(platform::format(
          "%s: the raw member %s is not the member of this image at 0x%05X; "
          "unpack the image again\n",
          label.c_str(), platform::excerpt(entry.raw->file).c_str(), original.offset));
    }
    // Decoded even for a member that may stay as it is: the header is needed to find edited
    // fields, and the data to encode the member again when no file has changed.
    const MemberContent facts = member_content(raw, decoder_);

    std::optional<Bytes> content = changed_content(entry, label);
    const auto address = parse_load_address_text(entry.load_address);
    if (!address) {
      fail(platform::format("%s: load address %s is not SSSS:O in hexadecimal\n", label.c_str(),
                            platform::quoted(entry.load_address).c_str()));
    }
    // The manifest has no mark for an edited field; an edit shows as a difference from the raw
    // member. Addresses are compared as numbers, so "4000:0" and "4000:0000" are the same and
    // cause no new encoding.
    const bool fields_changed = entry.stored_name != facts.name ||
                                entry.method != facts.header.method ||
                                address->first != facts.header.load_segment ||
                                address->second != facts.header.load_offset ||
                                entry.offset_in_header_sum != facts.offset_in_header_sum;
    const std::uint64_t p = position();
    // An untouched member can lose its alignment when one before it changes size. With a data
    // offset of 0x25, a member at 0x2000B has its data at 0x20030, on a boundary; moved to
    // 0x2000C, the data falls on 0x20031 and the member must be encoded anew.
    const bool misaligned =
        entry.align16 && (p + facts.header.data_offset()) % components::kStoredDataAlignment != 0;

    // The sizes are those of the old header, right for a raw copy; encode replaces them.
    Placed placed{
        label, entry.stored_name, facts.header.original_size, facts.header.compressed_size, p, {}};
    if (!content && !fields_changed && !misaligned) {
      placed.bytes = raw;  // unchanged: byte for byte
    } else {
      if (!content) {
        // Partly decoded data would silently shorten the member, so it is refused as a source.
        // Such a member can still be kept as raw bytes, or be given new content through a changed
        // file.
        if (!facts.decoded) {
          fail(
              platform::format("%s: the member does not decode (%s), so it cannot be placed "
                               "anew\n",
                               label.c_str(), facts.problem.c_str()));
        }
        content = facts.data;
      }
      encode(entry, *address, *content, placed);
      result.encoded.push_back(label + ": encoded again");
    }
    members_.push_back(std::move(placed));
  }

  std::vector<Placed>& members() { return members_; }

 private:
  // Members lie end to end with no gap: with a chain start of 0x20000 and a first member of 0x1234
  // bytes, the second goes to 0x21234.
  std::uint64_t position() const {
    return members_.empty() ? layout_.chain_start
                            : members_.back().offset + members_.back().bytes.size();
  }

  // The new content of a changed entry; nothing when its files are as unpacked.
  std::optional<Bytes> changed_content(const ManifestEntry& entry, const std::string& label) {
    std::optional<Bytes> data, bmp;
    if (entry.data) {
      Bytes bytes = read_checked(read_, *entry.data, label);
      if (!same_hash(bytes, *entry.data)) data = std::move(bytes);
    }
    if (entry.bmp) {
      Bytes bytes = read_checked(read_, *entry.bmp, label);
      if (!same_hash(bytes, *entry.bmp)) bmp = std::move(bytes);
    }
    // Both files stand for the content of the same member, so two edits leave no way to tell which
    // one should win.
    if (data && bmp) {
      fail(platform::format("%s: both %s and %s were changed; keep one of them as unpacked\n",
                            label.c_str(), platform::excerpt(entry.data->file).c_str(),
                            platform::excerpt(entry.bmp->file).c_str()));
    }
    // With no changed bitmap the answer is the changed data file, or nothing when that is as
    // unpacked too.
    if (!bmp) return data;
    return logo_of(entry, *bmp, label);
  }

  // A changed BMP converted as an add of its type converts it.
  Bytes logo_of(const ManifestEntry& entry, ByteView bmp, const std::string& label) {
    // take calls changed_content before it tests the address, so the text may still be bad here.
    // It then counts as segment 0, and take refuses it once the conversion is through.
    const auto address = parse_load_address_text(entry.load_address);
    const std::uint16_t segment = address ? address->first : 0;
    // As an add converts a bitmap: EPA mode for "/epa" and "/epa1", logo mode otherwise.
    const bool epa = segment == image::component_type(kCodeEpa)->load_segment ||
                     segment == image::component_type(kCodeEpa1)->load_segment;
    const formats::LogoConversion logo =
        epa ? formats::convert_bmp_to_logo(
                  bmp, formats::LogoMode::epa,
                  static_cast<std::uint8_t>(layout_.logo_flags & ~formats::kLogoFlagNoStrip))
            : formats::convert_bmp_to_logo(bmp, formats::LogoMode::logo, layout_.logo_flags);
    const std::string bmp_name = platform::excerpt(entry.bmp->file);
    if (!logo.error.empty()) fail(label + ": " + bmp_name + ": " + logo.error + "\n");
    // A result of 0 can come without an error text, so it needs a message of its own after the
    // error test.
    if (logo.result == 0) {
      fail(label + ": " + bmp_name + ": only 16- and 256-colour bitmaps can be used\n");
    }
    return logo.logo;
  }

  // Encodes the content and fills in the bytes and sizes of placed. placed.offset must already be
  // final, because the padding of an aligned member is worked out from it.
  void encode(const ManifestEntry& entry, std::pair<std::uint16_t, std::uint16_t> address,
              ByteView content, Placed& placed) {
    unsigned flags = 0;
    if (entry.method == "-lh0-") {
      flags = lzh::ENCODE_STORE;
    } else if (entry.method != "-lh5-") {
      fail(platform::format("%s: method %s cannot be encoded; use -lh5- or -lh0-\n",
                            placed.label.c_str(), platform::quoted(entry.method).c_str()));
    }
    if (entry.stored_name.size() > lzh::kMaxStoredName) {
      fail(platform::format("%s: the stored name %s is longer than %zu characters\n",
                            placed.label.c_str(), platform::quoted(entry.stored_name).c_str(),
                            lzh::kMaxStoredName));
    }
    // For an offset outside the header sum the encoder is given 0, matching the way member_content
    // tests such a header, with the word taken as 0. The call to relabelled_member below is the
    // one that takes the real offset.
    const lzh::EncodeRequest request{
        flags, entry.stored_name,
        load_address_text(address.first, entry.offset_in_header_sum ? address.second : 0)};
    lzh::EncodeEvents quiet;
    lzh::EncodeResult encoded;
    try {
      encoded = encoder_.encode_member(content, request, quiet);
    } catch (const std::invalid_argument& error) {
      // Turned into a Failure here, since repack_chain catches nothing else and the exception
      // would leave it.
      fail(placed.label + ": " + error.what() + "\n");
    }
    const Bytes& source = encoded.member_file;
    components::NewMember member;
    // The encoder's result decides, not the method asked for: alignment is applied only to data
    // that really ended up stored.
    if (entry.align16 && encoded.stored) {
      member = components::stored_member_at(source, placed.offset);
    } else if (!entry.offset_in_header_sum) {
      member = components::relabelled_member(source, address.first, address.second);
    } else {
      member = components::plain_member(source);
    }
    if (member.padding_does_not_fit) {
      fail(placed.label + ": the stored name is too long to align the data to 16 bytes\n");
    }
    // Filled with 0xFF first, so a byte that the copy leaves out reads as erased flash.
    placed.bytes.assign(static_cast<std::size_t>(member.length), 0xFF);
    components::copy_new_member(placed.bytes, source, member);
    // The next member starts one span on; a stored member leaves its last byte erased.
    const std::uint64_t span = lzh::member_span(placed.bytes);
    // Grows the buffer to the span but never cuts it: a length of 100 with a span of 101 gains one
    // 0xFF byte. position() counts these bytes, so without the extra one the next member would
    // start too early.
    placed.bytes.resize(static_cast<std::size_t>(std::max<std::uint64_t>(span, member.length)),
                        0xFF);
    placed.original_size = encoded.original_size;
    // Read back from the finished member, so a size report shows what its header says.
    placed.compressed_size = get_u32(placed.bytes, lzh::member_field::kCompressedSize);
  }

  ByteView image_;
  const image::ImageLayout& layout_;
  const FolderReader& read_;
  lzh::Encoder& encoder_;
  lzh::Decoder& decoder_;
  std::vector<Placed> members_;
};

// Refuses a folder that was unpacked from an image of another shape. The returned reference points
// into the report, which must live as long as the layout is used.
const image::ImageLayout& layout_matching(const inspect::ImageReport& report,
                                          const Manifest& manifest) {
  if (report.layout_error) fail(*report.layout_error + "\n");
  const image::ImageLayout& layout = report.layout;
  if (manifest.image.size != layout.image_size ||
      manifest.image.chain_start != layout.chain_start ||
      manifest.image.area_end != layout.area_end) {
    fail(platform::format(
        "the folder was unpacked from another image (size %u, chain start 0x%05X, area end "
        "0x%05X; this image: %u, 0x%05X, 0x%05X)\n",
        manifest.image.size, manifest.image.chain_start, manifest.image.area_end, layout.image_size,
        layout.chain_start, layout.area_end));
  }
  // The count is tested only when the manifest gives one. It matters because a member that no
  // entry names is released, and one the image gained later would be lost that way.
  if (manifest.image.members && *manifest.image.members != report.members.size()) {
    fail(platform::format(
        "the image's chain has %zu members, the folder was unpacked from one of %u; unpack the "
        "image again\n",
        report.members.size(), *manifest.image.members));
  }
  return layout;
}

// The chain as the listing walk found it, and whether bytes that are no part of it follow.
struct ChainRegion {
  std::uint64_t end = 0;
  bool foreign_bytes_after = false;
};

// Only these two ways of ending mean that bytes after the chain must be kept; after the others the
// space up to the area end counts as free.
ChainRegion chain_region(const inspect::ImageReport& report) {
  return {report.chain_end_offset, report.chain_end == inspect::ChainEnd::not_member ||
                                       report.chain_end == inspect::ChainEnd::truncated};
}

// Where the new chain may end, or why it does not fit: every member as an add would place
// it (image/fit_rule.h), or, before bytes that are no member, within the old chain's bytes.
void check_fit(const std::vector<Placed>& members, const image::ImageLayout& layout,
               const ChainRegion& region) {
  if (members.empty()) return;
  std::uint64_t over = 0;
  for (const Placed& m : members) {
    const char method_digit = static_cast<char>(get_u8(m.bytes, lzh::member_field::kMethodDigit));
    // The fit is measured with the written length, which depends on the method digit, while the
    // limit before foreign bytes uses the whole span.
    const image::Fit fit = image::member_fit(
        layout, m.offset, m.offset + image::written_length(m.bytes.size(), method_digit));
    // The bytes after a chain that ends in bytes that are no member stay as they are: there
    // the chain may reach as far as the old one did, and no further.
    const std::uint64_t end = m.offset + m.bytes.size();
    if (region.foreign_bytes_after) {
      // Takes the largest overrun, not the sum, because each offset already includes the members
      // before it. If the old chain ended at 0x30000 and a member now ends at 0x30010, the chain
      // is at least 16 bytes too long.
      over = std::max(
          {over, fit.past_walk_bound, fit.past_image_end, end > region.end ? end - region.end : 0});
    } else {
      over = std::max(over, fit.bytes_too_long());
    }
  }
  if (over == 0) return;
  std::vector<const Placed*> all;
  for (const Placed& m : members) all.push_back(&m);
  std::string message = platform::format(
      "the chain does not fit: it is %llu bytes too long for the compressed area (0x%05X to "
      "0x%05X)\n",
      static_cast<unsigned long long>(over), layout.chain_start, layout.area_end);
  if (region.foreign_bytes_after) {
    message += platform::format(
        "(bytes that are no member lie after the chain at 0x%05llX and "
        "are kept)\n",
        static_cast<unsigned long long>(region.end));
  }
  fail(message + sizes_report(all, 5));
}

}  // namespace

Result<RepackedChain> repack_chain(ByteView image, const Manifest& manifest,
                                   const FolderReader& read, lzh::Encoder& encoder,
                                   lzh::Decoder& decoder) {
  // The temporary report lives until this call returns, so the layout reference taken from it
  // stays valid throughout.
  return repack_chain(image, inspect::inspect_image(image), manifest, read, encoder, decoder);
}

Result<RepackedChain> repack_chain(ByteView image, const inspect::ImageReport& report,
                                   const Manifest& manifest, const FolderReader& read,
                                   lzh::Encoder& encoder, lzh::Decoder& decoder) {
  try {
    const image::ImageLayout& layout = layout_matching(report, manifest);
    const ChainRegion region = chain_region(report);

    RepackedChain result;
    ChainBuilder builder(image, layout, read, encoder, decoder);
    std::set<std::uint32_t> taken;
    for (const ManifestEntry& entry : manifest.entries) {
      // An add entry names no member of the old chain and takes no place in the chain built here.
      if (entry.add) continue;
      const std::uint32_t index = *entry.index;
      // Indexes count from 1, so index 1 is members[0]. Zero must be refused before the
      // subtraction below, where it would wrap to a huge number.
      if (index == 0 || index > report.members.size()) {
        fail(platform::format("entry %u: the image's chain has members 1 to %zu\n", index,
                              report.members.size()));
      }
      // A second entry for the same index would place the member twice.
      if (!taken.insert(index).second) {
        fail(platform::format("entry %u: the manifest names it twice\n", index));
      }
      builder.take(entry, report.members[index - 1], result);
    }
    for (const inspect::MemberFacts& m : report.members) {
      // A member that no entry names is left out of the new chain, and its index is reported to
      // the caller.
      if (!taken.count(m.index)) result.released.push_back(m.index);
    }
    const std::vector<Placed>& members = builder.members();
    // With no entries kept this stays empty: the new end is then the chain start, and the old
    // chain is erased by the fill below.
    Bytes chain;
    for (const Placed& m : members) chain.insert(chain.end(), m.bytes.begin(), m.bytes.end());
    const std::uint64_t new_end = layout.chain_start + chain.size();
    const ByteView old_bytes = slice(image, layout.chain_start, chain.size());
    // The same chain gives the image as it is, even one whose chain already runs past the
    // area end: nothing is placed anew, so there is nothing to fit. (A last member whose
    // span claims bytes past the image's end was unpacked as far as the image goes.)
    const std::uint64_t old_end = std::min<std::uint64_t>(region.end, image.size());
    // The ends are compared first. When they agree, the new chain ends within the image, so
    // old_bytes is as long as chain and std::equal does not read past it. The result returned here
    // carries no image.
    if (new_end == old_end && std::equal(chain.begin(), chain.end(), old_bytes.begin())) {
      return result;
    }
    // Must come before the copy, because the slice below would otherwise cut an overlong chain
    // short without a word.
    check_fit(members, layout, region);
    result.image.assign(image.begin(), image.end());
    // A stored last member's last byte (erased flash) may lie past the image end: what is
    // written of the chain ends within the image.
    const ByteView placed = slice(chain, 0, result.image.size() - layout.chain_start);
    std::copy(placed.begin(), placed.end(), result.image.begin() + layout.chain_start);
    // Free space from the new end: up to the area end (and over what the old chain held past
    // it), or up to bytes after the chain that are no member.
    std::uint64_t fill_end = region.foreign_bytes_after
                                 ? region.end
                                 : std::max<std::uint64_t>(layout.area_end, region.end);
    fill_end = std::min<std::uint64_t>(fill_end, result.image.size());
    // Erases what a shorter chain leaves behind. With a new end of 0x2F000, an old end of 0x30000
    // and an area end of 0x38000, the fill covers 0x2F000 to 0x37FFF; with foreign bytes after the
    // old chain it stops at 0x2FFFF. Leftover bytes could otherwise be read as further members.
    for (std::uint64_t i = new_end; i < fill_end; ++i) result.image[i] = 0xFF;
    result.changed = true;
    return result;
  } catch (const Failure& failure) {
    return Error{failure.message, failure.status};
  }
}

std::string largest_members_report(ByteView image, std::size_t count) {
  const inspect::ImageReport report = inspect::inspect_image(image);
  std::vector<Placed> members;
  for (const inspect::MemberFacts& m : report.members) {
    // sizes_report ranks by bytes.size(), so each member gets a zero-filled buffer as long as its
    // span; the contents are not used. The name is cut at its first 0 byte to drop the padding.
    members.push_back({platform::format("member %u (%s)", m.index, m.item_name.c_str()),
                       m.stored_name.substr(0, m.stored_name.find('\0')), m.original_size,
                       m.compressed_size, m.offset, Bytes(static_cast<std::size_t>(m.span))});
  }
  std::vector<const Placed*> all;
  // The pointers are taken only once the vector is complete, since a later push_back could move
  // its elements.
  for (const Placed& m : members) all.push_back(&m);
  return sizes_report(all, count);
}

}  // namespace tolvan::bundle
