// --microcode, --microcode-add, --microcode-remove and --microcode-extract: CPU micro-code
// updates one at a time, in the micro-code area and the CPU micro code member.
#include <string>
#include <variant>

#include "cli/modern_commands.h"
#include "cli/write_back.h"
#include "common/fatal.h"
#include "components/microcode_updates.h"
#include "formats/microcode_update.h"
#include "inspect/change_report.h"
#include "inspect/check.h"
#include "inspect/microcode_report.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/system_error.h"

namespace tolvan::cli {
namespace {

// Listing prints a report and touches nothing else. Adding and removing have a planner work out a
// changed image in memory, then pass it through apply_change, which hands it to the dispatcher or,
// for a dry run, to the write guard and the change report. Extracting reads the updates out of the
// image and writes them to a folder. The handlers share the ModernRun: the image and operands come
// in through it, the new image goes out through it, and the return value is the exit status.
constexpr FlagSpec kListFlags[] = {{"--json", false}};
constexpr FlagSpec kAddFlags[] = {
    {"--select", true}, {"--to", true}, {"--downgrade", false}, {"--dry-run", false}};
constexpr FlagSpec kRemoveFlags[] = {{"--dry-run", false}};
constexpr FlagSpec kExtractFlags[] = {{"--select", true}};

// The --select flag: nothing given, a selector, or a usage error (false).
bool selector_flag(ModernRun& run, std::optional<formats::UpdateSelector>& selector) {
  // Without the flag the selector stays empty, which the callers take as "every update". That is
  // why a bad value must end the command: the failed parse also leaves the selector empty, and
  // going on would select everything.
  const auto text = run.flag_value("--select");
  if (!text) return true;
  selector = formats::parse_update_selector(*text);
  if (!selector) {
    run.message("--select takes SIG or SIG,PF in hexadecimal (0x6f6 or 0x6f6,0x01), not %s",
                text->c_str());
    return false;
  }
  return true;
}

// A change planned on the image: its notes, then the refusal, the dry run's report or the
// new image for the dispatcher to guard and write.
int apply_change(ModernRun& run, const Result<components::MicrocodeChange>& planned) {
  // A refused change did none of what its notes say: only the refusal is told.
  if (!planned) {
    run.message("%s; %s is left as it was", planned.message().c_str(), run.image_path.c_str());
    return kExitFailed;
  }
  const components::MicrocodeChange& change = *planned;
  for (const std::string& note : change.notes) run.message("%s", note.c_str());
  // A plan may succeed without an image, when its notes say all there is to tell. That counts as
  // success, and run.new_image stays unset.
  if (!change.image) {
    run.message("nothing to change in %s", run.image_path.c_str());
    return kExitOk;
  }
  // Setting run.new_image is what asks for a write, so a dry run must leave it alone.
  if (!run.has_flag("--dry-run")) {
    run.new_image = *change.image;
    return kExitOk;
  }
  // The image is inspected once, for the guard and for the report.
  ImageWriteBack guard(run.image_path, inspect::checked(run.facts(), run.image),
                       ImageWriteBack::Target::locked_image);
  // The dry run puts the planned image to the guard too, so that a change the guard refuses ends
  // with a failure status instead of a report that looks like success.
  const ImageWriteBack::Result checked = guard.write_back(*change.image, false);
  if (checked == ImageWriteBack::Result::refused) {
    for (const std::string& line : refusal_lines(run.image_path, guard.refused_for())) {
      run.message("%s", line.c_str());
    }
    return kExitFailed;
  }
  // As the real run: held back by the backup of a write that was cut short.
  if (checked == ImageWriteBack::Result::held_back) {
    run.message("%s", unwritten_reason(guard, checked).c_str());
    return kExitFile;
  }
  std::fputs(inspect::change_report(run.image, run.facts(), *change.image, {}).c_str(), run.out);
  return kExitOk;
}

}  // namespace

int modern_microcode(ModernRun& run) {
  const inspect::MicrocodeReport report = inspect::microcode_report(run.image);
  const std::string text = run.has_flag("--json")
                               ? inspect::dump_json(inspect::microcode_json(report, run.image_path))
                               : inspect::microcode_text(report, run.image_path);
  // The report is printed before the layout error is looked at: what could be gathered still
  // reaches the output, and the error shows in the message and the exit status.
  std::fputs(text.c_str(), run.out);
  if (report.layout_error) {
    run.message("%s: %s", run.image_path.c_str(), report.layout_error->c_str());
    return kExitFailed;
  }
  return kExitOk;
}

int modern_microcode_add(ModernRun& run) {
  std::optional<formats::UpdateSelector> selector;
  if (!selector_flag(run, selector)) return kExitUsage;
  components::MicrocodeAddOptions options;
  options.downgrade = run.has_flag("--downgrade");
  if (const auto to = run.flag_value("--to")) {
    if (*to == "area") {
      options.to = components::UpdatePlace::area;
    } else if (*to == "member") {
      options.to = components::UpdatePlace::member;
    } else {
      run.message("--to takes area or member, not %s", to->c_str());
      return kExitUsage;
    }
  }

  std::vector<components::NewUpdate> updates;
  // Operand 0 is the image, so the files start at 1. They are read in full before anything is
  // planned, so one bad file among several stops the whole add.
  for (std::size_t i = 1; i < run.operands.size(); ++i) {
    const std::string& name = run.operands[i];
    const platform::FileContents file =
        platform::read_regular_file(name, platform::kMaxComponentSize);
    // Taken straight after the read, before another system call can replace the error.
    const platform::SystemError reason = platform::last_system_error();
    if (file.status != platform::ReadStatus::ok) {
      run.message("cannot read %s: %s", name.c_str(), read_failure(file, reason).c_str());
      return kExitFile;
    }
    const auto read = formats::read_update_file(file.bytes);
    if (!read) {
      run.message("%s: %s; nothing added", name.c_str(), read.message().c_str());
      return kExitFailed;
    }
    // One file may hold several updates. The selector is tried on each by its own facts, so a file
    // can contribute some of its updates and not others; the name and index kept with each tell
    // where it came from.
    for (const formats::FileUpdate& u : *read) {
      const formats::UpdateFacts facts = formats::update_facts(u.bytes);
      if (selector && !formats::update_matches(facts, *selector)) continue;
      updates.push_back({name, u.index, u.bytes, facts});
    }
  }
  if (updates.empty()) {
    run.message("no update in the files given fits --select %s; nothing added",
                selector ? formats::selector_text(*selector).c_str() : "");
    return kExitFailed;
  }
  // A FatalError thrown while planning or applying becomes a message and a failure status here.
  // run.new_image is set only after the plan has succeeded, so a throw from the planner leaves no
  // half-made change behind.
  try {
    components::Codec codec;
    return apply_change(run, components::plan_microcode_add(run.image, updates, options, codec));
  } catch (const FatalError& error) {
    run.message("%s; %s is left as it was", error.what(), run.image_path.c_str());
    return kExitFailed;
  }
}

int modern_microcode_remove(ModernRun& run) {
  const auto selector = formats::parse_update_selector(run.operands[1]);
  // Here the selector is a required operand, so a bad one is a usage error and cannot widen the
  // removal to every update.
  if (!selector) {
    run.message("SIG[,PF] is hexadecimal (0x6f6 or 0x6f6,0x01), not %s", run.operands[1].c_str());
    return kExitUsage;
  }
  try {
    components::Codec codec;
    return apply_change(run, components::plan_microcode_remove(run.image, *selector, codec));
  } catch (const FatalError& error) {
    run.message("%s; %s is left as it was", error.what(), run.image_path.c_str());
    return kExitFailed;
  }
}

int modern_microcode_extract(ModernRun& run) {
  std::optional<formats::UpdateSelector> selector;
  if (!selector_flag(run, selector)) return kExitUsage;
  const std::string& folder = run.operands[1];
  components::Codec codec;
  const auto read = components::read_microcode_places(run.image, codec);
  if (!read) {
    run.message("%s: %s", run.image_path.c_str(), read.message().c_str());
    return kExitFailed;
  }
  const components::MicrocodePlaces& places = *read;

  // Both fields borrow: the entry pointer points into the vectors of `places`, so `places` must
  // stay alive and unchanged until the write loop ends.
  struct Found {
    ByteView bytes;
    const components::PlaceEntry* entry;
  };
  std::vector<Found> found;
  const auto take = [&](ByteView data, const std::vector<components::PlaceEntry>& entries) {
    for (const components::PlaceEntry& e : entries) {
      // Entries that hold no update are passed over before their facts are used for matching or
      // for the slice length.
      if (!e.update || (selector && !formats::update_matches(e.facts, *selector))) continue;
      found.push_back({slice(data, e.offset, e.facts.total_size), &e});
    }
  };
  // The area goes first, which fixes the order of writing. If the area and a member hold updates
  // that get the same file name, the area's is written and the member's is then compared with that
  // file.
  take(places.area.data, places.area.entries);
  for (const components::MemberPlace& m : places.members) take(m.data, m.entries);
  if (found.empty()) {
    run.message(selector ? "no update in %s matches --select" : "%s holds no micro-code update",
                run.image_path.c_str());
    return kExitFailed;
  }

  // The folder is made only once there is something to put in it, so a selector that matches
  // nothing leaves no empty folder.
  switch (platform::folder_state(folder)) {
    case platform::FolderState::missing:
      if (!platform::make_folder(folder)) {
        run.message("cannot make the folder %s", folder.c_str());
        return kExitFile;
      }
      break;
    case platform::FolderState::not_a_folder:
      run.message("%s is not a folder", folder.c_str());
      return kExitFile;
    default:
      break;
  }
  // A skipped update sets this to failed and the loop goes on, so later successes do not hide it.
  // A failed write instead returns at once.
  int status = kExitOk;
  for (const Found& f : found) {
    const std::string path = folder + "/" + formats::update_file_name(f.entry->facts);
    // Checked before the file comparison and the write, since the folder may be the image's own
    // and a generated name could be the image itself.
    if (platform::same_file(path, run.image_path)) {
      run.message("%s is the image; not written", path.c_str());
      status = kExitFailed;
      continue;
    }
    // A file of that name already there is kept unless it holds these very bytes.
    if (platform::file_status(path).kind != platform::FileKind::missing) {
      const platform::FileContents there =
          platform::read_unlinked_file(path, platform::kMaxComponentSize);
      // The four-iterator form compares lengths as well: a 2048-byte file does not equal a
      // 4096-byte update that begins with the same bytes. A file that cannot be read counts as
      // different and is kept.
      if (there.status == platform::ReadStatus::ok &&
          std::equal(there.bytes.begin(), there.bytes.end(), f.bytes.begin(), f.bytes.end())) {
        // The path is listed although nothing was written, so extracting again into the same
        // folder gives the same list and still succeeds.
        std::fprintf(run.out, "%s\n", path.c_str());
        continue;
      }
      run.message("%s exists and holds other bytes; kept, this update is not written",
                  path.c_str());
      status = kExitFailed;
      continue;
    }
    if (!platform::write_file(path, f.bytes)) {
      const platform::SystemError reason = platform::last_system_error();
      run.message("cannot write %s: %s; the updates after it are not written", path.c_str(),
                  reason.text.c_str());
      return kExitFile;
    }
    // An update with a fault is still written; the fault is told beside it and does not change the
    // exit status.
    if (f.entry->fault) run.message("%s: %s", path.c_str(), f.entry->fault->c_str());
    std::fprintf(run.out, "%s\n", path.c_str());
  }
  return status;
}

const ModernCommand kMicrocodeCommand{
    .name = "--microcode",
    .usage = "--microcode IMAGE [--json]",
    .help = "list the CPU micro-code updates of the area and the CPU micro code member",
    .operands = 1,
    .reads_image = true,
    .flags = kListFlags,
    .run = modern_microcode,
};

// The two operands are the image and the first file; more_operands admits further files, which the
// handler's loop takes in order.
const ModernCommand kMicrocodeAddCommand{
    .name = "--microcode-add",
    .usage = "--microcode-add IMAGE FILE... [--select SIG[,PF]] [--to area|member] [--downgrade]",
    .help =
        "add micro-code updates; a higher revision replaces the one present (--dry-run: "
        "show the change only)",
    .operands = 2,
    .more_operands = true,
    .reads_image = true,
    .modifies_image = true,
    .flags = kAddFlags,
    .run = modern_microcode_add,
};

// The handler reads operands[1] without checking the count, so it relies on the two operands asked
// for here.
const ModernCommand kMicrocodeRemoveCommand{
    .name = "--microcode-remove",
    .usage = "--microcode-remove IMAGE SIG[,PF]",
    .help = "remove the micro-code updates for a processor signature (--dry-run: show only)",
    .operands = 2,
    .reads_image = true,
    .modifies_image = true,
    .flags = kRemoveFlags,
    .run = modern_microcode_remove,
};

// modifies_image is left unset because the handler writes only to the folder and sets no new
// image.
const ModernCommand kMicrocodeExtractCommand{
    .name = "--microcode-extract",
    .usage = "--microcode-extract IMAGE DIR [--select SIG[,PF]]",
    .help = "write every (or the selected) micro-code update to DIR, one s*_m*_r*.fw file each",
    .operands = 2,
    .reads_image = true,
    .flags = kExtractFlags,
    .run = modern_microcode_extract,
};

}  // namespace tolvan::cli
