// Image::add: the DOS add ("IMAGE /KIND FILE ...") on a component file's bytes in memory.
// The input is taken as the input preparation takes a component file (stored, a member
// already, a MIB document, a bitmap, an executable, anything else as it is), converted by
// the same pure conversions and encoded with a codec of its own, as one run of the tool
// encodes; the add walk (option-ROM comparison and slots, replacement, the fit) is the
// tool's own, run with no work files. Its messages are the tool's.
#include "api/image_state.h"
#include "common/fatal.h"
#include "components/add_component.h"
#include "components/load_target.h"
#include "components/run_context.h"
#include "components/work_files.h"
#include "formats/address_operand.h"
#include "formats/exe_load_image.h"
#include "formats/logo_bitmap.h"
#include "formats/mib_document.h"
#include "formats/option_rom.h"
#include "image/component_types.h"
#include "image/image_layout.h"
#include "image/option_codes.h"
#include "inspect/member_choice.h"
#include "lzh/encoder.h"
#include "lzh/member_header.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/input.h"

namespace tolvan::api {
namespace {

// The format tests of the add look at no more than this many leading bytes. A shorter file gives a
// shorter probe, which is why the BMP test asks for the size before it reads two bytes.
constexpr std::size_t kProbeSize = 64;
// These two segments are written again as text in target_of, and both spellings must change
// together: 0x40A0 goes with 40A0:0 and 0x40A4 with 40A4:0.
constexpr std::uint16_t kIsaWithAddress = 0x40A0;
constexpr std::uint16_t kIsaWithoutAddress = 0x40A4;

// The kinds that follow the ROM rules: the caller may not choose their slot, they may not be
// stored uncompressed, and their data must pass check_option_rom before the add walk runs.
bool is_option_rom(std::uint8_t code) {
  return code == kCodeVga || code == kCodePci || code == kCodeIsa;
}

// Progress dots and the code-length diagnostics, as the tool prints them on standard error.
class Events : public lzh::EncodeEvents {
 public:
  // Keeps a reference, so the console must outlive the object; member_source makes one on the
  // stack for a single encode.
  explicit Events(platform::Console& console) : console_(console) {}
  void progress_dot() override { console_.error("."); }
  void code_too_deep() override { console_.error("17"); }

