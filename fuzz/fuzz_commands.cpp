// A whole command list over an in-memory image: listings, releases (through the slot menu
// too) and adds of small members, each carried out as the command loop does it (a failed
// command is undone, a changed image is finished and goes through the write guard,
// cli::ImageWriteBack, in its dry form). The image is finished once first, as a run before
// would have left it (unless that finish would change how its layout reads).
//
// On a sound image the guard must never refuse a command that succeeded (left_to_guard.h
// says which images are left to the guard; on them a refusal undoes the command and ends
// the run, as in the tool).
//
// Whatever the layout, a command that the guard lets through must leave an image whose
// layout reads as it did (the guard refuses the writes that would change it).
//
// Input: 16 command bytes, then the image input of synthetic_image.h. Each command is four
// bytes: operation (list, release, add), component choice, and two arguments (see run_one).
// Work files (the micro-code capture and the option-ROM comparison write some) go to a
// private folder made at start (in /dev/shm, else in TMPDIR or /tmp).

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "cli/write_back.h"
#include "common/fatal.h"
#include "components/add_component.h"
#include "components/listing.h"
#include "components/release_extract.h"
#include "components/run_context.h"
#include "image/chain.h"
#include "image/component_types.h"
#include "image/fit_rule.h"
#include "image/image_checksums.h"
#include "image/image_layout.h"
#include "image/layout_hazards.h"
#include "image/option_codes.h"
#include "inspect/check.h"
#include "left_to_guard.h"
#include "lzh/encoder.h"
#include "synthetic_image.h"

namespace {

using tolvan::Bytes;
namespace cli = tolvan::cli;
namespace components = tolvan::components;
namespace image = tolvan::image;
namespace inspect = tolvan::inspect;
namespace platform = tolvan::platform;

constexpr std::size_t kCommandBytes = 16;
constexpr std::size_t kBytesPerCommand = 4;

// The components a command may name: fixed types, the three slot families, the stored
// mode, groups and "/other".
constexpr std::uint8_t kCodes[] = {tolvan::kCodeLogo, tolvan::kCodeCpucode,    28 /* oem0 */,
                                   29 /* oem1 */,     tolvan::kCodeVga,        tolvan::kCodePci,
                                   tolvan::kCodeIsa,  tolvan::kCodeNoCompress, tolvan::kCodeGroup,
                                   tolvan::kCodeOther};

struct Step {
  enum class Op { list, release, add } op;
  components::Command command;
  std::uint8_t size_arg;  // add: data length
  std::uint8_t fill_arg;  // add: data pattern
};

Step step_of(const std::uint8_t* b) {
  Step s{static_cast<Step::Op>(b[0] % 3), {}, b[2], b[3]};
  components::Command& c = s.command;
  c.code = kCodes[b[1] % std::size(kCodes)];
  if (c.code == tolvan::kCodeGroup) {
    c.group_number = static_cast<std::int16_t>(b[2] % 28);
    c.segment = static_cast<std::uint16_t>(0x4029 + c.group_number);
  } else if (c.code == tolvan::kCodeOther) {
    c.segment = static_cast<std::uint16_t>(0x4000 + b[2]);
  } else if (c.code == tolvan::kCodeIsa) {
    c.isa_address = (b[3] & 1) ? static_cast<std::uint16_t>(0xC800 + b[2]) : 0;
    c.segment = c.isa_address != 0 ? 0x40A0 : 0x40A4;
  } else {
    c.segment = image::component_type(c.code)->load_segment;
  }
  return s;
}

std::string load_text(std::uint16_t segment) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X:0", segment);
  return text;
}

// The member file of an add, encoded once per request by an encoder of its own: a member
// then depends on its request alone, not on what the inputs before it left in a shared
// encoder's window, so that a finding replays alone as it happened in a run; and the same
// request (most adds repeat one) costs no second encoding. Bounded: a full cache starts over.
const Bytes& encoded_member(const Bytes& data, const tolvan::lzh::EncodeRequest& encode,
                            std::uint64_t key) {
  static std::map<std::uint64_t, Bytes> members;
  if (const auto it = members.find(key); it != members.end()) return it->second;
  if (members.size() >= 0x10000) members.clear();
  tolvan::lzh::Encoder encoder;
  tolvan::lzh::EncodeEvents events;
  return members[key] = encoder.encode_member(data, encode, events).member_file;
}

