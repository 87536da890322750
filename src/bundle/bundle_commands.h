#pragma once
// The folder side of unpack and repack: "--unpack IMAGE DIR" and
// "--repack IMAGE DIR [--output OUT]". Messages go to `messages`; the result is the exit
// status of the modern interface (0 done, 1 refused or failed, 3 a file could not be read
// or written).

#include <optional>
#include <string>

#include "platform/console.h"

namespace tolvan::bundle {

inline constexpr int kStatusDone = 0;
inline constexpr int kStatusFailed = 1;
inline constexpr int kStatusFileError = 3;

// Writes every member of the image's chain into DIR, which must not exist yet or be empty.
int unpack_command(const std::string& image_path, const std::string& folder,
                   platform::Console& messages);

// Rebuilds the chain from DIR's manifest (see repack.h), runs its new entries as add
// commands, finishes the checksums and writes the result atomically to OUT, or back to the
// image when no OUT is given and something changed.
int repack_command(const std::string& image_path, const std::string& folder,
                   const std::optional<std::string>& output, platform::Console& messages);

}  // namespace tolvan::bundle
