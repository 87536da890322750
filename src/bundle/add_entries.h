#pragma once
// The new entries of a manifest ({"add": {"option", "file", ...}}): each one is an add
// command, run exactly as the DOS interface runs "IMAGE /option file [address]" (input
// kinds, conversions, option-ROM checks and slots, replacement of the member of the same
// type, the fit test), on the repacked image in memory. Each entry's file is read from the
// folder and handed to the input preparation in memory; the adds' work files are made in a
// private folder (the run's work folder, as in a dry run), never in the current directory.
// Their messages go to `messages`.

#include <string>

#include "bundle/manifest.h"
#include "bundle/repack.h"
#include "common/bytes.h"
#include "common/exit_codes.h"
#include "components/run_context.h"
#include "platform/console.h"

namespace tolvan::bundle {

// How the adds ended, their messages already said: kExitOk, kExitFile when a file of the
// folder (or the private work folder) could not be had, else kExitFailed.
struct AddOutcome {
  ExitCode status = kExitOk;
  std::size_t added = 0;
};

// Adds the manifest's new entries, in manifest order, to the end of the chain in `image`;
// `read` gives an entry's file from the folder (named `folder` in messages), one at a time,
// just before its add. On failure `image` may hold some of the adds: the caller drops it.
AddOutcome add_entries(const std::string& image_name, const std::string& folder,
                       const Manifest& manifest, const FolderReader& read, Bytes& image,
                       components::Codec& codec, platform::Console& messages);

}  // namespace tolvan::bundle
