#pragma once
// The manifest of an unpacked image ("manifest.json" in the folder): what the image looked
// like and, in chain order, one entry per member with the files that hold it. Repacking
// reads it back: the entries in their order are the new chain.
//
//   {"schema": "tolvan-bundle/1",
//    "image": {"size", "layout", "chain_start", "area_end", "first_member", "members"},
//    "entries": [
//      {"index", "type", "option", "load_address", "offset_in_header_sum", "stored_name",
//       "method", "align16", "offset", "span", "compressed_size", "original_size",
//       "crc_checked", "problem",
//       "data": {"file", "sha256"}, "raw": {"file", "sha256"}, "bmp": {"file", "sha256"}},
//      {"add": {"option", "file", "address", "group"}},   <- a new entry, added by repack
//      ...]}
//
// Offsets also come as "KEY_hex" ("0x20000"), for people; they are not read back. The
// schema is doc/schemas/tolvan-bundle-1.schema.json. Stored names are byte strings; in JSON each
// byte is the character of the same number (U+0000 .. U+00FF), so any name survives and a plain
// ASCII name reads as itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tolvan::bundle {

inline constexpr const char* kManifestSchema = "tolvan-bundle/1";
inline constexpr const char* kManifestFile = "manifest.json";

struct FileRef {
  std::string file;  // a plain name inside the folder
  std::string sha256;
};

// A new entry: one add command as the DOS interface runs it ("/pci new.rom", "/isa x.rom
// C800:0", "/other y.bin 8000:0", "/group" with its number).
struct AddSpec {
  std::string option;
  std::string file;
  std::string address;  // "/other" and "/isa" only
  int group = 0;        // "/group" only
};

struct ManifestEntry {
  std::optional<std::uint32_t> index;  // chain index of an unpacked member; none for an add
  std::optional<AddSpec> add;
  std::string type;          // the listing name as a word, such as "logo-bitmap"
  std::string option;        // the DOS switch of the type, such as "/logo"
  std::string load_address;  // "SSSS:OOOO" in hexadecimal, such as "4000:0000" (read: 1-4 digits)
  // False for option ROMs that keep an address in the offset word outside the header sum.
  bool offset_in_header_sum = true;
  std::string stored_name;  // bytes
  std::string method;       // "-lh5-", "-lh0-"
  bool align16 = false;     // stored data starts on a 16-byte boundary of the image
  std::uint32_t offset = 0;
  std::uint64_t span = 0;
  std::uint32_t compressed_size = 0, original_size = 0;
  bool crc_checked = false;  // the header carries a usable CRC and the data matched it
  std::string problem;       // why the member could not be decoded whole (empty: it could)
  std::optional<FileRef> data, raw, bmp;
};

struct ImageFacts {
  std::uint32_t size = 0;
  std::string layout;  // "normal" or "large"
  std::uint32_t chain_start = 0, area_end = 0, first_member = 0;
  // Members of the chain when it was unpacked (a manifest may leave it out), so that a
  // member the image gained later is not taken for an entry removed from the manifest.
  std::optional<std::uint32_t> members;
};

struct Manifest {
  ImageFacts image;
  std::vector<ManifestEntry> entries;
};

std::string manifest_to_json(const Manifest& manifest);

// The manifest, or a message saying what is wrong with the text (not JSON, another schema,
// a field of the wrong kind, a file name that is not a plain name inside the folder).
Result<Manifest> parse_manifest(std::string_view text);

// True for a name that stays inside the folder: not empty, not "." or "..", no '/', '\\',
// ':' or control character.
bool is_plain_file_name(std::string_view name);

// "SSSS:OOOO" for a load address, as the listing writes it; and back (hexadecimal segment
// and offset of one to four digits each, so that "4000:0" of an older manifest reads too),
// nothing for another text.
std::string load_address_text(std::uint16_t segment, std::uint16_t offset);
std::optional<std::pair<std::uint16_t, std::uint16_t>> parse_load_address_text(
    std::string_view text);

}  // namespace tolvan::bundle
