// The micro-code table of "/D": the slots of the image's micro-code area, then those of the
// CPU micro code component that the listing walk captured (and left in "CPU_FILE.STV").
#include "components/microcode.h"

#include <algorithm>

#include "common/fatal.h"
#include "components/failure_note.h"
#include "components/work_files.h"
#include "image/chain.h"
#include "image/microcode_slot.h"
#include "platform/files.h"
#include "platform/system_error.h"

namespace tolvan::components {
namespace {

constexpr std::size_t kMicrocodeAreaSize = 0x10000;  // 32 slots
constexpr std::uint8_t kUnusedSlot = 0xFF;
constexpr const char* kMicrocodeAdvice =
    "clear the name (or free space, or make the folder writable) to see them";

// Prints the slots of `slots` from its start, while a whole slot remains and, for the
// micro-code area, the slot is in use (the first slot starting with 0xFF ends them).
int print_slots(platform::Console& console, ByteView slots, bool stop_at_unused, int column) {
  for (std::size_t at = 0; slots.size() - at >= image::kMicrocodeSlotSize;
       at += image::kMicrocodeSlotSize) {
    const ByteView slot = slots.subspan(at, image::kMicrocodeSlotSize);
    if (stop_at_unused && slot[0] == kUnusedSlot) break;
    column = image::print_microcode_slot(console, slot, column);
  }
  return column;
}

// Prints the heading of the layout that the area's first slot has; returns the first column.
int print_heading(platform::Console& console, ByteView area) {
  if (image::is_bridge_record(slice(area, 0, image::kMicrocodeSlotSize))) {
    console.write(
        "    Bridge ID                          |     Bridge ID                         \n");
    console.write(
        " North    South      Update ID  CPUID  |  North    South      Update ID  CPUID \n");
    // 80 characters: the console wraps to the next line.
    console.write(
        "---------------------------------------+----------------------------------------");
    return image::kBridgeFirstColumn;
  }
  console.write(
      "Update ID  CPUID  |  Update ID  CPUID  |  Update ID  CPUID  |  Update ID  CPUID\n");
  console.write("------------------+--------------------+--------------------+-------------------");
  return image::kUpdateFirstColumn;
}

}  // namespace

void microcode_capture(RunContext& ctx, std::uint32_t member_offset) {
  const image::ChainEntry member = image::chain_entry_at(ctx.image, member_offset);
  ctx.captured_microcode = {};
  if (!member.is_member()) return;

  // The member is copied whole, however large: the table then reads all of its slots. The
  // copy goes into "FILE_BUF.BIN" and its data into "original.tmp", which then becomes
  // "CPU_FILE.STV", as they always have; the table takes the data decoded in memory.
  const ByteView span = slice(ctx.image, member.offset, member.span);
  if (ctx.no_work_files) {
    // Only the add walk captures without work files: the member is decoded as it would be
    // (a fatal codec error stops the add the same way); no table is printed from it.
    decode_member(ctx, span);
    return;
  }
  const std::string extract_copy = ctx.work_file(kExtractCopy);
  const std::string microcode_file = ctx.work_file(kMicrocodeFile);
  if (!platform::write_file(extract_copy, span)) {
    const platform::SystemError reason = platform::last_system_error();
    ctx.console.print_highlighted("Can't create %s; the CPU micro code entries are not shown",
                                  kExtractCopy);
    note_failure(ctx.console, std::string("cannot write the work file ") + kExtractCopy, reason,
                 kMicrocodeAdvice);
    platform::remove_file(microcode_file);  // no entries of an earlier capture either
    return;
  }
  lzh::DecodeResult decoded;
  try {
    decoded = decode_member(ctx, span);
  } catch (const FatalError&) {
    platform::remove_file(extract_copy);
    throw;
  }
  platform::remove_file(extract_copy);
  // One write replaces a stale "CPU_FILE.STV" from an earlier run or an earlier member; the
  // data that "original.tmp" held is in "CPU_FILE.STV" now.
  if (!platform::write_file(microcode_file, decoded.data)) {
    const platform::SystemError reason = platform::last_system_error();
    ctx.console.print_highlighted("Can't write %s; the CPU micro code entries are not shown",
                                  kMicrocodeFile);
    note_failure(ctx.console, std::string("cannot write the work file ") + kMicrocodeFile, reason,
                 kMicrocodeAdvice);
    platform::remove_file(microcode_file);
    return;
  }
  platform::remove_file(ctx.work_file(kOriginalFile));
  ctx.captured_microcode.size = member.original_size();
  ctx.captured_microcode.data = std::move(decoded.data);
  // A component without data has no entries; the table deletes the file only after a
  // capture with a size, so no empty file is left behind.
  if (ctx.captured_microcode.size == 0) platform::remove_file(microcode_file);
}

void print_microcode_table(RunContext& ctx) {
  platform::Console& console = ctx.console;
  console.write("\n                          ** Micro Code Information **\n");

  // The area may lie partly or wholly past the image end: what lies inside is shown.
  const ByteView area = slice(ctx.image, ctx.layout.microcode_area, kMicrocodeAreaSize);
  int column = print_heading(console, area);
  column = print_slots(console, area, true, column);

  const CapturedMicrocode& captured = ctx.captured_microcode;
  if (captured.size == 0) return;
  const std::size_t size = std::min<std::size_t>(captured.data.size(), captured.size);
  print_slots(console, ByteView(captured.data).first(size), false, column);
  platform::remove_file(ctx.work_file(kMicrocodeFile));
}

}  // namespace tolvan::components
