// --unpack IMAGE DIR and --repack IMAGE DIR [--output OUT]: every member of the chain into a
// folder with its manifest, and the chain rebuilt from it. The dispatcher reads the image
// and, for a repack, guards and writes the result (OUT "-": standard output).
#include <string>

#include "bundle/bundle_commands.h"
#include "cli/modern_commands.h"
#include "platform/console.h"
#include "platform/standard_streams.h"

namespace tolvan::cli {
namespace {

constexpr FlagSpec kOutputFlag[] = {{"--output", true, "-o"}};

// Where the operation's messages go: standard error; with -q kept, and shown only when the
// operation fails (they are its errors then).
class Messages {
 public:
  explicit Messages(const ModernRun& run)
      : run_(run),
        console_(run.verbosity == Verbosity::quiet ? platform::Console(&kept_)
                                                   : platform::Console(run.err, run.err, false)) {}
  platform::Console& console() { return console_; }
  void done(int status) {
    console_.flush();
    if (status != kExitOk) std::fputs(kept_.c_str(), run_.err);
  }

 private:
  const ModernRun& run_;
  std::string kept_;
  platform::Console console_;
};

}  // namespace

int modern_unpack(ModernRun& run) {
  Messages messages(run);
  const int status =
      bundle::unpack_to_folder(run.image, run.image_path, run.operands[1], messages.console());
  messages.done(status);
  return status;
}

int modern_repack(ModernRun& run) {
  run.output_path = run.flag_value("--output");
  if (run.output_path && run.output_path->empty()) {
    run.message("--output needs a file name");
    return kExitUsage;
  }
  // The adds' own messages ("Adding new.rom ...") go with the others to standard error.
  Messages messages(run);
  bundle::Repacked repacked = bundle::repack_from_folder(run.image, run.facts(), run.image_path,
                                                         run.operands[1], messages.console());
  messages.done(repacked.status);
  if (repacked.status != kExitOk) {
    run.message("%s is unchanged", run.output_path.value_or(run.image_path).c_str());
    return repacked.status;
  }
  if (repacked.image) {
    run.new_image = std::move(repacked.image);
  } else if (run.output_path) {
    run.new_image = run.image;  // OUT gets the image as it is
  } else if (run.image_path == platform::kStandardStream) {
    run.new_image = run.image;  // the image came from standard input: it goes on as it is
  } else {
    run.note("%s is unchanged", run.image_path.c_str());
  }
  return kExitOk;
}

const ModernCommand kUnpackCommand{
    .name = "--unpack",
    .usage = "--unpack IMAGE DIR",
    .help =
        "every member into DIR (new or empty): decoded, raw, logos as BMP, and "
        "manifest.json",
    .operands = 2,
    .reads_image = true,
    .run = modern_unpack,
};

const ModernCommand kRepackCommand{
    .name = "--repack",
    .usage = "--repack IMAGE DIR [--output OUT]",
    .help = "rebuild the chain from DIR's manifest; an unchanged DIR gives the same image",
    .operands = 2,
    .reads_image = true,
    .modifies_image = true,
    .flags = kOutputFlag,
    .run = modern_repack,
};

}  // namespace tolvan::cli
