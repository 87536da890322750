#pragma once
// The micro-code updates of an image, update by update, for "--microcode" (text and the JSON
// document "tolvan-microcode/1") and the HTML report: per update its place (area or member,
// offset, slots), the signature whole and taken apart, the platform IDs of its flags, the
// revision, the date, the sizes, whether its sum holds and its extended entries; the bridge
// records as "/D" shows them; the free bytes of the area and of the member's room.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "components/microcode_updates.h"
#include "inspect/report_json.h"

namespace tolvan::inspect {

inline constexpr const char* kMicrocodeSchema = "tolvan-microcode/1";

struct UpdateEntryFacts {
  components::UpdatePlace place = components::UpdatePlace::area;
  unsigned member = 0;       // the member's chain index (member place)
  std::uint32_t offset = 0;  // area: file offset; member: offset in the decoded data
  std::uint32_t slots = 0;   // 2 KB slots it takes
  formats::UpdateFacts facts;
  std::optional<std::string> fault;  // the rule it breaks; nothing when sound
};

struct OtherSlotFacts {
  components::UpdatePlace place = components::UpdatePlace::area;
  unsigned member = 0;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

// A bridge record in a slot that "/D" shows (the area's slots up to the first that starts
// 0xFF, every whole slot of a member).
struct BridgeRecordFacts {
  components::UpdatePlace place = components::UpdatePlace::area;
  unsigned member = 0;
  std::uint32_t offset = 0;
  std::uint32_t north_bridge = 0;
  std::uint32_t south_bridge = 0;
  std::uint16_t update_id = 0;
  std::uint16_t cpuid = 0;
};

struct MicrocodeReport {
  std::optional<std::string> layout_error;
  components::AreaPlace area;  // `data` left empty
  struct Member {
    unsigned index = 0;
    std::uint32_t offset = 0;
    std::uint64_t span = 0;
    std::string stored_name;
    std::uint32_t decoded_size = 0;
    std::uint32_t used = 0;
    std::uint64_t room = 0;
    std::optional<std::string> problem;
  };
  std::vector<Member> members;
  std::vector<UpdateEntryFacts> updates;  // area first, then each member's
  std::vector<OtherSlotFacts> other_slots;
  std::vector<BridgeRecordFacts> bridge_records;
};

MicrocodeReport microcode_report(ByteView image);

Json microcode_json(const MicrocodeReport& report, const std::string& image_name);
std::string microcode_text(const MicrocodeReport& report, const std::string& image_name);

// "0x000006F6 (family 6, model 0x0F, stepping 6)" and "1,4" style helpers shared with the
// HTML report.
std::string signature_text(std::uint32_t signature);
std::string platform_ids_text(std::uint32_t flags);

}  // namespace tolvan::inspect
