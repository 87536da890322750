#pragma once
// Two images compared component by component: members paired by kind and slot and compared
// by what they hold (a member compressed again is the same content, not a change), then the
// layout, the free space, the boot-block VGA ROM, the micro code, the option-ROM identities,
// the logos, and the bytes outside the members that differ. A pure function of the two
// images' bytes, bounded as the check is (the same decode budget).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "inspect/image_report.h"

namespace tolvan::inspect {

enum class MemberChange : std::uint8_t {
  added,       // only in B
  removed,     // only in A
  changed,     // paired, and what it holds or how it is named or loaded differs
  moved,       // the same bytes at another offset
  re_encoded,  // the same content stored in other bytes (compressed again, stored): `what`
               // names a change of method
  unchanged,   // the same bytes at the same offset
};

// What one member holds, as the comparison sees it.
struct MemberSide {
  MemberFacts facts;       // a copy: the diff outlives the reports it was made from
  bool decoded = false;    // the data came back whole: the content fields are set
  std::string sha256;      // of the decoded data
  std::uint16_t crc = 0;   // CRC-16 of the decoded data
  std::string raw_digest;  // of the member's own bytes (member_digest)
  std::optional<std::string> rom_identity;  // "8086:100e" for an option ROM with a PCI structure
  std::optional<std::string> logo;          // "640x480, 16 colours" for a logo member
};

struct MemberDiff {
  MemberChange change = MemberChange::unchanged;
  std::string kind;  // as a member is named by kind: "pci:B", "logo", "group:5"
  std::optional<MemberSide> a;
  std::optional<MemberSide> b;
  std::vector<std::string> what;  // for a change: "original size 100 -> 120", ...
};

// A fact that differs between the images: "area end", "0x3E000", "0x7E000".
struct FactDiff {
  std::string field;
  std::string a;
  std::string b;
};

struct ByteRange {
  std::uint64_t from = 0;
  std::uint64_t to = 0;  // one past the last byte
};

struct ImageDiff {
  std::vector<FactDiff> layout;
  std::vector<MemberDiff> members;  // every pair, in B's chain order, then what only A holds
  std::vector<FactDiff> space;      // the space figures: informative, no change by themselves
  std::vector<FactDiff> btvga;
  std::vector<FactDiff> microcode;
  // Bytes that differ and lie in no member of either image, in no free space of the area and
  // in no checksum field: the System BIOS outside its member, the micro-code area, the boot
  // block and its VGA ROM.
  std::vector<ByteRange> outside;
  std::uint64_t outside_bytes = 0;
  std::vector<std::string> notes;  // what could not be compared, and why

  std::size_t count(MemberChange change) const;
  // No member added, removed or changed, the same layout, boot-block VGA and micro code,
  // and no byte outside the members that differs.
  bool same_content() const;
};

ImageDiff diff_images(ByteView a, ByteView b, std::uint64_t decode_budget = kMaxInspectionDecode);

const char* member_change_name(MemberChange change);

}  // namespace tolvan::inspect
