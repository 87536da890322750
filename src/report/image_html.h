#pragma once
// The HTML report of an image's bytes: gathers the facts (inspect_image), what the check
// finds, and the pictures of the logo and EPA members, and renders the page.

#include <string>

#include "common/bytes.h"

namespace tolvan::report {

// Pure over the bytes; never throws on any image content.
std::string html_report_of(ByteView image, const std::string& image_name);

}  // namespace tolvan::report