// The add of a small member: `size` bytes of a pattern (an option ROM for the three slot
// families), encoded as an add encodes it.
components::AddRequest add_request(const Step& s) {
  const components::Command& c = s.command;
  Bytes data(s.size_arg + 1u);
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<std::uint8_t>((i * s.fill_arg) >> 3);
  }
  const bool rom =
      c.code == tolvan::kCodeVga || c.code == tolvan::kCodePci || c.code == tolvan::kCodeIsa;
  if (rom && data.size() >= 3) {
    data[0] = 0x55;
    data[1] = 0xAA;
    data[2] = 1;
  }
  tolvan::lzh::EncodeRequest encode;
  encode.flags = c.code == tolvan::kCodeNoCompress
                     ? tolvan::lzh::ENCODE_SHOW | tolvan::lzh::ENCODE_STORE
                     : tolvan::lzh::ENCODE_SHOW;
  encode.stored_name = "f.bin";
  encode.load_address_text = load_text(c.segment);
  // The data, the mode and the load address make the member.
  const std::uint64_t key =
      std::uint64_t{s.size_arg} | std::uint64_t{s.fill_arg} << 8 | std::uint64_t{rom} << 16 |
      std::uint64_t{c.code == tolvan::kCodeNoCompress} << 17 | std::uint64_t{c.segment} << 18;
  components::AddRequest r;
  r.code = c.code;
  r.segment = c.segment;
  r.member_source = encoded_member(data, encode, key);
  r.store_mode = c.code == tolvan::kCodeNoCompress;
  r.isa_address = c.isa_address;
  if (rom) {
    r.rom_bytes = data;
    if (c.code != tolvan::kCodeIsa) r.pci_identity = tolvan::formats::pci_identity_of(data);
  }
  r.component_name = "f.bin";
  return r;
}

components::Outcome run_one(components::RunContext& ctx, const Step& s) {
  switch (s.op) {
    case Step::Op::list:
      return components::display_image(ctx);
    case Step::Op::release:
      return components::release_or_extract(ctx, s.command, true);
    case Step::Op::add:
      return components::add_component(ctx, add_request(s));
  }
  return components::Outcome::end;
}

// With TOLVAN_FUZZ_TRACE set (when replaying a finding), the commands and everything they
// print go to standard error.
struct Sinks {
  bool trace;
  std::FILE* out;
  components::Codec codec;  // one per fuzzing process, as one per run in the tool
};

Sinks& sinks() {
  static Sinks s = [] {
    const bool trace = std::getenv("TOLVAN_FUZZ_TRACE") != nullptr;
    return Sinks{trace, trace ? stderr : std::fopen("/dev/null", "w"), {}};
  }();
  return s;
}

// The chain as the walks see it, for the trace.
void trace_chain(const Bytes& bytes, const image::ImageLayout& l) {
  std::uint64_t p = l.chain_start;
  while (p < bytes.size()) {
    const image::ChainEntry e = image::chain_entry_at(bytes, static_cast<std::uint32_t>(p));
    if (!e.is_member()) {
      std::fprintf(stderr, "  %05X: chain ends (%d)\n", e.offset, static_cast<int>(e.kind));
      return;
    }
    std::fprintf(stderr, "  %05X: span %llX, %04X:%04X %s\n", e.offset,
                 static_cast<unsigned long long>(e.span), e.load_segment(), e.load_offset(),
                 e.stored_name().c_str());
    p = e.next();
  }
}

const char* op_name(Step::Op op) {
  switch (op) {
    case Step::Op::list:
      return "list";
    case Step::Op::release:
      return "release";
    case Step::Op::add:
      return "add";
  }
  return "?";
}

void trace_start(const Bytes& bytes, const image::ImageLayout& l) {
  std::fprintf(stderr,
               "layout: size %X, BBSS %X, area end %X, checksum page %X, IMD %s at %X, "
               "System BIOS %X, chain start %X\n",
               l.image_size, l.bbss.offset(), l.area_end, l.checksum_page,
               l.imd_check ? "check" : "no check", l.imd_area, l.system_bios, l.chain_start);
  const bool guarded = tolvan::fuzz::left_to_guard(bytes, l);
  std::fprintf(stderr, "%s\n", guarded ? "faults or layout left to the guard" : "sound image");
  for (const auto& f : inspect::check_image(bytes)) {
    std::fprintf(stderr, "fault: %s\n", f.line().c_str());
  }
  trace_chain(bytes, l);
}

// The private folder of the work files, removed when the fuzzer ends normally.
std::string& work_folder() {
  static std::string folder;
  return folder;
}

