#pragma once
// Repacking: the chain of an image rebuilt from a folder's manifest, every byte outside the
// chain kept. Entries are taken in manifest order:
//   unchanged  (its files hash as the manifest says, its header fields as the raw member has
//              them) the raw member goes in as it is, byte for byte; a stored member whose
//              data was aligned to 16 bytes is encoded again if its new place would break
//              the alignment;
//   changed    the decoded file, or a logo's BMP converted again, is encoded again with the
//              entry's method, stored name and load address;
//   missing    a member of the image whose entry was removed from the manifest is released.
// A raw member file that was changed is refused (the decoded file is the one to edit). New
// entries ("add") are not placed here: they are add commands, run on the result (bundle
// commands). The chain must fit as an add's would: every member starting below area end - 64
// and the last ending less than 64 bytes past the area end.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bundle/manifest.h"
#include "common/bytes.h"
#include "common/result.h"
#include "inspect/image_report.h"
#include "lzh/decoder.h"
#include "lzh/encoder.h"

namespace tolvan::bundle {

// Reads a file of the folder by its plain name; nothing when it cannot be read.
using FolderReader = std::function<std::optional<Bytes>(const std::string& name)>;

struct RepackedChain {
  Bytes image;           // the image with the new chain; empty when nothing changed
  bool changed = false;  // false: the folder gives the input, byte for byte (not copied)
  std::vector<std::string> encoded;     // "entry 3 (logo-bitmap): encoded again", for the report
  std::vector<std::uint32_t> released;  // chain indexes of the members left out
};

// A refused repack's error holds one or more lines, each ending in a line end; its status is
// kExitFile when a file of the folder could not be read.
Result<RepackedChain> repack_chain(ByteView image, const Manifest& manifest,
                                   const FolderReader& read, lzh::Encoder& encoder,
                                   lzh::Decoder& decoder);
// The same with the image's facts (inspect_image) gathered already.
Result<RepackedChain> repack_chain(ByteView image, const inspect::ImageReport& facts,
                                   const Manifest& manifest, const FolderReader& read,
                                   lzh::Encoder& encoder, lzh::Decoder& decoder);

// The lines that follow a "does not fit" message: the largest members of a chain with
// their stored (original) and compressed sizes, largest first.
std::string largest_members_report(ByteView image, std::size_t count);

}  // namespace tolvan::bundle
