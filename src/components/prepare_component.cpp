// Input preparation for a component file (RomFile). The file is opened and its first bytes
// decide what it is, in this order:
//   "/btvga"       a VGA ROM for the boot block: checked and written there, no member;
//   "/NoCompress"  encoded as a stored member;
//   "-lh" at 2..4  already a member: it is the member source as it is;
//   "/mib"         a text document, converted into "OrvinMIB.doc" and encoded;
//   "/qelflash"    flash code, encoded as it is;
//   "BM"           a bitmap, converted into "OrvinBmp.bmp" and encoded;
//   "MZ"           an executable, whose load image ("FILE_TEM.STV") is encoded;
//   anything else  encoded as it is.
// VGA, PCI and ISA inputs must then be option ROMs. Types without a component file take
// their default source (default_sources.cpp).
#include "components/prepare_component.h"

#include <array>

#include "components/add_component.h"
#include "components/btvga.h"
#include "components/component_input.h"
#include "components/default_sources.h"
#include "components/exe_to_bin.h"
#include "components/failure_note.h"
#include "components/work_files.h"
#include "formats/address_operand.h"
#include "formats/exe_load_image.h"
#include "formats/mib_document.h"
#include "formats/option_rom.h"
#include "image/component_types.h"
#include "image/option_codes.h"
#include "lzh/encoder.h"
#include "lzh/member_header.h"
#include "platform/files.h"
#include "platform/system_error.h"

