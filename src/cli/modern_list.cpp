// --list and --check: the facts and the faults of images, as text or JSON. With several
// images, --json gives one document per image, each on a line of its own (JSON Lines).
#include <string>

#include "cli/modern_commands.h"
#include "inspect/check.h"
#include "inspect/image_report.h"
#include "inspect/report_json.h"
#include "inspect/report_text.h"

namespace tolvan::cli {
namespace {

constexpr FlagSpec kJsonFlag[] = {{"--json", false}};

// One document as --json prints it: indented for one image, one line each for several.
std::string json_text(const ModernRun& run, const inspect::Json& doc) {
  return run.images > 1 ? inspect::dump_json_line(doc) : inspect::dump_json(doc);
}

}  // namespace

int modern_list(ModernRun& run) {
  const inspect::ImageReport& report = run.facts();
  std::string text = run.has_flag("--json")
                         ? json_text(run, inspect::list_json(report, run.image_path))
                         : inspect::list_text(report, run.image_path);
  // Listings of several images one after another, a blank line between two.
  if (!run.has_flag("--json") && run.image_index > 0) {
    text = "\n" + text;
  }
  std::fputs(text.c_str(), run.out);
  if (report.layout_error) {
    run.message("%s: %s", run.image_path.c_str(), report.layout_error->c_str());
    return kExitFailed;
  }
  return kExitOk;
}

// A backup of an in-place write that was cut short is named with the faults: the image may
// be torn, and the backup is the file that holds it as it was.
int modern_check(ModernRun& run) {
  const inspect::ImageReport& report = run.facts();
  const std::vector<inspect::Fault> faults = inspect::check_report(report, run.image);
  const std::vector<inspect::Warning> warnings = inspect::check_warnings(report, run.image);
  const std::vector<std::string>& backups = run.interrupted_writes;
  std::string text;
  if (run.has_flag("--json")) {
    inspect::Json doc = inspect::check_json(faults, run.image_path, warnings);
    // Only when there is one: the document of an image without one is as it always was.
    if (!backups.empty()) {
      inspect::Json list = inspect::Json::array();
      for (const std::string& backup : backups) {
        list.push_back({{"backup", backup}, {"holds", "the image as it was before the write"}});
      }
      doc["interrupted_writes"] = list;
    }
    text = json_text(run, doc);
  } else {
    text = inspect::check_text(faults, run.image_path, warnings);
    for (const std::string& backup : backups) {
      text += backup + ": a write of " + run.image_path + " was cut short: this backup holds the " +
              "image as it was before that write, and " + run.image_path + " may be torn\n";
    }
  }
  std::fputs(text.c_str(), run.out);
  return faults.empty() && backups.empty() ? kExitOk : kExitFailed;
}

const ModernCommand kListCommand{
    .name = "--list",
    .usage = "--list [--json] IMAGE...",
    .help = "the components, the space, the micro code, the boot-block VGA ROM, the sums",
    .operands = 1,
    .reads_image = true,
    .many_images = true,
    .flags = kJsonFlag,
    .run = modern_list,
};

const ModernCommand kCheckCommand{
    .name = "--check",
    .usage = "--check [--json] IMAGE...",
    .help = "check before flashing: a line per fault and warning; exit 1 on a fault",
    .operands = 1,
    .reads_image = true,
    .many_images = true,
    .flags = kJsonFlag,
    .run = modern_check,
};

}  // namespace tolvan::cli
