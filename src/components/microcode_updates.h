#pragma once
// Micro-code updates one by one, in the two places an image keeps them: the micro-code area
// (the 64 KB window the BBSS record points to) and the CPU micro code member (load address
// 4001:0, decoded). Both are walked by total size from a 2 KB slot boundary: an update takes
// as many 2 KB slots as its total size needs and the next entry starts at the next slot. A
// slot that holds a record "/D" shows but no walkable update header (a bridge record) is an
// entry of one slot, kept as it is. A slot whose first byte is 0xFF ends the entries (in the
// area, free space starts there), and so do other bytes, which are never moved or written
// over (boot-block code after the area's slots, a member's own trailing bytes).
//
// The area is written slot-aligned, 0xFF after the last update and up to the end of what
// was in use before. Only slots that touch none of the image's own fields (the compressed
// area, the System BIOS member, the BBSS record, the checksum bytes, the image sum word or
// IMD area, the checksum page locator, the boot-block VGA area) are written. The member is
// encoded again and goes to the end of the chain, as an add of "/cpucode" puts it.
//
// Pure functions of the image bytes; a change comes back as new image bytes with the
// checksums finished, or as the reason it is refused (nothing is changed then).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "components/run_context.h"
#include "formats/microcode_update.h"
#include "image/image_layout.h"

namespace tolvan::components {

inline constexpr std::uint32_t kMicrocodeAreaWindow = 0x10000;
inline constexpr std::uint32_t kUpdateSlotSize = 2048;
// The stored name of a CPU micro code member made by the update commands.
inline constexpr const char* kMicrocodeMemberName = "CPUCODE.BIN";

enum class UpdatePlace : std::uint8_t { area, member };
const char* place_name(UpdatePlace place);  // "area", "member"

// One entry of a place: an update (a walkable header) or one slot holding another record.
struct PlaceEntry {
  std::uint32_t offset = 0;  // in the place: from the area's start, or in the decoded data
  std::uint32_t length = 0;  // whole slots (a multiple of 2048)
  bool update = false;
  formats::UpdateFacts facts;        // update only
  std::optional<std::string> fault;  // update only: the rule it breaks; nothing when sound
};

struct AreaPlace {
  std::uint32_t offset = 0;  // file offset of the area (layout.microcode_area)
  Bytes data;                // the whole slots of the 64 KB window that lie in the image
  std::vector<PlaceEntry> entries;
  std::uint32_t used = 0;  // bytes from the start to the end of the last entry
  // Bytes from the start that may be written: whole slots touching none of the image's
  // own fields. The area's free space is the slots of 0xFF from `used` up to the first that
  // is not all 0xFF, within `writable`.
  std::uint32_t writable = 0;
  std::uint32_t free = 0;
  // Set when what lies at `writable` stops the writable slots: the field it holds.
  std::string stopped_by;
};

struct MemberPlace {
  unsigned index = 0;  // in the chain, from 1, as "/D" counts
  std::uint32_t offset = 0;
  std::uint64_t span = 0;
  std::string stored_name;
  bool stored = false;                 // "-lh0-"
  std::optional<std::string> problem;  // set: the member cannot be read (no entries)
  Bytes data;                          // decoded
  std::vector<PlaceEntry> entries;
  std::uint32_t used = 0;
  // Compressed bytes free after the chain's end, up to the area end.
  std::uint64_t room = 0;
};

struct MicrocodePlaces {
  image::ImageLayout layout;
  AreaPlace area;
  std::vector<MemberPlace> members;  // every CPU micro code member, chain order
  std::uint64_t chain_end = 0;       // where the listing walk ends
  bool chain_ends_erased = false;    // ... in erased flash, where an add can go
};

// Walks both places. The layout must read (the error is the reason it does not).
Result<MicrocodePlaces> read_microcode_places(ByteView image, Codec& codec);

// An update taken from a file for an add.
struct NewUpdate {
  std::string file;
  unsigned index = 0;  // in its file, from 1
  Bytes bytes;
  formats::UpdateFacts facts;
};

struct MicrocodeAddOptions {
  std::optional<UpdatePlace> to =
      std::nullopt;        // default: where updates of the family are, else the member
  bool downgrade = false;  // a lower revision may replace a higher one
};

struct MicrocodeChange {
  std::vector<std::string> notes;  // what was done or left, one line each
  std::optional<Bytes> image;      // the new image (checksums finished); nothing: no change
};

// The error says why the change is refused; nothing is changed then.
Result<MicrocodeChange> plan_microcode_add(ByteView image, const std::vector<NewUpdate>& updates,
                                           const MicrocodeAddOptions& options, Codec& codec);

// Removes every update that matches the selector, from both places.
Result<MicrocodeChange> plan_microcode_remove(ByteView image,
                                              const formats::UpdateSelector& selector,
                                              Codec& codec);

}  // namespace tolvan::components