// Where the work folder is made: in memory (/dev/shm) where there is such a place, since
// some adds write and rename work files; else in TMPDIR or /tmp.
std::string work_folder_parent() {
  std::error_code ignored;
  if (std::filesystem::is_directory("/dev/shm", ignored) && ::access("/dev/shm", W_OK) == 0) {
    return "/dev/shm";
  }
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string folder = work_folder_parent() + "/tolvan-fuzz-commands-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) std::abort();
  work_folder() = folder;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(work_folder(), ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint8_t commands[kCommandBytes] = {0, 0, 0, 0, 1, 1, 0, 0, 2, 2, 40, 7, 0, 0, 0, 0};
  std::copy(data, data + std::min(size, kCommandBytes), commands);
  const std::uint8_t* image_input = data + std::min(size, kCommandBytes);
  // Reused from input to input: fresh image-sized buffers would cost more than the commands.
  // `start` is the image the run starts from, `accepted` the last one the guard let through
  // (`start` until a command changes the image): the image is copied when a command changes
  // it, not before every command.
  static Bytes bytes;
  static Bytes start;
  static Bytes later;
  tolvan::fuzz::image_from_input(image_input, size - std::min(size, kCommandBytes), bytes);
  const auto layout = image::read_image_layout(bytes);
  if (!layout) return 0;

  Sinks& sink = sinks();
  // Finished as a run before would have left it; where the finish itself would change how
  // the layout reads (the IMD area over the BBSS record, say), the guard refused that run's
  // write, and the image stays as it was built.
  start = bytes;
  image::finish_image(bytes, *layout);
  if (!image::layout_reads_the_same(start, bytes)) bytes = start;
  if (sink.trace) trace_start(bytes, *layout);
  platform::Console console(sink.out, sink.out, false);
  // Menu answers: the command bytes themselves, one per line.
  char answers[2 * kCommandBytes];
  for (std::size_t i = 0; i < kCommandBytes; ++i) {
    answers[2 * i] = static_cast<char>(commands[i]);
    answers[2 * i + 1] = '\n';
  }
  std::FILE* in = fmemopen(answers, sizeof answers, "r");
  platform::Input input(in);
  components::RunContext ctx(console, input, "fuzz.bin", bytes, *layout);
  ctx.work_folder = work_folder();
  ctx.codec = std::move(sink.codec);

  // The tool's own write guard, in its dry form: it checks each new image against the last
  // one it accepted, and writes nothing. It is made from the image the run starts from when
  // a command first changes the image (making it checks that image: most command lists
  // change nothing). Whether the image is one left to the guard is only asked when the
  // guard refuses (it takes one more check of the image).
  start = bytes;
  const Bytes* accepted = &start;
  std::optional<cli::ImageWriteBack> guard;
  for (std::size_t k = 0; k < kCommandBytes / kBytesPerCommand; ++k) {
    const Step s = step_of(commands + k * kBytesPerCommand);
    if (sink.trace) {
      std::fprintf(stderr, "\n== %s code %u segment %04X size %u\n", op_name(s.op), s.command.code,
                   s.command.segment, s.size_arg + 1u);
    }
    components::Outcome outcome = components::Outcome::end;
    try {
      ctx.captured_microcode = {};
      outcome = run_one(ctx, s);
    } catch (const tolvan::FatalError&) {
      break;  // the run ends there; earlier commands are already written
    }
    if (sink.trace) {
      std::fprintf(stderr, "\n== outcome %d\n", static_cast<int>(outcome));
      trace_chain(bytes, *layout);
    }
    const bool changed = bytes != *accepted;
    if (changed && components::is_failure(outcome)) {
      bytes = *accepted;
    } else if (changed) {
      image::finish_image(bytes, *layout);
      if (!guard) guard.emplace("fuzz.bin", start, cli::ImageWriteBack::Target::other_file);
      if (guard->write_back(bytes, false) == cli::ImageWriteBack::Result::refused) {
        if (!tolvan::fuzz::left_to_guard(start, *layout)) {
          for (const auto& f : guard->refused_for()) {
            std::fprintf(stderr, "new fault: %s\n", f.line().c_str());
          }
          __builtin_trap();
        }
        bytes = *accepted;  // as in the tool: the command fails and the run ends
        break;
      }
      // Whatever the layout, a command that got past the guard leaves an image that reads
      // as it did: the same values from the same bytes.
      if (!image::layout_reads_the_same(start, bytes)) __builtin_trap();
      later = bytes;
      accepted = &later;
    }
    if (components::ends_run(outcome)) break;
  }
  sink.codec = std::move(ctx.codec);
  std::fclose(in);
  return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  // The image input starts after the command bytes: keep its tag in place.
  return tolvan::fuzz::mutate_keeping_record(data, size, max_size, seed, kCommandBytes);
}
