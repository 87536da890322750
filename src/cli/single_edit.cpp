/*
 * Runs edit operations on a copy of the image and tells the user what came of them. run_operations
 * gives the operations a private work folder and a console that writes into a string, and gathers
 * text, warnings and the new image in an EditResult. tell then passes on the text and warnings,
 * and tell_changes compares two images member by member. The layout must be known to read before
 * run_operations is called, which layout_reads is there to check.
 */
#include "cli/single_edit.h"

#include <new>
#include <optional>

#include "common/fatal.h"
#include "common/notation.h"
#include "image/image_checksums.h"
#include "image/image_layout.h"
#include "inspect/change_report.h"
#include "inspect/image_report.h"
#include "platform/console.h"
#include "platform/folders.h"
#include "platform/input.h"
#include "platform/temporary_files.h"

namespace tolvan::cli {
namespace {

// Splits console text into lines, dropping trailing blanks and carriage returns and then lines
// left empty: "a \r\n\nb" gives "a" and "b". A last line without a line feed counts too.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) lines.push_back(line);
    from = end + 1;
  }
  return lines;
}

}  // namespace

bool layout_reads(const ModernRun& run) {
  const Result<image::ImageLayout> layout = image::read_image_layout(run.image);
  if (!layout) {
    run.message("%s: %s", run.image_path.c_str(), layout.message().c_str());
    return false;
  }
  return true;
}

EditResult run_operations(const ModernRun& run,
                          const std::function<bool(components::RunContext&)>& operations,
                          const std::function<void(const EditResult&)>& keep) {
  EditResult result;
  result.image = run.image;
  const auto folder = platform::create_private_folder("tolvan-edit-");
  if (!folder) {
    result.said = "cannot make a private folder for the work files\n";
    return result;
  }
  result.work_folder = *folder;
  // value() relies on the layout being readable, so callers must have made sure of that. The
  // layout is that of the image before the edit, and finish_image below gets the same one.
  const image::ImageLayout layout = image::read_image_layout(run.image).value();
  platform::Console console(&result.said);
  platform::Input no_input(nullptr);
  components::RunContext ctx(console, no_input, run.image_path, result.image, layout);
  ctx.work_folder = *folder;
  ctx.warnings = &result.warnings;
  try {
    result.ok = operations(ctx);
  } catch (const FatalError& error) {
    console.write(error.what());
    console.write("\n");
    result.ok = false;
  } catch (const std::bad_alloc&) {
    console.write("Out of memory.\n");
    result.ok = false;
  }
  // The operations edit result.image in place, so it may be half edited when ok is false; callers
  // must look at ok before using it. The comparison comes before finish_image and so counts only
  // what the operations did.
  result.changed = result.image != run.image;
  if (result.ok && result.changed) image::finish_image(result.image, layout);
  // The last moment at which the work files exist: keep can still copy them, but after it the
  // folder is removed and result.work_folder is only a name.
  if (keep) keep(result);
  platform::remove_temporary_files();
  platform::remove_folder(*folder);
  return result;
}

void tell(const ModernRun& run, const EditResult& result) {
  for (const std::string& line : lines_of(result.said)) {
    // The same captured text is a message after a failure but only a step after a success.
    if (!result.ok) {
      run.message("%s", line.c_str());
    } else {
      run.step("%s", line.c_str());
    }
  }
  for (const std::string& w : result.warnings) run.warn("%s", w.c_str());
}

void tell_changes(ModernRun& run, ByteView before, ByteView after) {
  if (run.verbosity == Verbosity::quiet || run.dry_run) return;
  // The image as read is inspected once per command: its facts are the run's.
  std::optional<inspect::ImageReport> own_facts;
  // Comparing the data pointers tells whether before is the run's own image, without comparing
  // bytes. Any other image is inspected into own_facts, declared outside so that the reference
  // stays valid.
  const inspect::ImageReport& a = before.data() == run.image.data()
                                      ? run.facts()
                                      : own_facts.emplace(inspect::inspect_image(before));
  const inspect::ImageReport b = inspect::inspect_image(after);
  const inspect::MemberChanges changes = inspect::member_changes(before, a, after, b);
  for (const inspect::MemberFacts& m : changes.added) {
    run.done.push_back("added " + inspect::member_change_text(m));
  }
  for (const auto& [old_member, new_member] : changes.replaced) {
    run.done.push_back("replaced " + inspect::member_change_text(old_member));
    run.done.push_back("    by " + inspect::member_change_text(new_member));
  }
  for (const inspect::MemberFacts& m : changes.removed) {
    run.done.push_back("released " + inspect::member_change_text(m));
  }
  // The signed cast lets an overfull area show as a negative number: 0xFFFFFFF0 becomes -16.
  run.done.push_back(signed_bytes_text(static_cast<std::int32_t>(b.space.remain)) +
                     " left in the compressed area");
}

}  // namespace tolvan::cli
