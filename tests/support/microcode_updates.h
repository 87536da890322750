#pragma once
// Micro-code updates for tests, in the processor's update format: the 48-byte header, a
// payload, the checksum word that makes the words sum to 0 and, when asked for, an extended
// signature table with correct entry checksums. Fields can be set to what a test breaks
// (loader revision 2, a total size that is no multiple of 1024, ...); the sum is still made
// to hold unless the test changes bytes afterwards.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/bytes.h"

namespace tolvan::testing {

struct UpdatePlan {
  std::uint32_t signature = 0x000006F6;
  std::uint32_t flags = 0x01;
  std::uint32_t revision = 0xD0;
  std::uint32_t date = 0x09302010;  // BCD MMDDYYYY
  std::uint32_t total_size = 2048;
  // The data size field; nothing: what the total size leaves after the header and table.
  std::optional<std::uint32_t> data_size = std::nullopt;
  // Write 0 in both size fields (the 2000/2048 default); total_size must be 2048.
  bool default_sizes = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> extended = {};  // (signature, flags)
  std::uint32_t header_version = 1;
  std::uint32_t loader_revision = 1;
};

// The update's total size bytes (fewer when the data size field claims more).
tolvan::Bytes make_update(const UpdatePlan& plan);

// The text form of updates: a comment line, then four 0x-words a line, comma-separated.
std::string update_text_form(tolvan::ByteView bytes);

// Bytes of several updates one after another.
tolvan::Bytes concatenated(const std::vector<tolvan::Bytes>& updates);

}  // namespace tolvan::testing
