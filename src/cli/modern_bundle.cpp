// --unpack IMAGE DIR and --repack IMAGE DIR [--output OUT]: every member of the chain into a
// folder with its manifest, and the chain rebuilt from it. The dispatcher reads the image
// and, for a repack, guards and writes the result.
#include "bundle/bundle_commands.h"
#include "cli/modern_commands.h"
#include "platform/console.h"

namespace tolvan::cli {
namespace {

constexpr FlagSpec kOutputFlag[] = {{"--output", true}};

}  // namespace

int modern_unpack(ModernRun& run) {
  platform::Console messages(run.err, run.err, false);
  return bundle::unpack_to_folder(run.image, run.image_path, run.operands[1], messages);
}

int modern_repack(ModernRun& run) {
  run.output_path = run.flag_value("--output");
  if (run.output_path && run.output_path->empty()) {
    run.message("--output needs a file name");
    return kExitUsage;
  }
  // The adds' own messages ("Adding new.rom ...") go with the others to standard error.
  platform::Console messages(run.err, run.err, false);
  bundle::Repacked repacked =
      bundle::repack_from_folder(run.image, run.image_path, run.operands[1], messages);
  messages.flush();
  if (repacked.status != kExitOk) {
    run.message("%s is unchanged", run.output_path.value_or(run.image_path).c_str());
    return repacked.status;
  }
  if (repacked.image) {
    run.new_image = std::move(repacked.image);
  } else if (run.output_path) {
    run.new_image = run.image;  // OUT gets the image as it is
  } else {
    run.message("%s is unchanged", run.image_path.c_str());
  }
  return kExitOk;
}

const ModernCommand kUnpackCommand{
    .name = "--unpack",
    .usage = "--unpack IMAGE DIR",
    .help = "every member into DIR (new or empty): decoded, raw, logos as BMP, and manifest.json",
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
