#include "cli/run.h"

#include <new>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/command_loop.h"
#include "cli/modern_commands.h"
#include "components/work_files.h"
#include "image/image_layout.h"
#include "lzh/fatal.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/input.h"

namespace tolvan::cli {
namespace {

// An image that is itself one of the fixed work files of the current directory would be
// overwritten by the tool's own work.
bool is_work_file(const std::string& image_name) {
  for (const char* name : components::kWorkFiles) {
    if (platform::same_file(image_name, name)) return true;
  }
  return false;
}

int run_program(Arguments& args, const std::vector<std::string>& environment,
                platform::Console& console) {
  const CommandLine line = read_command_line(args, environment, console);
  if (line.status != CommandLineStatus::run) return 0;
  const Settings& settings = line.settings;

  if (is_work_file(settings.image_name)) {
    console.print_highlighted("%s is a work file of this tool; copy the image to another name.",
                              settings.image_name.c_str());
    return 1;
  }
  std::optional<platform::Bytes> bytes;
  if (platform::can_open_for_update(settings.image_name)) {
    bytes = platform::read_file(settings.image_name);
  }
  if (!bytes) {
    console.print("%s file not found", settings.image_name.c_str());
    return settings.error_report ? 1 : 0;
  }
  const auto layout = image::read_image_layout(*bytes);
  if (const auto* error = std::get_if<image::LayoutError>(&layout)) {
    console.print_highlighted("%s: %s", settings.image_name.c_str(), error->reason.c_str());
    return 1;
  }

  components::RunContext ctx{console,
                             platform::Input::standard(),
                             settings.image_name,
                             settings.image_name,
                             *bytes,
                             std::get<image::ImageLayout>(layout),
                             {},
                             components::kMemberFile,
                             "7000:0",
                             {}};
  return run_commands(ctx, args, settings);
}

}  // namespace

int run(int argc, char** argv, char** envp) {
  Arguments args(argv, argv + argc);
  std::vector<std::string> environment;
  for (char** e = envp; e != nullptr && *e != nullptr; ++e) environment.emplace_back(*e);
  platform::Console& console = platform::Console::standard();
  int status = 1;
  try {
    // A first argument starting with "--" (or "-h") makes a modern run; all else is DOS.
    status =
        is_modern_command_line(args) ? run_modern(args) : run_program(args, environment, console);
  } catch (const lzh::FatalError& error) {
    console.write(error.what());
    console.write("\n");
    status = 1;
  } catch (const std::bad_alloc&) {
    // A member that claims more than memory holds: the codec's own out-of-memory stop.
    console.write("Out of memory.\n");
    status = 1;
  }
  console.flush();
  platform::remove_temporary_files();
  return status;
}

}  // namespace tolvan::cli
