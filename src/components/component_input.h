#pragma once
// Steps that the component-file path and the default sources of input preparation share:
// writing a work file, converting a bitmap into "OrvinBmp.bmp", and encoding a prepared file
// into the member file and reading that member back as the add's member source.

#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "components/run_context.h"
#include "formats/logo_bitmap.h"

namespace tolvan::components {

// A component file, read whole and once.
struct ComponentFile {
  enum class Status {
    ok,       // `bytes` holds the file
    missing,  // missing or unreadable; no message (the command says what it says then)
    refused   // not a regular file, or too large; a highlighted message named it
  };
  Status status = Status::missing;
  Bytes bytes;
};

// Reads a component file: a regular file of at most platform::kMaxComponentSize bytes,
// refused before a byte of it is read otherwise (a pipe, a device, a directory, a file too
// large, whose message gives its size and the limit).
ComponentFile read_component_file(RunContext& ctx, const std::string& path);

// Writes the work file `name` in the run's work folder; on failure prints "Can't write %s"
// (highlighted) and returns false.
bool write_work_file(RunContext& ctx, const std::string& name, ByteView bytes);

// Converts a BMP into a logo bitmap in "OrvinBmp.bmp". A refused colour depth prints the
// colour message, a malformed BMP the converter's reason (highlighted); both end the run
// with the failure recorded (the returned outcome). Nothing when the file was written.
std::optional<Outcome> convert_bitmap(RunContext& ctx, ByteView bmp, formats::LogoMode mode,
                                      std::uint8_t flags);

enum class EncodeStatus {
  encoded,        // `member_file` holds the new member file
  input_missing,  // encode_member could not open its input ("Can't open %s" on stderr)
  refused         // refused with a message of its own (stored name too long, unreadable)
};

struct EncodedMember {
  EncodeStatus status = EncodeStatus::refused;
  Bytes member_file;
};

// encode_member on `input_path` (or on `contents`, the file already read), then the member
// file it wrote.
EncodedMember encode_component(RunContext& ctx, const std::string& input_path, unsigned flags,
                               const std::optional<std::string>& stored_name,
                               const Bytes* contents = nullptr);

}  // namespace tolvan::components
