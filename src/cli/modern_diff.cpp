// --diff A B [--json] [--all] and --report-diff A B [--output OUT.html]: two images compared
// component by component. As diff and cmp do: 0 when they hold the same content, 1 when
// they differ, 2 for a usage error, 3 when an image cannot be read.
#include <optional>
#include <string>

#include "cli/modern_commands.h"
#include "inspect/diff_render.h"
#include "inspect/image_diff.h"
#include "platform/files.h"
#include "report/diff_html.h"

namespace tolvan::cli {
namespace {

constexpr FlagSpec kDiffFlags[] = {{"--json", false}, {"--all", false}};
constexpr FlagSpec kReportDiffFlags[] = {{"--output", true}};

// Each image under a shared lock for its read, as every command that reads an image.
std::optional<Bytes> read_image(const ModernRun& run, const std::string& path, int& status) {
  ImageRead read = read_image_locked(run, path, false);
  status = read.status;
  return std::move(read.bytes);
}

int modern_diff(ModernRun& run) {
  const std::string& a_name = run.operands[0];
  const std::string& b_name = run.operands[1];
  int status = kExitOk;
  const std::optional<Bytes> a = read_image(run, a_name, status);
  if (!a) return status;
  const std::optional<Bytes> b = read_image(run, b_name, status);
  if (!b) return status;
  const inspect::ImageDiff diff = inspect::diff_images(*a, *b);
  const bool all = run.has_flag("--all");
  const std::string text = run.has_flag("--json")
                               ? inspect::dump_json(inspect::diff_json(diff, a_name, b_name, all))
                               : inspect::diff_text(diff, a_name, b_name, all);
  std::fputs(text.c_str(), run.out);
  return diff.same_content() ? kExitOk : kExitFailed;
}

int modern_report_diff(ModernRun& run) {
  const std::string& a_name = run.operands[0];
  const std::string& b_name = run.operands[1];
  const std::optional<std::string> typed = run.flag_value("--output");
  const std::string output = typed.value_or(b_name + ".diff.html");
  if (output.empty()) {
    run.message("--output needs a file name");
    return kExitUsage;
  }
  int status = kExitOk;
  const std::optional<Bytes> a = read_image(run, a_name, status);
  if (!a) return status;
  const std::optional<Bytes> b = read_image(run, b_name, status);
  if (!b) return status;
  // Writing the page over one of the images would lose it.
  if (platform::same_file(output, a_name) || platform::same_file(output, b_name)) {
    run.message("%s is one of the images; write the page to another name", output.c_str());
    return kExitUsage;
  }
  const std::string page = report::html_diff_of(*a, a_name, *b, b_name);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(page.data());
  // A name the user typed is followed through a link; the default name, one the user did not
  // type, replaces whatever is under it (a link included).
  const ByteView page_bytes(bytes, page.size());
  const bool written = typed ? platform::write_file_atomic(output, page_bytes)
                             : platform::write_file(output, page_bytes);
  if (!written) {
    const platform::SystemError reason = platform::last_system_error();
    run.message("cannot write the page %s: %s; give --output a file in a writable folder",
                output.c_str(), reason.text.c_str());
    return kExitFile;
  }
  run.message("comparison written to %s", output.c_str());
  return kExitOk;
}

}  // namespace

const ModernCommand kDiffCommand{
    .name = "--diff",
    .usage = "--diff [--json] [--all] A B",
    .help = "compare two images component by component; exit 1 when their content differs",
    .operands = 2,
    .flags = kDiffFlags,
    .run = modern_diff,
};

const ModernCommand kReportDiffCommand{
    .name = "--report-diff",
    .usage = "--report-diff A B [--output OUT.html]",
    .help = "write the comparison of two images as an HTML page, logos side by side",
    .operands = 2,
    .flags = kReportDiffFlags,
    .run = modern_report_diff,
};

}  // namespace tolvan::cli
