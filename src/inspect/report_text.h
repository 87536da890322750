#pragma once
// The facts and the faults of an image as text for people (the modern --list and --check).
// The figures are those of "/D", written as the modern interface writes numbers
// (common/notation.h); there is no screen layout to keep.

#include <string>
#include <vector>

#include "inspect/check.h"
#include "inspect/image_report.h"

namespace tolvan::inspect {

std::string list_text(const ImageReport& report, const std::string& image_name);

// One line per fault, one per warning, then a summary line.
std::string check_text(const std::vector<Fault>& faults, const std::string& image_name,
                       const std::vector<Warning>& warnings = {});

}  // namespace tolvan::inspect
