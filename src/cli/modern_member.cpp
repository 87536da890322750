// --extract IMAGE MEMBER [-o FILE] and --release IMAGE MEMBER: one member, named by the
// listing's index, its kind and slot ("pci:B", "vga2", "logo") or its stored name, decoded
// back into a file or taken out of the chain, without a menu or a prompt. Both run the DOS
// operations ("/pci extract", "/pci release") on the member named: the same file, the same
// bytes. A name that fits several members is an error that lists them.
#include <string>

#include "cli/modern_commands.h"
#include "cli/single_edit.h"
#include "common/notation.h"
#include "components/extract_name.h"
#include "components/release_extract.h"
#include "image/component_types.h"
#include "inspect/image_report.h"
#include "inspect/member_choice.h"
#include "platform/files.h"
#include "platform/standard_streams.h"
#include "platform/system_error.h"

namespace tolvan::cli {
namespace {

constexpr FlagSpec kOutputFlag[] = {{"--output", true, "-o"}};

// The member the command line names, or nothing (said why).
const inspect::MemberFacts* named_member(const ModernRun& run, const inspect::ImageReport& report) {
  const Result<const inspect::MemberFacts*> chosen =
      inspect::choose_member(report, run.operands[1]);
  if (!chosen) {
    run.message("%s: %s", run.image_path.c_str(), chosen.error().message.c_str());
    return nullptr;
  }
  return *chosen;
}

// The command a DOS command line would give for the member's type: its option code decides
// the messages, the ISA offset word and whether a logo comes out as a BMP.
components::Command command_for(const inspect::MemberFacts& m) {
  components::Command cmd;
  cmd.code = m.type_code;
  cmd.option = m.option;
  cmd.segment = m.load_segment;
  if (m.load_segment >= image::kGroupBaseSegment &&
      m.load_segment < image::kGroupBaseSegment + image::kGroupCount) {
    cmd.group_number = static_cast<std::int16_t>(m.load_segment - image::kGroupBaseSegment);
  }
  return cmd;
}

std::string member_words(const inspect::MemberFacts& m) {
  return "member " + std::to_string(m.index) + " (" + m.item_name + " \"" + m.stored_name_text +
         "\")";
}

}  // namespace

int modern_release(ModernRun& run) {
  run.output_path = run.flag_value("--output");
  if (run.output_path && run.output_path->empty()) {
    run.message("--output needs a file name");
    return kExitUsage;
  }
  if (!layout_reads(run)) return kExitFailed;
  const inspect::ImageReport& report = run.facts();
  const inspect::MemberFacts* m = named_member(run, report);
  if (!m) return kExitFailed;
  if (m->index == 0) {
    run.message("the System BIOS member is no component of the chain; it cannot be released");
    return kExitFailed;
  }
  run.step("releasing %s at %s", member_words(*m).c_str(), offset_text(m->offset).c_str());
  const components::Command cmd = command_for(*m);
  const EditResult result = run_operations(run, [&](components::RunContext& ctx) {
    return components::release_chosen(ctx, cmd, m->offset) == components::Outcome::next;
  });
  tell(run, result);
  if (!result.ok) {
    run.message("%s is unchanged", run.image_path.c_str());
    return kExitFailed;
  }
  tell_changes(run, run.image, result.image);
  run.new_image = result.image;
  return kExitOk;
}

int modern_extract(ModernRun& run) {
  if (!layout_reads(run)) return kExitFailed;
  const inspect::ImageReport& report = run.facts();
  const inspect::MemberFacts* m = named_member(run, report);
  if (!m) return kExitFailed;

  // The file: the one named, else the stored name's last part in the current directory,
  // as the DOS prompt offers it; a name the user did not type replaces no file.
  std::optional<std::string> target = run.flag_value("--output");
  const bool typed = target.has_value();
  if (!target) {
    target = components::default_extract_name(m->stored_name);
    if (!target) {
      run.message("the stored name \"%s\" is not a usable file name; name the file with -o FILE",
                  m->stored_name_text.c_str());
      return kExitUsage;
    }
  }
  const bool to_stream = *target == platform::kStandardStream;
  if (!components::usable_file_name(*target)) {
    run.message("-o needs a file name");
    return kExitUsage;
  }
  if (!to_stream && platform::same_file(*target, run.image_path)) {
    run.message("%s is the image; extract to another name", target->c_str());
    return kExitUsage;
  }
  // A dry run refuses it too: its status is the real run's.
  if (!typed && platform::file_status(*target).kind != platform::FileKind::missing) {
    run.message("%s exists; name it with -o %s to replace it, or give another name",
                target->c_str(), target->c_str());
    return kExitFailed;
  }

  const std::string shown = to_stream ? std::string("standard output") : *target;
  run.step("extracting %s", member_words(*m).c_str());
  const components::Command cmd = command_for(*m);
  std::optional<Bytes> extracted;
  // The extract's file goes into the private work folder; its bytes are taken from memory.
  const EditResult result = run_operations(run, [&](components::RunContext& ctx) {
    const bool ok =
        components::extract_chosen(ctx, cmd, m->offset, shown, ctx.work_file("extracted")) ==
        components::Outcome::next;
    extracted = std::move(ctx.extracted);
    return ok;
  });
  tell(run, result);
  // An extract that failed after it decoded (a CRC that does not match) keeps the file, as
  // the DOS extract does; the command still fails.
  int status = result.ok ? kExitOk : kExitFailed;
  if (!extracted) {
    run.message("nothing extracted");
    return kExitFailed;
  }
  if (run.dry_run) {
    run.extracts.push_back(shown);
    return status;
  }
  if (to_stream) {
    if (const int written = write_to_standard_output(run, *extracted, "extracted data");
        written != kExitOk) {
      return written;
    }
  } else if (!platform::write_file(*target, *extracted)) {
    const platform::SystemError reason = platform::last_system_error();
    run.message("cannot write %s: %s; nothing was extracted there", target->c_str(),
                reason.text.c_str());
    return kExitFile;
  }
  if (status == kExitOk) {
    run.note("extracted %s to %s: %s", member_words(*m).c_str(), shown.c_str(),
             bytes_text(extracted->size()).c_str());
  }
  return status;
}

const ModernCommand kExtractCommand{
    .name = "--extract",
    .usage = "--extract IMAGE MEMBER [-o FILE]",
    .help = "decode one member into FILE (\"-\": standard output); a logo comes out as a BMP",
    .operands = 2,
    .reads_image = true,
    .dry_run = true,
    .flags = kOutputFlag,
    .run = modern_extract,
};

const ModernCommand kReleaseCommand{
    .name = "--release",
    .usage = "--release IMAGE MEMBER [-o OUT]",
    .help = "take one member out of the chain; MEMBER: index, pci:B, vga2, logo, stored name",
    .operands = 2,
    .reads_image = true,
    .modifies_image = true,
    .dry_run = true,
    .flags = kOutputFlag,
    .run = modern_release,
};

}  // namespace tolvan::cli
