/*
 * Turns the words after "--report" into an HTML page on disk. The words are first parsed into an
 * image name and an output name, then the image is read, its layout is tested and the page is
 * built in memory and written in one atomic step. Each stage ends the command with its own exit
 * status, and nothing is written before the last one.
 */
#include "cli/report_command.h"

#include <optional>

#include "image/image_layout.h"
#include "platform/files.h"
#include "report/image_html.h"

namespace tolvan::cli {
namespace {

constexpr int kWritten = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;
constexpr int kFileError = 3;

struct ReportRequest {
  std::string image;
  std::string output;
};

// Accepts the image and --output in either order, each at most once. A result always has a
// non-empty output name; on nullopt the message has already been printed.
std::optional<ReportRequest> parse(std::span<const std::string> words, platform::Console& console) {
  ReportRequest request;
  bool have_image = false;
  bool have_output = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--output") {
      if (i + 1 >= words.size() || have_output) {
        console.error(have_output ? "--report: --output is given twice\n"
                                  : "--report: --output needs a file name\n");
        return std::nullopt;
      }
      // The next word is taken whatever it looks like, even if it starts with "--", and the extra
      // step of i keeps the loop from reading it again.
      request.output = words[++i];
      have_output = true;
    } else if (word.starts_with("--") || have_image) {
      console.print_error("--report: unexpected argument %s\n", word.c_str());
      return std::nullopt;
    } else {
      request.image = word;
      have_image = true;
    }
  }
  if (!have_image) {
    console.error("usage: tolvan --report IMAGE [--output FILE.html]\n");
    return std::nullopt;
  }
  if (!have_output) request.output = request.image + ".html";
  // Catches an empty name given with --output; the default always ends in ".html".
  if (request.output.empty()) {
    console.error("--report: --output needs a file name\n");
    return std::nullopt;
  }
  return request;
}

}  // namespace

int run_report_command(std::span<const std::string> words, platform::Console& console) {
  const std::optional<ReportRequest> request = parse(words, console);
  if (!request) return kUsage;
  // Writing the page over the image would lose the image.
  if (platform::same_file(request->output, request->image)) {
    console.print_error("--report: %s is the image; write the report to another name\n",
                        request->output.c_str());
    return kUsage;
  }
  const std::optional<platform::Bytes> image = platform::read_file(request->image);
  if (!image) {
    console.print_error("%s: cannot read the image\n", request->image.c_str());
    return kFileError;
  }
  // The layout serves only as a gate here: the page is built from the image's bytes, once they are
  // known to have a readable layout.
  const image::LayoutResult layout = image::read_image_layout(*image);
  if (const auto* error = std::get_if<image::LayoutError>(&layout)) {
    console.print_error("%s: %s; no report written\n", request->image.c_str(),
                        error->reason.c_str());
    return kRefused;
  }
  const std::string page = report::html_report_of(*image, request->image);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(page.data());
  if (!platform::write_file_atomic(request->output, {bytes, page.size()})) {
    console.print_error("%s: cannot write the report\n", request->output.c_str());
    return kFileError;
  }
  // Goes the way of the error messages, so standard output stays empty on success too.
  console.print_error("Report written to %s\n", request->output.c_str());
  return kWritten;
}

}  // namespace tolvan::cli