namespace tolvan::components {
namespace {

constexpr std::size_t kProbeSize = 64;
constexpr std::uint16_t kIsaWithAddress = 0x40A0;
constexpr std::uint16_t kIsaWithoutAddress = 0x40A4;

enum class InputKind { stored, member, document, flash_code, bitmap, executable, raw };

InputKind input_kind_of(std::uint8_t code, bool store, ByteView probe) {
  if (code == kCodeNoCompress || store) return InputKind::stored;
  if (lzh::has_member_method(probe)) return InputKind::member;
  if (code == kCodeMib) return InputKind::document;
  if (code == kCodeFlash) return InputKind::flash_code;
  if (probe.size() >= 2 && probe[0] == 'B' && probe[1] == 'M') return InputKind::bitmap;
  if (formats::is_executable(probe)) return InputKind::executable;
  return InputKind::raw;
}

bool is_option_rom_add(std::uint8_t code) {
  return code == kCodeVga || code == kCodePci || code == kCodeIsa;
}

// A component file under the name of a work file that this add writes or deletes would be
// lost; only the member file itself may be given as a member to add as it is.
const char* clashing_work_file(const std::string& rom_file, InputKind kind) {
  static constexpr std::array<const char*, 7> kWritten = {
      kOriginalFile, kCompareCopy, kExtractCopy, kMicrocodeFile, kExeImage, kBitmapFile, kMibFile};
  for (const char* name : kWritten) {
    if (platform::same_file(rom_file, name)) return name;
  }
  if (kind != InputKind::member && platform::same_file(rom_file, kMemberFile)) return kMemberFile;
  return nullptr;
}

// "/isa RomFile [address]": an address other than 0 selects the ISA slots with an address
// (40A0:0) and is written into the member's load offset word; without one, 40A4:0. Returns
// an outcome when the address operand is not a hexadecimal number.
std::optional<Outcome> read_isa_address(RunContext& ctx, Command& command) {
  std::uint16_t address = 0;
  if (command.next_argument) {
    const auto parsed = formats::parse_isa_address(*command.next_argument);
    if (!parsed) {
      ctx.console.print("Input parameter %s error.", command.next_argument->c_str());
      return Outcome::end_failed;
    }
    address = *parsed;
  }
  command.isa_address = address;
  command.segment = address != 0 ? kIsaWithAddress : kIsaWithoutAddress;
  ctx.load_address_text = address != 0 ? "40A0:0" : "40A4:0";
  return std::nullopt;
}

// Turns the component file into the add's member source (see the table at the top).
// Returns an outcome when the command ends here.
std::optional<Outcome> make_member_source(RunContext& ctx, const Command& command, InputKind kind,
                                          const Bytes& file, AddRequest& request) {
  const std::string& rom_file = *command.operand;
  if (kind == InputKind::member) {
    request.member_source.assign(file.begin(), file.end());
    ctx.console.print("Combine %s file to %s...\n", rom_file.c_str(), ctx.image_name.c_str());
    return std::nullopt;
  }

  // What is encoded: the component file, or what a conversion made of it, which also goes
  // into its work file (deleted after encoding). The bytes are passed on in memory.
  Bytes converted;
  const Bytes* contents = &file;
  const char* work_file = nullptr;
  unsigned flags = lzh::ENCODE_SHOW;
  switch (kind) {
    case InputKind::stored:
      flags |= lzh::ENCODE_STORE;
      request.store_mode = true;
      break;
    case InputKind::document:
      work_file = kMibFile;
      converted = formats::convert_text_to_mib(file);
      if (!write_work_file(ctx, work_file, converted)) return Outcome::next_failed;
      break;
    case InputKind::bitmap: {
      const bool epa = command.code == kCodeEpa || command.code == kCodeEpa1;
      const std::uint8_t flags_byte = ctx.layout.logo_flags;
      ConvertedBitmap logo =
          epa ? convert_bitmap(ctx, file, formats::LogoMode::epa,
                               static_cast<std::uint8_t>(flags_byte & ~formats::kLogoFlagNoStrip))
              : convert_bitmap(ctx, file, formats::LogoMode::logo, flags_byte);
      if (logo.stop) return logo.stop;
      work_file = kBitmapFile;
      converted = std::move(logo.logo);
      break;
    }
    case InputKind::executable: {
      work_file = kExeImage;
      LoadImage load_image = exe_to_bin(file, ctx.work_file(work_file));
      if (load_image.status != ExeToBin::copied) {
        const platform::SystemError reason = platform::last_system_error();
        ctx.console.print_highlighted("Can't copy the load image of %s into %s", rom_file.c_str(),
                                      work_file);
        note_failure(ctx.console, std::string("cannot write the work file ") + work_file, reason,
                     kWorkFileAdvice);
        return Outcome::next_failed;
      }
      converted = std::move(load_image.bytes);
      break;
    }
    default:  // flash code and raw components are encoded as they are
      break;
  }
  if (work_file) contents = &converted;
  // The stored name is the component file as typed (unless the command names another),
  // whatever was made of it.
  EncodedMember encoded =
      encode_member(ctx, rom_file, flags, command.stored_name.value_or(rom_file), contents);
  if (work_file) platform::remove_file(ctx.work_file(work_file));
  if (encoded.status != EncodeStatus::encoded) return Outcome::next_failed;
  request.member_source = std::move(encoded.member_file);
  return std::nullopt;
}

// VGA, PCI and ISA inputs: the ROM (expanded, when the file was a member) must start 55 AA;
// an ISA ROM's bytes must sum to 0. Keeps the bytes and identity the add walk compares.
std::optional<Outcome> check_option_rom(RunContext& ctx, const Command& command, InputKind kind,
                                        ByteView file, AddRequest& request) {
  const std::string& rom_file = *command.operand;
  Bytes expanded;
  ByteView rom = file;
  if (kind == InputKind::member) {
    expanded = decode_member(ctx, file).data;
    rom = expanded;
  }
  const ByteView leading = slice(rom, 0, formats::kRomBytesCompared);
  const bool valid = formats::has_rom_signature(leading) &&
                     (command.code != kCodeIsa || formats::isa_rom_sum_is_zero(rom));
  if (!valid) {
    ctx.console.print_highlighted("CAUTION: %s file is not BIOS ROM", rom_file.c_str());
    return Outcome::end_failed;
  }
  request.rom_bytes.assign(leading.begin(), leading.end());
  // The identity is read through the whole ROM: many VGA BIOSes keep their PCI data
  // structure past the first 32 KB, and from those bytes alone they had no identity, so a
  // newer BIOS for the same adapter was added beside the old one instead of replacing it.
  if (command.code != kCodeIsa) request.pci_identity = formats::pci_identity_of(rom);
  return std::nullopt;
}

bool is_logo_bitmap(ByteView probe) {
  return probe.size() >= 4 && probe[0] == 'O' && probe[1] == 'R' && probe[2] == 'B' &&
         probe[3] == 'M';
}

// A logo type given a file that will not be a logo bitmap in the image (a PNG, say) goes
// in as the add puts it, but a board shows no logo from it: a warning says so.
void warn_of_no_logo(RunContext& ctx, const Command& command, InputKind kind, ByteView probe) {
  if (!image::holds_logo_bitmap(command.segment) || is_logo_bitmap(probe)) return;
  const std::string& name = *command.operand;
  if (kind == InputKind::stored) {
    ctx.warn(name +
             " is stored as it is and is no logo bitmap (\"ORBM\"): a board shows no logo "
             "from it; add a BMP of 16 or 256 colours without storing it, and the add "
             "converts it");
  } else if (kind != InputKind::member && kind != InputKind::bitmap) {
    ctx.warn(name +
             " is neither a BMP, nor a logo bitmap (\"ORBM\"), nor a member: it goes in as it "
             "is, and a board shows no logo from it; convert the picture into a BMP of 16 or "
             "256 colours, which the add turns into a logo bitmap");
  }
}

Outcome prepare_rom_file(RunContext& ctx, Command& command) {
  const std::string& rom_file = *command.operand;
  ComponentFile read;
  if (command.contents) {
    read.status = ComponentFile::Status::ok;
    read.bytes = *command.contents;
  } else {
    read = read_component_file(ctx, rom_file);
  }
  if (read.status == ComponentFile::Status::refused) return Outcome::end_failed;
  if (read.status == ComponentFile::Status::missing) {
    ctx.console.print_highlighted("Can't open %s file\n", rom_file.c_str());
    return Outcome::end_failed;
  }
  const Bytes* file = &read.bytes;
  if (command.code == kCodeIsa) {
    if (const auto bad_address = read_isa_address(ctx, command)) return *bad_address;
  }
  const ByteView probe = slice(*file, 0, kProbeSize);

  if (command.code == kCodeBtvga) {
    if (!formats::has_rom_signature(probe)) {
      ctx.console.print_highlighted("The ROM Not VGA BIOS\n");
      return Outcome::end_failed;
    }
    return add_btvga_rom(ctx, *file, rom_file);
  }

  const InputKind kind = input_kind_of(command.code, command.store, probe);
  // Bytes read already have no file under the name that a work file could be.
  const char* work_file = command.contents ? nullptr : clashing_work_file(rom_file, kind);
  if (work_file) {
    ctx.console.print_highlighted("%s is the tool's work file %s; use another name",
                                  rom_file.c_str(), work_file);
    return Outcome::end_failed;
  }
  warn_of_no_logo(ctx, command, kind, probe);
  AddRequest request;
  request.code = command.code;
  request.component_name = rom_file;
  request.isa_address = command.isa_address;
  if (const auto stop = make_member_source(ctx, command, kind, *file, request)) return *stop;
  if (is_option_rom_add(command.code)) {
    if (const auto stop = check_option_rom(ctx, command, kind, *file, request)) return *stop;
  }
  request.segment = command.slot.value_or(command.segment);
  return add_component(ctx, request);
}

}  // namespace

Outcome prepare_component(RunContext& ctx, Command& command) {
  if (!command.operand) return prepare_default_source(ctx, command);
  return prepare_rom_file(ctx, command);
}

}  // namespace tolvan::components
