#pragma once
// The comparison of two images as text for a terminal (one line per change, grouped) and as
// the JSON document "tolvan-diff/1".

#include <string>

#include "inspect/image_diff.h"
#include "inspect/report_json.h"

namespace tolvan::inspect {

inline constexpr const char* kDiffSchema = "tolvan-diff/1";

// `all`: list the unchanged members too (they are counted either way).
std::string diff_text(const ImageDiff& diff, const std::string& a_name, const std::string& b_name,
                      bool all);
Json diff_json(const ImageDiff& diff, const std::string& a_name, const std::string& b_name,
               bool all);

}  // namespace tolvan::inspect
