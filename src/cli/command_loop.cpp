#include "cli/command_loop.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/dos_commands.h"
#include "cli/write_back.h"
#include "components/failure_note.h"
#include "components/load_target.h"
#include "components/work_files.h"
#include "image/component_types.h"
#include "image/image_checksums.h"
#include "image/option_codes.h"
#include "inspect/check.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/system_error.h"

namespace tolvan::cli {
namespace {

using components::Command;
using components::Outcome;

// Failed commands, one bit per option code 1..54, kept only with "/err"; and for a code
// whose report line names no type ("/btvga"), the command as typed.
class FailureMask {
 public:
  explicit FailureMask(bool enabled) : enabled_(enabled) {}
  void record_failure(const Command& cmd) {
    const std::uint8_t code = cmd.code;
    if (!enabled_ || code < 1 || code > 54) return;
    bits_ |= std::uint64_t{1} << (code - 1);
    std::string& typed = nameless_[code];
    if (image::short_name_of(code).empty() && typed.empty()) {
      typed = cmd.option + (cmd.operand ? " " + *cmd.operand : std::string());
    }
  }
  bool empty() const { return bits_ == 0; }
  bool has(std::uint8_t code) const { return (bits_ >> (code - 1)) & 1U; }
  const std::string& typed(std::uint8_t code) { return nameless_[code]; }

