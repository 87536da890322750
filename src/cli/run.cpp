#include "cli/run.h"

#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/command_loop.h"
#include "cli/lock_wait.h"
#include "cli/modern_commands.h"
#include "cli/write_back.h"
#include "common/fatal.h"
#include "components/failure_note.h"
#include "components/work_files.h"
#include "image/image_layout.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/input.h"
#include "platform/run_lock.h"
#include "platform/system_error.h"
#include "platform/temporary_files.h"

namespace tolvan::cli {
namespace {

constexpr const char* kWorkFolder = ".";

std::string folder_of(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? kWorkFolder : folder;
}

// An image that is itself one of the fixed work files of the current directory would be
// overwritten by the tool's own work.
bool is_work_file(const std::string& image_name) {
  for (const char* name : components::kWorkFiles) {
    if (platform::same_file(image_name, name)) return true;
  }
  return false;
}

// Says why the image cannot be read; true when it was. `reason`: the system's, taken right
// after the read.
bool image_is_readable(const std::string& name, const platform::FileContents& file,
                       const platform::SystemError& reason, platform::Console& console) {
  switch (file.status) {
    case platform::ReadStatus::ok:
      return true;
    case platform::ReadStatus::not_found:
    case platform::ReadStatus::failed:
      console.print("%s file not found", name.c_str());
      // The DOS text is right for a missing file; for one that is there but cannot be read
      // it gives no cause.
      if (file.status == platform::ReadStatus::failed || !reason.missing) {
        components::note_failure(console, "cannot read " + name, reason,
                                 "nothing was done; make it readable (the file and the folders "
                                 "on its path), then run the command again");
      }
      return false;
    case platform::ReadStatus::directory:
      console.print_highlighted("%s: is a directory, not an image file", name.c_str());
      return false;
    case platform::ReadStatus::not_regular:
    case platform::ReadStatus::link:
      console.print_highlighted("%s: not a regular file", name.c_str());
      return false;
    case platform::ReadStatus::locked:
      return false;
    case platform::ReadStatus::too_large:
      console.print_highlighted("%s: %llu bytes, more than the %llu bytes an image may have",
                                name.c_str(), static_cast<unsigned long long>(file.size),
                                static_cast<unsigned long long>(platform::kMaxImageSize));
      return false;
  }
  return false;
}

// `error_report` is set once the command line is read: whether "/err" was given.
int run_program(Arguments& args, const std::vector<std::string>& environment,
                platform::Console& console, const DryRun* dry_run, bool& error_report) {
  const CommandLine line = read_command_line(args, environment, console);
  const Settings& settings = line.settings;
  error_report = settings.error_report;
  // The usage text for an unknown switch (or no command, or one without its file) or no
  // image name: the run did nothing of what it was asked, a failure for "/err".
  if (line.status != CommandLineStatus::run) {
    const bool failed = line.status == CommandLineStatus::no_image_name || line.no_command;
    return failed && settings.error_report ? 1 : 0;
  }

  if ((!dry_run || !dry_run->image) && is_work_file(settings.image_name)) {
    console.print_highlighted("%s is a work file of this tool; copy the image to another name.",
                              settings.image_name.c_str());
    return 1;
  }
  const std::optional<unsigned> wait_seconds = lock_wait_seconds(environment);
  if (!wait_seconds) {
    console.message("%s", lock_wait_problem(environment).c_str());
    return 1;
  }
  // The image and the work folder are locked for the whole run, in this order, so that two
  // runs on one image or in one folder never interleave.
  bool waited = false;
  long holder = 0;
  const auto waiting = [&](const std::string& where) {
    platform::LockWait wait;
    wait.seconds = *wait_seconds;
    wait.on_wait = [&, where](long pid) {
      holder = pid;
      if (!waited) console.print_error("%s\n", waiting_notice(where, pid).c_str());
      waited = true;
    };
    return wait;
  };
  platform::FileContents file;
  if (dry_run && dry_run->image) {
    file.status = platform::ReadStatus::ok;
    file.bytes = *dry_run->image;
  } else {
    file = platform::lock_and_read_image(settings.image_name, platform::kMaxImageSize,
                                         waiting("on " + settings.image_name));
  }
  if (file.status == platform::ReadStatus::locked) {
    console.message("%s", wait_ended_message(settings.image_name, holder, *wait_seconds).c_str());
    return 1;
  }
  const platform::SystemError read_error = platform::last_system_error();
  if (!image_is_readable(settings.image_name, file, read_error, console)) {
    const bool missing = file.status == platform::ReadStatus::not_found ||
                         file.status == platform::ReadStatus::failed;
    return missing && !settings.error_report ? 0 : 1;
  }
  // A dry run keeps its work files in its private folder and changes nothing outside it.
  const std::string work_folder = dry_run ? dry_run->work_folder : kWorkFolder;
  if (platform::lock_work_folder(work_folder, waiting("in this folder")) ==
      platform::FolderLock::timed_out) {
    console.message("%s", wait_ended_message("this folder", holder, *wait_seconds).c_str());
    return 1;
  }
  // Temporary files left by a run that was killed outright.
  platform::remove_stale_temporaries(work_folder);
  if (!dry_run) platform::remove_stale_temporaries(folder_of(settings.image_name));
  // An in-place write of the image that was cut short: the image may be torn, and nothing is
  // written back while its backup is there (the write-back refuses).
  for (const std::string& warning : interrupted_write_lines(
           settings.image_name, platform::interrupted_write_backups(settings.image_name))) {
    console.message("%s", warning.c_str());
  }

  Bytes* bytes = &file.bytes;
  const auto layout = image::read_image_layout(*bytes);
  if (!layout) {
    console.print_highlighted("%s: %s", settings.image_name.c_str(), layout.message().c_str());
    return 1;
  }

  components::RunContext ctx(console, platform::Input::standard(), settings.image_name, *bytes,
                             *layout);
  if (dry_run) {
    ctx.work_folder = dry_run->work_folder;
    ctx.dry_run = &dry_run->record;
  }
  return run_commands(ctx, args, settings, dry_run ? dry_run->gathered : nullptr);
}

}  // namespace

int run_dos(Arguments& args, const std::vector<std::string>& environment,
            platform::Console& console, const DryRun* dry_run) {
  int status = 1;
  bool error_report = false;
  try {
    status = run_program(args, environment, console, dry_run, error_report);
  } catch (const FatalError& error) {
    console.write(error.what());
    console.write("\n");
    status = 1;
  } catch (const std::bad_alloc&) {
    // A member that claims more than memory holds: the codec's own out-of-memory stop.
    console.write("Out of memory.\n");
    status = 1;
  }
  console.end_run();
  console.flush();
  // Output that did not reach standard output (a full disk under a redirection) is lost: say
  // so, and for "/err" the run has failed. (A dry run's caller says it for the whole run.)
  if (const auto failure = dry_run ? std::nullopt : console.output_failure()) {
    components::note_failure(console, "cannot write standard output", *failure,
                             "what this run printed is lost; send it where there is room");
    if (error_report) status = 1;
  }
  return status;
}

int run(int argc, char** argv, char** envp) {
  Arguments args(argv, argv + argc);
  std::vector<std::string> environment;
  for (char** e = envp; e != nullptr && *e != nullptr; ++e) environment.emplace_back(*e);
  platform::install_termination_cleanup();
  // The private folders of dry runs and repacks that were killed outright.
  platform::remove_stale_private_folders();
  // A first argument starting with "--" (or "-h") makes a modern run; all else is DOS.
  const int status = is_modern_command_line(args)
                         ? run_modern(args, environment)
                         : run_dos(args, environment, platform::Console::standard(), nullptr);
  platform::remove_temporary_files();
  return status;
}

}  // namespace tolvan::cli
