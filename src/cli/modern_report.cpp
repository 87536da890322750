// --report: the HTML page of an image, written atomically to FILE.html ("-": standard
// output) or to the image's name with ".html" added (never through a link there). The image
// is only read.
#include <optional>
#include <string>

#include "cli/modern_commands.h"
#include "image/image_layout.h"
#include "platform/files.h"
#include "platform/standard_streams.h"
#include "platform/system_error.h"
#include "report/image_html.h"

namespace tolvan::cli {
namespace {

constexpr FlagSpec kOutputFlag[] = {{"--output", true, "-o"}};

}  // namespace

int modern_report(ModernRun& run) {
  const std::optional<std::string> given = run.flag_value("--output");
  if (!given && run.image_path == platform::kStandardStream) {
    run.message("the image came from standard input; name the report with --output FILE.html");
    return kExitUsage;
  }
  const std::string output = given.value_or(run.image_path + ".html");
  if (output.empty()) {
    run.message("--output needs a file name");
    return kExitUsage;
  }
  const bool to_stream = output == platform::kStandardStream;
  // Writing the page over the image would lose the image.
  if (!to_stream && platform::same_file(output, run.image_path)) {
    run.message("%s is the image; write the report to another name", output.c_str());
    return kExitUsage;
  }
  const Result<image::ImageLayout> layout = image::read_image_layout(run.image);
  if (!layout) {
    run.message("%s: %s; no report written", run.image_path.c_str(), layout.message().c_str());
    return kExitFailed;
  }
  const std::string page = report::html_report_of(run.image, run.image_path);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(page.data());
  if (to_stream) {
    if (!platform::write_stream(run.out, {bytes, page.size()})) {
      run.message("cannot write standard output");
      return kExitFile;
    }
    return kExitOk;
  }
  // A name the user typed is followed through a link, as other tools do; the default name is
  // one the user did not type: whatever is under it (a link included) is replaced.
  const ByteView page_bytes(bytes, page.size());
  const bool written = given ? platform::write_file_atomic(output, page_bytes)
                             : platform::write_file(output, page_bytes);
  if (!written) {
    const platform::SystemError reason = platform::last_system_error();
    run.message("cannot write the report %s: %s; give --output a file in a writable folder",
                output.c_str(), reason.text.c_str());
    return kExitFile;
  }
  run.note("report written to %s", output.c_str());
  return kExitOk;
}

const ModernCommand kReportCommand{
    .name = "--report",
    .usage = "--report IMAGE [--output FILE.html]",
    .help =
        "write an HTML report: the layout map, the components with their check, the logos, "
        "the micro code",
    .operands = 1,
    .reads_image = true,
    .flags = kOutputFlag,
    .run = modern_report,
};

}  // namespace tolvan::cli
