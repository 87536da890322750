#pragma once
// The codec's two entry points as the rest of the tool sees them: bytes in, bytes out, with
// the work files "bios.rom" and "original.tmp" written beside them where the tool has always
// left them. No work file is read back to pass data on: a file read back by name could be
// swapped under it between the write and the read.

#include <array>
#include <optional>
#include <string>

#include "components/run_context.h"

namespace tolvan::components {

inline constexpr const char* kMemberFile = "bios.rom";
inline constexpr const char* kOriginalFile = "original.tmp";
inline constexpr const char* kExtractCopy = "FILE_BUF.BIN";
inline constexpr const char* kCompareCopy = "FILE_BUF.STV";
inline constexpr const char* kExeImage = "FILE_TEM.STV";
inline constexpr const char* kMicrocodeFile = "CPU_FILE.STV";
inline constexpr const char* kBitmapFile = "OrvinBmp.bmp";
inline constexpr const char* kMibFile = "OrvinMIB.doc";
inline constexpr const char* kStdBmpFile = "StdBMP.BMP";

// Every fixed name the tool writes in the current directory; an image under one of these
// names would be overwritten by the tool's own work.
inline constexpr std::array<const char*, 13> kWorkFiles = {
    kMemberFile,    kOriginalFile, kExtractCopy, kCompareCopy, kExeImage,
    kMicrocodeFile, kBitmapFile,   kMibFile,     kStdBmpFile,  "ORVINEPA.BIN",
    "CPUCODE.BIN",  "ACPITBL.BIN", "HPM.BIN"};

// Expands `member_file` (a member at offset 0) in memory and leaves its data in
// "original.tmp" in the work folder, as the decoder always has; the data is returned, and
// the file is never read back. An unknown method prints "Unknown method: %u\n" on standard
// error and leaves "original.tmp" empty. Fatal codec errors throw FatalError after writing
// what was decoded before them.
lzh::DecodeResult decode_member(RunContext& ctx, ByteView member_file);

enum class EncodeStatus {
  encoded,        // `member_file` holds the new member file
  input_missing,  // the input could not be opened ("Can't open %s" on standard error)
  refused         // refused with a message of its own (stored name too long, unreadable)
};

struct EncodedMember {
  EncodeStatus status = EncodeStatus::refused;
  Bytes member_file;  // the member and the end mark, as written to "bios.rom"
};

// Turns a component into a member with the load-address text and makes it, with the end
// mark, the member file "bios.rom" in the work folder; returns the member file it wrote
// (the file is never read back). Flags are lzh::ENCODE_SHOW / ENCODE_STORE. The input is
// `contents` when given (a file read already, or the bytes a conversion made), else the
// file `input_path` read once as a component file (read_component_file); the stored name
// defaults to `input_path`. When that file cannot be opened: "Can't open %s\n" on standard
// error and input_missing. An input that is no regular file or too large, and a stored
// name longer than the header can hold, are refused with a message, nothing written.
EncodedMember encode_member(RunContext& ctx, const std::string& input_path, unsigned flags,
                            const std::optional<std::string>& stored_name,
                            const Bytes* contents = nullptr);

}  // namespace tolvan::components
