// --list and --check: the facts and the faults of an image, as text or JSON.
#include <string>

#include "cli/modern_commands.h"
#include "inspect/check.h"
#include "inspect/image_report.h"
#include "inspect/report_json.h"
#include "inspect/report_text.h"

namespace tolvan::cli {
namespace {

constexpr FlagSpec kJsonFlag[] = {{"--json", false}};

}  // namespace

int modern_list(ModernRun& run) {
  const inspect::ImageReport report = inspect::inspect_image(run.image);
  const std::string text = run.has_flag("--json")
                               ? inspect::dump_json(inspect::list_json(report, run.image_path))
                               : inspect::list_text(report, run.image_path);
  std::fputs(text.c_str(), run.out);
  if (report.layout_error) {
    run.message("%s: %s", run.image_path.c_str(), report.layout_error->c_str());
    return kExitFailed;
  }
  return kExitOk;
}

int modern_check(ModernRun& run) {
  const inspect::ImageReport report = inspect::inspect_image(run.image);
  const std::vector<inspect::Fault> faults = inspect::check_report(report, run.image);
  const std::vector<inspect::Warning> warnings = inspect::check_warnings(report, run.image);
  const std::string text =
      run.has_flag("--json")
          ? inspect::dump_json(inspect::check_json(faults, run.image_path, warnings))
          : inspect::check_text(faults, run.image_path, warnings);
  std::fputs(text.c_str(), run.out);
  return faults.empty() ? kExitOk : kExitFailed;
}

const ModernCommand kListCommand{
    .name = "--list",
    .usage = "--list [--json] IMAGE",
    .help = "list the image's components, space, micro code, boot-block VGA and checksum state",
    .operands = 1,
    .reads_image = true,
    .flags = kJsonFlag,
    .run = modern_list,
};

const ModernCommand kCheckCommand{
    .name = "--check",
    .usage = "--check [--json] IMAGE",
    .help = "check the image before flashing: one line per fault, exit 1 when there is any",
    .operands = 1,
    .reads_image = true,
    .flags = kJsonFlag,
    .run = modern_check,
};

}  // namespace tolvan::cli
