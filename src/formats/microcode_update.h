#pragma once
// The processor's micro-code update format, one update at a time.
//
// An update is a 48-byte header of little-endian 32-bit words, its data and, where the total
// size leaves room after the data, an extended signature table:
//   0x00 header version (1)      0x04 update revision     0x08 date, BCD 0xMMDDYYYY
//   0x0C processor signature     0x10 checksum            0x14 loader revision (1)
//   0x18 processor flags (a mask of platform IDs 0..7)    0x1C data size (0: 2000)
//   0x20 total size (0: 2048; otherwise a multiple of 1024)  0x24 12 reserved bytes
// The 32-bit words of the whole update sum to 0. The extended table: count, checksum, 12
// reserved bytes, then count entries of (signature, flags, checksum); its own words sum to
// 0, and each entry's checksum is the one an update with that signature and those flags in
// its header would carry.
//
// Files hold one update, several concatenated, or the text form (lines of comma-separated
// 0x........ words, with /* */ and // comments). All functions here are pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"

namespace tolvan::formats {

inline constexpr std::size_t kUpdateHeaderSize = 48;
inline constexpr std::uint32_t kDefaultDataSize = 2000;
inline constexpr std::uint32_t kDefaultTotalSize = 2048;
inline constexpr std::uint32_t kTotalSizeUnit = 1024;
inline constexpr std::size_t kExtendedHeaderSize = 20;
inline constexpr std::size_t kExtendedEntrySize = 12;

namespace update_field {
inline constexpr std::size_t kHeaderVersion = 0x00;
inline constexpr std::size_t kRevision = 0x04;
inline constexpr std::size_t kDate = 0x08;
inline constexpr std::size_t kSignature = 0x0C;
inline constexpr std::size_t kChecksum = 0x10;
inline constexpr std::size_t kLoaderRevision = 0x14;
inline constexpr std::size_t kFlags = 0x18;
inline constexpr std::size_t kDataSize = 0x1C;
inline constexpr std::size_t kTotalSize = 0x20;
}  // namespace update_field

// CPUID leaf 1 EAX, taken apart. family and model are the values software uses: the
// extended family is added for family 15, the extended model goes in front for families 6
// and 15.
struct DecodedSignature {
  unsigned stepping = 0;
  unsigned model = 0;
  unsigned family = 0;
  unsigned type = 0;
};
DecodedSignature decode_signature(std::uint32_t signature);

// The platform IDs (0..7) whose bits the flags set, lowest first.
std::vector<unsigned> platform_ids(std::uint32_t flags);

// "YYYY-MM-DD" of a BCD date word 0xMMDDYYYY; nothing when a digit is not decimal.
std::optional<std::string> update_date_text(std::uint32_t date);

struct ExtendedSignature {
  std::uint32_t signature = 0;
  std::uint32_t flags = 0;
  std::uint32_t checksum = 0;
  bool checksum_ok = false;  // the checksum an update with this signature and flags carries
};

// The fields of one update as its bytes hold them (the sizes with their defaults applied).
struct UpdateFacts {
  std::uint32_t header_version = 0;
  std::uint32_t revision = 0;
  std::uint32_t date = 0;
  std::uint32_t signature = 0;
  std::uint32_t checksum = 0;
  std::uint32_t loader_revision = 0;
  std::uint32_t flags = 0;
  std::uint32_t data_size = 0;   // 0 in the header reads 2000
  std::uint32_t total_size = 0;  // 0 in the header reads 2048
  bool sum_ok = false;           // the words of the total size sum to 0
  std::vector<ExtendedSignature> extended;
  bool extended_sum_ok = true;  // the extended table's own words sum to 0 (true without one)
};

// Reads the header at the start of `bytes` and, as far as they reach, the sum and the
// extended table. Never reads outside the bytes.
UpdateFacts update_facts(ByteView bytes);

// Total size of the update that starts `bytes` (the default for 0), or 0 when fewer than 48
// bytes are given.
std::uint32_t update_total_size(ByteView bytes);

// The first rule the update at the start of `bytes` breaks, or nothing when it is sound:
// header version 1, loader revision 1, the size rules (total size a multiple of 1024, data
// size a multiple of 4 and no larger than the total size less the header, the extended
// table exactly filling the rest), every byte of the total size present, the word sum, and
// the extended table's sum and entry checksums. `bytes` may run on past the update.
std::optional<std::string> update_fault(ByteView bytes);

// True when a header can be walked: version 1, loader revision 1 and sizes that obey the
// size rules (nothing about the sum or whether the bytes are all there).
bool plausible_update_header(ByteView bytes);

// One update taken out of a file.
struct FileUpdate {
  unsigned index = 0;           // 1-based, in file order
  std::size_t file_offset = 0;  // binary files: byte offset; text files: the word offset x 4
  Bytes bytes;                  // the total size bytes
};

// Splits a file into its updates and validates each (update_fault): a binary update, several
// concatenated, or the text form (chosen when the file does not start with header version 1
// and holds text only). An empty file, a text form with a word that is not 0x-hexadecimal,
// and any update that breaks a rule give the error ("update 2: the words sum to ...").
Result<std::vector<FileUpdate>> read_update_file(ByteView file);

// The words of the text form, as bytes (little-endian); the error names the line.
Result<Bytes> parse_update_text(std::string_view text);

// A signature with an optional flags mask, as "--select 0x6f6" or "--select 0x6f6,0x01"
// gives it.
struct UpdateSelector {
  std::uint32_t signature = 0;
  std::optional<std::uint32_t> flags = std::nullopt;
};
// "SIG" or "SIG,PF", each hexadecimal with or without 0x; nothing when it is not that.
std::optional<UpdateSelector> parse_update_selector(std::string_view text);
std::string selector_text(const UpdateSelector& selector);

// True when two flags masks overlap: a common platform bit, or the same mask (0 and 0).
bool flags_overlap(std::uint32_t a, std::uint32_t b);

// The (signature, flags) pairs an update applies to: its header's, then its extended
// entries'.
std::vector<std::pair<std::uint32_t, std::uint32_t>> update_targets(const UpdateFacts& facts);

// True when the update applies to the selector: one of its targets has the signature and,
// when the selector gives flags, flags that overlap them.
bool update_matches(const UpdateFacts& facts, const UpdateSelector& selector);

// True when the two updates are for the same processors: a target of one with the
// signature of a target of the other and overlapping flags.
bool updates_overlap(const UpdateFacts& a, const UpdateFacts& b);

// "s%08X_m%08X_r%08X.fw": signature, flags, revision, as other micro-code tools name files.
std::string update_file_name(const UpdateFacts& facts);

// "signature 0x000006F6, flags 0x01, revision 0x000000D0" for messages.
std::string update_label(const UpdateFacts& facts);

}  // namespace tolvan::formats
