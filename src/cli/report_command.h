#pragma once
// `--report IMAGE [--output FILE.html]`: writes the HTML report of the image, atomically,
// to FILE.html or to the image's name with ".html" added.

#include <span>
#include <string>

#include "platform/console.h"

namespace tolvan::cli {

// `words` are the arguments after "--report". Messages go to standard error. Returns the
// exit status: 0 written; 1 the image's layout cannot be read (nothing written); 2 usage
// (no image, an unknown or incomplete option, an output that is the image itself); 3 the
// image cannot be read or the report cannot be written.
int run_report_command(std::span<const std::string> words, platform::Console& console);

}  // namespace tolvan::cli
