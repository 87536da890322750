#pragma once
// The comparison of two images as an HTML page: the member changes in one table, the other
// facts that differ, the bytes outside the members, and the logos of both images side by
// side.

#include <string>

#include "common/bytes.h"

namespace tolvan::report {

std::string html_diff_of(ByteView a, const std::string& a_name, ByteView b,
                         const std::string& b_name);

}  // namespace tolvan::report
