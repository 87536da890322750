#pragma once
// The folder side of unpack and repack, for "--unpack IMAGE DIR" and
// "--repack IMAGE DIR [--output OUT]". The image bytes come from the caller, which also
// guards and writes a repacked image. Messages go to `messages`; the results are exit
// statuses of the modern interface (0 done, 1 refused or failed, 3 a file could not be read
// or written).

#include <optional>
#include <string>

#include "common/bytes.h"
#include "common/exit_codes.h"
#include "inspect/image_report.h"
#include "platform/console.h"

namespace tolvan::bundle {

// Writes every member of the image's chain into the folder, which must not exist yet or be
// empty.
int unpack_to_folder(ByteView image, const std::string& image_name, const std::string& folder,
                     platform::Console& messages);

struct Repacked {
  int status = kExitFailed;
  // The rebuilt image with its checksums finished; nothing when the folder holds the
  // image's chain as it is (or on failure).
  std::optional<Bytes> image;
};

// Rebuilds the chain from the folder's manifest (repack.h) and runs its new entries as add
// commands (add_entries.h). `facts`: the image's facts (inspect_image), gathered once.
Repacked repack_from_folder(ByteView image, const inspect::ImageReport& facts,
                            const std::string& image_name, const std::string& folder,
                            platform::Console& messages);

}  // namespace tolvan::bundle
