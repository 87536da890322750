#pragma once
// The HTML report of one image: a single self-contained page (inline CSS, no script, no
// outside resource) with the layout map, the member table with each member's check result,
// the option ROMs' identities, the logos as pictures, the micro-code table, the boot-block
// VGA state and the checksums.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "inspect/image_report.h"
#include "inspect/microcode_report.h"
#include "report/logo_picture.h"

namespace tolvan::report {

// What the page shows beside the facts of inspect_image.
struct ReportExtras {
  std::string image_name;  // as given on the command line; shown escaped
  // What the check found, by member index (0: the System BIOS member, chain members from 1,
  // as MemberFacts::index); a member without an entry is sound.
  std::map<unsigned, std::vector<std::string>> member_faults;
  std::vector<std::string> image_faults;     // faults that name no member
  std::map<unsigned, LogoPicture> pictures;  // logo and EPA members, by member index
  // The micro-code updates one by one (none: the page shows the slot table only).
  std::optional<inspect::MicrocodeReport> microcode_updates = std::nullopt;
  // What the check warns of: every warning's line, and by member index the warnings about
  // a member (shown in its row too).
  std::vector<std::string> warnings = {};
  std::map<unsigned, std::vector<std::string>> member_warnings = {};
};

// The page. Pure: the same facts give the same bytes. Every text taken from the image goes
// through escape_html. The markup is well-formed XML as well as HTML (every element closed,
// every attribute quoted), so strict parsers read it too.
std::string render_html_report(const inspect::ImageReport& facts, const ReportExtras& extras);

// "268.69 KB free of 340.00 KB" (an overfilled area: "0.00 KB free of 340.00 KB, 1.50 KB
// over").
std::string free_space_words(const image::SpaceFigures& space);

}  // namespace tolvan::report
