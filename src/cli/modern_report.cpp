// --report: the HTML page of an image, written atomically to FILE.html or to the image's
// name with ".html" added. The image is only read.
#include <string>
#include <variant>

#include "cli/modern_commands.h"
#include "image/image_layout.h"
#include "platform/files.h"
#include "report/image_html.h"

namespace tolvan::cli {
namespace {

constexpr FlagSpec kOutputFlag[] = {{"--output", true}};

}  // namespace

int modern_report(ModernRun& run) {
  const std::string output = run.flag_value("--output").value_or(run.image_path + ".html");
  if (output.empty()) {
    run.message("--output needs a file name");
    return kExitUsage;
  }
  // Writing the page over the image would lose the image.
  if (platform::same_file(output, run.image_path)) {
    run.message("%s is the image; write the report to another name", output.c_str());
    return kExitUsage;
  }
  const image::LayoutResult layout = image::read_image_layout(run.image);
  if (const auto* error = std::get_if<image::LayoutError>(&layout)) {
    run.message("%s: %s; no report written", run.image_path.c_str(), error->reason.c_str());
    return kExitFailed;
  }
  const std::string page = report::html_report_of(run.image, run.image_path);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(page.data());
  if (!platform::write_file_atomic(output, {bytes, page.size()})) {
    run.message("cannot write the report %s", output.c_str());
    return kExitFile;
  }
  run.message("report written to %s", output.c_str());
  return kExitOk;
}

const ModernCommand kReportCommand{
    .name = "--report",
    .usage = "--report IMAGE [--output FILE.html]",
    .help = "write an HTML report: layout map, components with their check, logos, micro code",
    .operands = 1,
    .reads_image = true,
    .flags = kOutputFlag,
    .run = modern_report,
};

}  // namespace tolvan::cli
