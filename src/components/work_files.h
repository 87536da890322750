#pragma once
// The codec's two entry points as the rest of the tool sees them: through the member file
// and the file "original.tmp" in the current directory.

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

// Expands the member at the start of the member file (ctx.member_file_name) into
// "original.tmp". An unknown method prints "Unknown method: %u\n" on standard error and
// leaves "original.tmp" empty. Fatal codec errors throw FatalError after writing what
// was decoded before them.
lzh::DecodeResult decode_member(RunContext& ctx);
// The same for a member file already in memory (a component file read once).
lzh::DecodeResult decode_member(RunContext& ctx, ByteView member_file);

// Turns the file `input_path` into a member with the load-address text and makes it, with
// the end mark, the member file "bios.rom". Flags are lzh::ENCODE_SHOW / ENCODE_STORE. The
// stored name defaults to the input path. The input is `contents` when given (the file was
// read already), else the file read once as a component file (read_component_file). When
// the input cannot be opened: "Can't open %s\n" on standard error, `input_path` is emptied
// and false is returned. An input that is no regular file or too large, and a stored name
// longer than the header can hold, are refused with a message and false, nothing written.
bool encode_member(RunContext& ctx, std::string& input_path, unsigned flags,
                   const std::optional<std::string>& stored_name, const Bytes* contents = nullptr);

}  // namespace tolvan::components