 private:
  bool enabled_;
  std::uint64_t bits_ = 0;
  std::map<std::uint8_t, std::string> nameless_;
};

// What select_load_address leaves for the command: carry it out, or stop the loop (an
// argument that is no command, such as "/err"), or stop it because the command cannot be
// carried out (a failure of its option code).
enum class Selection { carry_out, stop, stop_failed };

// Sets the command's load segment and the load-address text.
Selection select_load_address(components::RunContext& ctx, Command& cmd, const Arguments& args,
                              std::size_t& index, const Settings& settings) {
  const std::uint8_t code = cmd.code;
  if (code == 0 || code == 6 || code > 54) return Selection::stop;
  if (code == kCodeDisplay) {
    cmd.segment = image::kNoSegment;
    return Selection::carry_out;
  }
  if (code == kCodeBtvga) {
    cmd.segment = image::kNoSegment;
    if (ctx.layout.large_layout) return Selection::carry_out;
    components::note_failure(ctx.console, "/btvga did nothing",
                             ctx.image_name +
                                 " has no boot-block VGA area (its layout is not the "
                                 "large one)",
                             "the run ends here and nothing was written");
    return Selection::stop_failed;
  }
  cmd.code = components::add_code(code);
  if (code == kCodeOther && index + 1 >= args.size()) {
    ctx.console.print("Input parameter %s error. (no load address)", args[index].c_str());
    return Selection::stop_failed;
  }
  const std::string_view address = code == kCodeOther ? args[index + 1] : std::string_view();
  const auto target = components::load_target(cmd.code, address, settings.group_number);
  if (!target) {
    const std::string& operand =
        code == kCodeOther ? args[index + 1] : settings.first_group_argument;
    ctx.console.print("Input parameter %s error.", operand.c_str());
    return Selection::stop_failed;
  }
  ctx.load_address_text = target->text;
  cmd.segment = target->segment;
  if (code == kCodeGroup) cmd.group_number = settings.group_number;
  if (code == kCodeOther) ++index;
  return Selection::carry_out;
}

void print_failure_report(components::RunContext& ctx, FailureMask& mask) {
  ctx.console.write("\n");
  for (std::uint8_t code = 1; code <= 54; ++code) {
    if (!mask.has(code)) continue;
    const std::string_view name = image::short_name_of(code);
    ctx.console.print_highlighted("!!! Combine %s have some error.", std::string(name).c_str());
    // The line names no type: say which command it is.
    if (name.empty()) {
      components::note_failure(ctx.console, "\"!!! Combine  have some error.\"",
                               "the failure of " + platform::printable(mask.typed(code)),
                               "the messages before the report say what went wrong");
    }
  }
}

// The first change of a run to an image that has faults already (they never block it).
void warn_of_faults(components::RunContext& ctx, std::size_t faults) {
  if (faults == 0) return;
  ctx.warn(platform::format("%s already had %zu fault%s; see tolvan --check %s",
                            ctx.image_name.c_str(), faults, faults == 1 ? "" : "s",
                            ctx.image_name.c_str()));
}

// A write the guard refused: what is wrong, and that the image was kept.
void report_refused(components::RunContext& ctx, const std::vector<inspect::Fault>& faults) {
  const std::vector<std::string> lines = refusal_lines(ctx.image_path, faults);
  ctx.console.print_highlighted("%s", lines.front().c_str());
  for (std::size_t i = 1; i < lines.size(); ++i) ctx.console.print("%s\n", lines[i].c_str());
}

// The write guard of the image's first write-back: the image as read, checked once.
ImageWriteBack first_writer(const components::RunContext& ctx, ByteView read,
                            const GatheredFacts* gathered) {
  const bool same = gathered && std::equal(read.begin(), read.end(), gathered->image.begin(),
                                           gathered->image.end());
  if (!same) return ImageWriteBack(ctx.image_path, read, ImageWriteBack::Target::locked_image);
  return ImageWriteBack(ctx.image_path, inspect::checked(gathered->facts, read),
                        ImageWriteBack::Target::locked_image);
}

}  // namespace

int run_commands(components::RunContext& ctx, const Arguments& args, const Settings& settings,
                 const GatheredFacts* gathered) {
  FailureMask mask(settings.error_report);
  std::optional<ImageWriteBack> writer;  // made at the first write: it checks the image then
  std::size_t index = settings.first_command_index;
  while (index < args.size()) {
    Command cmd;
    ctx.captured_microcode = {};
    cmd.option = args[index];
    cmd.code = image::option_code_of(args[index]);
    const Selection selection = select_load_address(ctx, cmd, args, index, settings);
    if (selection == Selection::stop_failed) {
      if (has_operand(args, index)) cmd.operand = args[index + 1];  // for the report
      mask.record_failure(cmd);
    }
    if (selection != Selection::carry_out) break;

    const bool operand = has_operand(args, index);
    if (operand) cmd.operand = args[index + 1];
    if (index + 2 < args.size()) cmd.next_argument = args[index + 2];

    // A failed command leaves the image as it was before it; a changed image is finished
    // (checksums) and written back before the next command. Only a command that can change
    // the image needs the copy to go back to.
    const DosCommand& row = dos_command_of(cmd);
    std::optional<std::vector<std::uint8_t>> before;
    if (row.changes_image) before = ctx.image;
    const Outcome outcome = row.run(ctx, cmd);
    if (components::is_failure(outcome)) {
      mask.record_failure(cmd);
      if (before) ctx.image = *before;
    }
    if (before && ctx.image != *before) {
      image::finish_image(ctx.image, ctx.layout);
      // The guard: a fault the image on disk does not have stops the write. An image that
      // has faults already is worked on, and says so once.
      if (!writer) {
        writer.emplace(first_writer(ctx, *before, gathered));
        warn_of_faults(ctx, writer->faults_before().size());
      }
      const ImageWriteBack::Result written = writer->write_back(ctx.image, ctx.dry_run == nullptr);
      if (written == ImageWriteBack::Result::written && ctx.dry_run) ctx.dry_run->image = ctx.image;
      if (written == ImageWriteBack::Result::cannot_write) {
        const platform::SystemError reason = platform::last_system_error();
        ctx.console.print_highlighted("Can't write %s", ctx.image_path.c_str());
        components::note_failure(ctx.console, "cannot write " + ctx.image_path, reason,
                                 "it holds what it held before this command; free space or make "
                                 "it writable, then run the command again");
        return 1;
      }
      if (written == ImageWriteBack::Result::name_changed ||
          written == ImageWriteBack::Result::held_back) {
        ctx.console.print_highlighted("Can't write %s", ctx.image_path.c_str());
        ctx.console.message("%s", unwritten_reason(*writer, written).c_str());
        return 1;
      }
      if (written == ImageWriteBack::Result::refused) {
        report_refused(ctx, writer->refused_for());
        ctx.image = *before;
        mask.record_failure(cmd);
        if (!mask.empty()) print_failure_report(ctx, mask);
        return 1;
      }
    }
    if (components::ends_run(outcome)) break;

    index = next_command_index(index, operand, cmd.code, cmd.isa_address);
  }

  if (!mask.empty()) {
    print_failure_report(ctx, mask);
    return 1;
  }
  return 0;
}

}  // namespace tolvan::cli
