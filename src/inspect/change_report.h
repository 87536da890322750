#pragma once
// What a run would change in an image, for the dry run: the members added, replaced and
// removed (members that only moved are unchanged), the space before and after, the checksum
// bytes that would change, other bytes outside the chain that would change, and the files
// the run's extracts would write.

#include <string>
#include <vector>

#include "common/bytes.h"

namespace tolvan::inspect {

std::string change_report(ByteView before, ByteView after,
                          const std::vector<std::string>& extracts);

}  // namespace tolvan::inspect
