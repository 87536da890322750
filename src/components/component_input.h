#pragma once
// Steps that the component-file path and the default sources of input preparation share:
// reading a component file once, writing a work file, converting a bitmap into a logo (and
// "OrvinBmp.bmp"). What a step makes is passed on in memory; its work file is written for
// the record, never read back.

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
    refused   // not a regular file, a refused link, or too large; a highlighted message named it
  };
  Status status = Status::missing;
  Bytes bytes;
};

// Whether a symbolic link under the name is followed: for a name the user typed it is, for a
// name the tool takes by itself (a default source such as "SMI.BIN") it is refused.
enum class Links { follow, refuse };

// Reads a component file: a regular file of at most platform::kMaxComponentSize bytes,
// refused before a byte of it is read otherwise (a pipe, a device, a directory, a file too
// large, whose message gives its size and the limit, and with Links::refuse a link).
ComponentFile read_component_file(RunContext& ctx, const std::string& path,
                                  Links links = Links::follow);

// Writes the work file `name` in the run's work folder; on failure prints "Can't write %s"
// (highlighted) and returns false.
bool write_work_file(RunContext& ctx, const std::string& name, ByteView bytes);

// A BMP converted into a logo bitmap, which "OrvinBmp.bmp" holds too; or the end of the
// command (the outcome).
struct ConvertedBitmap {
  std::optional<Outcome> stop;
  Bytes logo;
};

// Converts a BMP into a logo bitmap and writes it to "OrvinBmp.bmp". A refused colour depth
// prints the colour message, a malformed BMP the converter's reason (highlighted), a file
// that cannot be written "Can't write OrvinBmp.bmp"; each ends the run with the failure
// recorded (`stop`).
ConvertedBitmap convert_bitmap(RunContext& ctx, ByteView bmp, formats::LogoMode mode,
                               std::uint8_t flags);

}  // namespace tolvan::components