 private:
  platform::Console& console_;
};

// The command's target: load segment and load-address text, from the kind and the options.
struct Target {
  // What target_of hands to add(): text goes to the encoder as the load address, segment to the
  // add walk. An isa_address of 0 means that none was given.
  std::uint8_t code = 0;
  std::uint16_t segment = 0;
  std::string text;
  std::uint16_t isa_address = 0;
};

// Settles the whole command before a byte of the component is looked at: first the kind, then the
// options that do not belong to it, then the address. Contradictions end in Error through fail(),
// so a returned Target is complete.
Target target_of(const Image::State& state, std::string_view kind_text, const AddOptions& o) {
  const std::optional<inspect::KindChoice> kind = inspect::parse_kind(kind_text);
  if (!kind) fail(state, std::string(kind_text) + " is no component kind");
  Target t;
  t.code = components::add_code(kind->code);
  const image::ComponentType* row = image::component_type(t.code);
  // A kind without a row in the type table, or whose row has no load source, has no load address
  // to give a member.
  if (t.code == kCodeBtvga || row == nullptr || row->load_source == image::LoadSource::none) {
    fail(state, std::string(kind_text) + " adds no member of the chain");
  }
  if (is_option_rom(t.code) && kind->slot) {
    fail(state, std::string(kind_text) +
                    ": an option ROM's slot is the one the add's slot search gives it");
  }
  // An option for another kind is refused, not ignored, so a caller's mistake does not end in a
  // component added with other settings than were asked for.
  if (o.load && t.code != kCodeOther) fail(state, "load is for the kind other");
  if (o.isa && t.code != kCodeIsa) fail(state, "isa is for the kind isa");
  if (o.group && t.code != kCodeGroup) fail(state, "group is for the kind group");
  if (o.stored && is_option_rom(t.code)) fail(state, "option ROMs are not stored");

  if (t.code == kCodeIsa) {
    if (o.isa) {
      const auto address = formats::parse_isa_address(*o.isa);
      if (!address) fail(state, "Input parameter " + *o.isa + " error.");
      t.isa_address = *address;
    }
    // The segment tells whether an address came with the ROM. The test is on the value, so an
    // address that reads as 0 is treated like a missing one.
    t.segment = t.isa_address != 0 ? kIsaWithAddress : kIsaWithoutAddress;
    t.text = t.isa_address != 0 ? "40A0:0" : "40A4:0";
    return t;
  }
  std::string address;
  int group = 0;
  if (t.code == kCodeOther) {
    // The address may stand in the kind or in load, and in both when they agree. They are compared
    // as text, so two spellings of one address count as two addresses.
    if (kind->slot && o.load && *kind->slot != *o.load) fail(state, "two load addresses given");
    address = kind->slot ? *kind->slot : o.load.value_or("");
    if (address.empty()) fail(state, "the kind other needs a load address such as 8000:0");
  }
  if (t.code == kCodeGroup) {
    if (kind->slot) {
      group = std::stoi(*kind->slot);
      if (o.group && *o.group != group) fail(state, "two group numbers given");
    } else {
      // Neither form gave a number, so group 0 is taken.
      group = o.group.value_or(0);
    }
  }
  // Kinds other than other and group arrive here with an empty address and group 0.
  const auto target = components::load_target(t.code, address, group);
  if (!target) {
    fail(state,
         "Input parameter " + (t.code == kCodeOther ? address : std::to_string(group)) + " error.");
  }
  t.segment = target->segment;
  t.text = target->text;
  return t;
}

// The member source of the add, or nothing when the preparation refused the input (its
// message is on the console).
std::optional<Bytes> member_source(components::RunContext& ctx, const Target& t, ByteView file,
                                   const std::string& name, bool stored) {
  const ByteView probe = slice(file, 0, kProbeSize);
  // A file that is a member already goes in whole, with the header and stored name it has; the
  // name option then serves the messages only. With stored set the test is skipped, and such a
  // file is packed as plain data inside a new member.
  if (!stored && lzh::has_member_method(probe)) {
    ctx.console.print("Combine %s file to %s...\n", name.c_str(), ctx.image_name.c_str());
    return Bytes(file.begin(), file.end());
  }
  // input may point into this buffer, so it is declared out here to live until the encode is done.
  Bytes converted;
  ByteView input = file;
  // The order decides: the kind alone selects the MIB conversion, and after that the leading bytes
  // select bitmap or executable. Stored data and the kCodeFlash kind skip the bitmap and
  // executable conversions and go in as they are.
  if (!stored && t.code == kCodeMib) {
    converted = formats::convert_text_to_mib(file);
    input = converted;
  } else if (!stored && t.code != kCodeFlash && probe.size() >= 2 && probe[0] == 'B' &&
             probe[1] == 'M') {
    // The two EPA kinds use the image's logo flags with the no-strip bit cleared; the others take
    // the flags unchanged.
    const bool epa = t.code == kCodeEpa || t.code == kCodeEpa1;
    const std::uint8_t flags = ctx.layout.logo_flags;
    const formats::LogoConversion logo =
        epa ? formats::convert_bmp_to_logo(
                  file, formats::LogoMode::epa,
                  static_cast<std::uint8_t>(flags & ~formats::kLogoFlagNoStrip))
            : formats::convert_bmp_to_logo(file, formats::LogoMode::logo, flags);
    if (!logo.error.empty()) {
      ctx.console.highlighted(logo.error);
      return std::nullopt;
    }
    if (logo.result == 0) {
      ctx.console.write(" !! BMP colors not support (Only support 16 & 256 colors) !!\n");
      return std::nullopt;
    }
    converted = logo.logo;
    input = converted;
  } else if (!stored && t.code != kCodeFlash && formats::is_executable(probe)) {
    converted = formats::exe_load_image(file);
    input = converted;
  }
  // Checked only on the way to the encoder, since a ready-made member has returned by now.
  if (name.size() > lzh::kMaxStoredName) {
    ctx.console.print_highlighted("Stored name %s is too long (at most %zu characters)",
                                  name.c_str(), lzh::kMaxStoredName);
    return std::nullopt;
  }
  lzh::EncodeRequest request;
  request.flags = lzh::ENCODE_SHOW | (stored ? lzh::ENCODE_STORE : 0U);
  request.stored_name = name;
  request.load_address_text = ctx.load_address_text;
  ctx.console.print("Adding %s ", name.c_str());
  Events events(ctx.console);
  const lzh::EncodeResult result = ctx.codec.encoder().encode_member(input, request, events);
  // The ratio is in tenths of a percent: 534 prints as 53.4%.
  ctx.console.print(" %u.%u%%\n", result.ratio / 10, result.ratio % 10);
  return result.member_file;
}

// VGA, PCI and ISA inputs must be option ROMs (expanded first when the file is a member).
bool check_option_rom(components::RunContext& ctx, const Target& t, ByteView file,
                      const std::string& name, components::AddRequest& request) {
  // Owns the expanded data that rom may point to, so it must live as long as rom does.
  Bytes expanded;
  ByteView rom = file;
  if (lzh::has_member_method(slice(file, 0, kProbeSize))) {
    // The ROM tests need the plain bytes; in a compressed member the signature would not be found.
    expanded = components::decode_member(ctx, file).data;
    rom = expanded;
  }
  const ByteView leading = slice(rom, 0, formats::kRomBytesCompared);
  // The signature is asked of the three ROM kinds, and ISA ROMs must also have a byte sum of zero
  // over the whole ROM, not just over the compared part.
  if (!formats::has_rom_signature(leading) ||
      (t.code == kCodeIsa && !formats::isa_rom_sum_is_zero(rom))) {
    ctx.console.print_highlighted("CAUTION: %s file is not BIOS ROM", name.c_str());
    return false;
  }
  // The add walk compares option ROMs by these leading bytes. The PCI identity is filled in for
  // VGA and PCI and left unset for ISA.
  request.rom_bytes.assign(leading.begin(), leading.end());
  if (t.code != kCodeIsa) request.pci_identity = formats::pci_identity_of(leading);
  return true;
}

}  // namespace

void Image::add(std::string_view kind, ByteSpan data, const AddOptions& options) {
  State& state = *state_;
  state.begin();
  if (options.name.empty()) fail(state, "an add needs the component's name (its stored name)");
  if (data.size() > platform::kMaxComponentSize) {
    fail(state, options.name + " has " + std::to_string(data.size()) + " bytes, more than the " +
                    std::to_string(platform::kMaxComponentSize) + " a component file may have");
  }
  const auto layout_read = image::read_image_layout(state.bytes);
  if (!layout_read) fail(state, state.name + ": " + layout_read.message());
  const image::ImageLayout& layout = *layout_read;
  const Target t = target_of(state, kind, options);
  // The kind can ask for storing by itself, without the option.
  const bool stored = options.stored || t.code == kCodeNoCompress;

  // The walk changes this copy. The image takes it over in commit(), so a failure before that
  // leaves the old bytes in place.
  Bytes next = state.bytes;
  // Messages go straight into the state, where fail() finds them and puts them before its own
  // text.
  platform::Console console(&state.messages);
  platform::Input no_input(nullptr);
  components::RunContext ctx(console, no_input, state.name, next, layout);
  ctx.load_address_text = t.text;
  ctx.no_work_files = true;
  // Only add_component replaces this value. A refused source, a file that is no ROM and a
  // FatalError therefore share the failure path below.
  components::Outcome outcome = components::Outcome::next_failed;
  try {
    components::AddRequest request;
    request.code = t.code;
    request.component_name = options.name;
    request.isa_address = t.isa_address;
    request.store_mode = stored;
    if (auto source = member_source(ctx, t, data, options.name, stored)) {
      request.member_source = std::move(*source);
      if (!is_option_rom(t.code) || check_option_rom(ctx, t, data, options.name, request)) {
        request.segment = t.segment;
        outcome = components::add_component(ctx, request);
      }
    }
  } catch (const FatalError& error) {
    console.print("%s\n", error.what());
  }
  if (components::is_failure(outcome)) {
    state.said();
    fail(state, options.name + " not added");
  }
  // An add that changes nothing skips the checksum pass and the guard.
  if (next != state.bytes) commit(state, std::move(next));
  state.said();
}

}  // namespace tolvan::api
