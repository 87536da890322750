// --dry-run IMAGE /cmd ...: the DOS commands run as they would, with their usual output, on
// a private work folder; nothing is written outside it (not the image, not a work file in
// the current directory, not an extract's file). Then the change report. The exit status is
// the one the real run would have had.
#include "cli/modern_commands.h"
#include "cli/run.h"
#include "components/work_files.h"
#include "inspect/change_report.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/standard_streams.h"
#include "platform/system_error.h"
#include "platform/temporary_files.h"

namespace tolvan::cli {

int modern_dry_run(ModernRun& run) {
  const auto folder = platform::create_private_folder("tolvan-dry-run-");
  if (!folder) {
    const platform::SystemError reason = platform::last_system_error();
    run.message(
        "cannot make a private folder for the dry run's work files: %s; set TMPDIR to "
        "a folder this user may write",
        reason.text.c_str());
    return kExitFile;
  }
  // The fixed work files a run may read before it writes them (the default sources kept
  // from an earlier run, such as "ACPITBL.BIN") start as the current directory holds them;
  // a link under such a name is not followed (the real run would refuse it): not copied.
  for (const char* name : components::kWorkFiles) {
    platform::FileContents file = platform::read_unlinked_file(name, platform::kMaxImageSize);
    if (file.status == platform::ReadStatus::ok) {
      platform::write_file(*folder + "/" + name, file.bytes);
    }
  }

  // The image is inspected once: for the write guard of the run and for the report.
  const GatheredFacts gathered{run.image, run.facts()};
  DryRun dry{*folder, {}, nullptr, &gathered};
  // An image from standard input ("-") was read by the dispatcher already.
  if (run.image_path == platform::kStandardStream) dry.image = &run.image;
  Arguments args{run.program, run.image_path};
  args.insert(args.end(), run.rest.begin(), run.rest.end());
  platform::Console& console = platform::Console::standard();
  const int status = run_dos(args, run.environment, console, &dry);

  if (console.cursor() != 0) console.write("\n");
  const Bytes& after = dry.record.image ? *dry.record.image : run.image;
  // The report is not screen output: it goes out as it is, without the 80-column wrap.
  console.flush();
  std::fputs(inspect::change_report(run.image, run.facts(), after, dry.record.extracts).c_str(),
             run.out);
  std::fflush(run.out);
  platform::remove_temporary_files();
  platform::remove_folder(*folder);
  return status;
}

const ModernCommand kDryRunCommand{
    .name = "--dry-run",
    .usage = "--dry-run IMAGE /cmd ...   or   --dry-run --add|--extract|--release ...",
    .help =
        "run DOS commands, or one of --add, --extract and --release, as they would run, "
        "then show what would change; writes nothing",
    .operands = 1,
    .takes_rest = true,
    .reads_image = true,
    .run = modern_dry_run,
};

}  // namespace tolvan::cli
