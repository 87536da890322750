#pragma once
// What a run would change in an image, for the dry run: the members added, replaced and
// removed (members that only moved are unchanged), the space before and after, the checksum
// bytes that would change, other bytes outside the chain that would change, and the files
// the run's extracts would write.

#include <string>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "inspect/image_report.h"

namespace tolvan::inspect {

// The members of two images compared by their own bytes: a member that only moved is in
// neither list; an added member with the load segment of a removed one replaces it.
struct MemberChanges {
  std::vector<MemberFacts> added;
  std::vector<std::pair<MemberFacts, MemberFacts>> replaced;  // old, new
  std::vector<MemberFacts> removed;
  bool empty() const { return added.empty() && replaced.empty() && removed.empty(); }
};
MemberChanges member_changes(ByteView before, const ImageReport& a, ByteView after,
                             const ImageReport& b);

// "PCI ROM[B] (4087:0000) \"raid.rom\" at 0x2C3F6, 12345 bytes".
std::string member_change_text(const MemberFacts& m);

std::string change_report(ByteView before, ByteView after,
                          const std::vector<std::string>& extracts);
// The same with the facts of `before` (inspect_image) gathered already.
std::string change_report(ByteView before, const ImageReport& before_facts, ByteView after,
                          const std::vector<std::string>& extracts);

}  // namespace tolvan::inspect
