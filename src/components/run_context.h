#pragma once
// What the component operations share during one run: the console, the image bytes and
// layout, the slot table, the two shared texts and the codec.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/image_layout.h"
#include "lzh/decoder.h"
#include "lzh/encoder.h"
#include "platform/console.h"
#include "platform/input.h"

namespace tolvan::components {

// How a command ends.
enum class Outcome { next, next_failed, end, end_failed };

inline bool is_failure(Outcome o) {
  return o == Outcome::next_failed || o == Outcome::end_failed;
}
inline bool ends_run(Outcome o) {
  return o == Outcome::end || o == Outcome::end_failed;
}

// Option-ROM slots 0x4080 .. 0x40B1 marked taken by the add walks; kept for the whole run.
struct SlotTable {
  std::array<bool, 50> taken{};
  bool is_taken(std::uint16_t segment) const {
    const unsigned i = segment - 0x4080U;
    return i < taken.size() && taken[i];
  }
  void mark(std::uint16_t segment) {
    const unsigned i = segment - 0x4080U;
    if (i < taken.size()) taken[i] = true;
  }
};

// The codec's tables, obtained once per run on first use and reused for every member (the
// decoder is the thread's own).
class Codec {
 public:
  lzh::Decoder& decoder() { return lzh::thread_decoder(); }
  lzh::Encoder& encoder() {
    if (!encoder_) encoder_ = std::make_unique<lzh::Encoder>();
    return *encoder_;
  }

 private:
  std::unique_ptr<lzh::Encoder> encoder_;
};

// The CPU micro code member that a walk captured for the micro-code table: its original
// size field (0: none was captured) and its decoded data, which "CPU_FILE.STV" holds too.
struct CapturedMicrocode {
  std::uint32_t size = 0;
  std::vector<std::uint8_t> data;
};

// What a dry run would have written: the image as its last write-back would have left it,
// and the files its extracts would have made.
struct DryRunRecord {
  std::optional<std::vector<std::uint8_t>> image;
  std::vector<std::string> extracts;
};

struct RunContext {
  // A run on `image` (read from the file `image_name`, whose layout is `layout`) with its
  // work files in the current directory; a dry run or a repack then names its own folder
  // (work_folder) and a dry run its record.
  RunContext(platform::Console& out, platform::Input& in, const std::string& name,
             std::vector<std::uint8_t>& bytes, const image::ImageLayout& image_layout)
      : console(out),
        input(in),
        image_name(name),
        image_path(name),
        image(bytes),
        layout(image_layout) {}

  platform::Console& console;
  platform::Input& input;
  std::string image_name;  // as typed, for messages
  std::string image_path;  // the file the image was read from, to keep extracts off it
  std::vector<std::uint8_t>& image;
  const image::ImageLayout& layout;
  SlotTable slots;
  std::string load_address_text = "7000:0";
  Codec codec;
  // The CPU micro code member captured by this command's walk (none: its size is 0).
  CapturedMicrocode captured_microcode;
  // The size of the member file the last encode wrote ("bios.rom"), for messages.
  std::uint64_t member_file_size = 0;
  // The folder that holds the work files ("bios.rom", "original.tmp", ...): empty for the
  // current directory; a dry run points it at a private folder.
  std::string work_folder = {};
  // Set for a dry run: the image is never written back and an extract's file is not
  // written; what a real run would have written is recorded there instead.
  DryRunRecord* dry_run = nullptr;
  // What the last extract wrote to its file (a logo's BMP, when it was converted), for a
  // caller that hands it on (the modern --extract); nothing when it wrote none.
  std::optional<std::vector<std::uint8_t>> extracted;
  // Set by the library on bytes in memory: the work files are not written at all. The
  // operations pass their bytes along in memory either way, so the image gets the same bytes.
  // Only the add walk's option-ROM comparison and micro-code capture honour it; the library
  // prepares its inputs itself and never runs an operation that needs another work file.
  bool no_work_files = false;
  // Where warnings go (a warning is no failure: the command goes on): when set, they are
  // collected here for the caller to print; else each goes to standard error as a line.
  std::vector<std::string>* warnings = nullptr;

  void warn(const std::string& text) {
    if (warnings) {
      warnings->push_back(text);
    } else {
      console.error(text + "\n");
    }
  }

  // The path of the work file `name` in the work folder.
  std::string work_file(const std::string& name) const {
    return work_folder.empty() ? name : work_folder + "/" + name;
  }
};

// One command as the driver hands it to an operation.
struct Command {
  std::uint8_t code = 0;                     // after the /ncr and /aha mapping
  std::uint16_t segment = 0xFFFF;            // target load segment; 0xFFFF for none
  std::string option;                        // the option argument as typed
  std::optional<std::string> operand;        // RomFile, or "release" / "extract"
  std::optional<std::string> next_argument;  // the argument after the operand
  std::int16_t group_number = 0;
  std::uint16_t isa_address = 0;  // set by the "/isa" preparation

  // What only the modern interface says of an add (a DOS command line has no way to):
  // the slot the add's slot search starts at (a VGA, PCI or ISA-with-address segment); the
  // component file's bytes, read already (from standard input: `operand` is then only the
  // name messages give it); the file stored as "/NoCompress" stores its file, whatever the
  // type; and the stored name, when it is not the component file's name.
  std::optional<std::uint16_t> slot;
  const std::vector<std::uint8_t>* contents = nullptr;
  bool store = false;
  std::optional<std::string> stored_name;
};

}  // namespace tolvan::components
