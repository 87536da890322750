/*
 * One inspection result feeds both checks, and their findings are sorted by member or kept for the
 * whole image before the renderer receives them with the facts. Warnings and pictures are keyed by
 * member index.
 */
#include "report/image_html.h"

#include "inspect/check.h"
#include "inspect/image_report.h"
#include "report/html_report.h"
#include "report/layout_map.h"
#include "report/logo_picture.h"

namespace tolvan::report {

std::string html_report_of(ByteView image, const std::string& image_name) {
  const inspect::ImageReport facts = inspect::inspect_image(image);
  ReportExtras extras;
  extras.image_name = image_name;
  for (const inspect::Fault& fault : inspect::check_report(facts, image)) {
    if (fault.member) {
      extras.member_faults[*fault.member].push_back(fault.what);
    } else {
      extras.image_faults.push_back(fault.line());
    }
  }
  for (const inspect::Warning& w : inspect::check_warnings(facts, image)) {
    extras.warnings.push_back(w.line());
    // A warning about a member is at the member's offset.
    for (const inspect::MemberFacts& m : facts.members) {
      // The warning also stays in the general list, the only place for one whose offset starts no
      // member.
      if (m.offset == w.offset) extras.member_warnings[m.index].push_back(w.what);
    }
  }
  for (const inspect::MemberFacts& m : facts.members) {
    if (is_logo_segment(m.load_segment)) {
      // The slice keeps the member's header, because logo_picture reads the claimed size there
      // before decoding.
      extras.pictures[m.index] = logo_picture(slice(image, m.offset, m.span));
    }
  }
  extras.microcode_updates = inspect::microcode_report(image);
  return render_html_report(facts, extras);
}

}  // namespace tolvan::report
