/*
 * Recognises the two bundle switches in the first argument, checks the operands by their count and
 * the "--output" word, and hands them to the bundle commands, whose return value is passed back as
 * the exit status.
 */
#include "cli/bundle_options.h"

#include <cstdio>

#include "bundle/bundle_commands.h"
#include "platform/console.h"

namespace tolvan::cli {

std::optional<int> run_bundle_command(const std::vector<std::string>& args) {
  if (args.size() < 2 || (args[1] != "--unpack" && args[1] != "--repack")) return std::nullopt;
  // Messages on standard error, without the DOS screen's highlighting.
  platform::Console messages(stderr, stderr, false);
  const bool unpack = args[1] == "--unpack";
  const bool plain = args.size() == 4;
  // Six arguments are the program, switch, IMAGE, DIR, "--output" and OUT; the count is tested
  // before args[4] is read.
  const bool with_output = !unpack && args.size() == 6 && args[4] == "--output";
  if (!plain && !with_output) {
    messages.write(unpack ? "usage: tolvan --unpack IMAGE DIR\n"
                          : "usage: tolvan --repack IMAGE DIR [--output OUT]\n");
    return 2;
  }
  if (unpack) return bundle::unpack_command(args[2], args[3], messages);
  return bundle::repack_command(
      args[2], args[3], with_output ? std::optional<std::string>(args[5]) : std::nullopt, messages);
}

}  // namespace tolvan::cli
