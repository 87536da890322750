#include "components/default_sources.h"

#include <optional>
#include <string>

#include "components/add_component.h"
#include "components/component_input.h"
#include "components/exe_to_bin.h"
#include "components/failure_note.h"
#include "components/work_files.h"
#include "image/option_codes.h"
#include "lzh/encoder.h"
#include "platform/files.h"
#include "platform/system_error.h"

namespace tolvan::components {
namespace {

constexpr const char* kLogoSource = "i:\\eprom\\D4LOGO.BMP";
constexpr const char* kVsaSource = "i:\\eprom\\vsa66.bin";
constexpr const char* kAcpiTable = "ACPITBL.BIN";
constexpr const char* kSmiFile = "SMI.BIN";
constexpr const char* kDsdtFile = "DSDT.AML";

struct DefaultSource {
  std::uint8_t code;
  const char* name;         // the file added or encoded, as the messages name it
  const char* executable;   // the executable whose load image becomes `name`, if any
  bool named_when_missing;  // the not-found message names the file
};

constexpr DefaultSource kDefaultSources[] = {
    {kCodeLogo, kLogoSource, nullptr, true},
    {kCodeCpucode, "CPUCODE.BIN", "CPUCODE.EXE", false},
    {kCodeEpa, "ORVINEPA.BIN", "ORVINEPA.EXE", false},
    {kCodeAcpi, kAcpiTable, nullptr, true},
    {kCodeAcpitbl, kAcpiTable, "ACPITBL.EXE", false},
    {kCodeVsa, kVsaSource, nullptr, true},
    {kCodeHpm, kSmiFile, nullptr, true},
    {kCodeHpc, "HPM.BIN", "HPM.EXE", false},
};

const DefaultSource* default_source_of(std::uint8_t code) {
  for (const DefaultSource& s : kDefaultSources) {
    if (s.code == code) return &s;
  }
  return nullptr;
}

// What preparing a default source gave: the member source, none, or the end of the command.
struct Prepared {
  std::optional<Bytes> member_source;
  std::optional<Outcome> outcome;
};

// Every file of this table is one the user did not name: a symbolic link under its name is
// refused, never followed, so that another user's link cannot have a file of theirs (or of
// no one's) read into the image.
ComponentFile read_source(RunContext& ctx, const std::string& path) {
  return read_component_file(ctx, path, Links::refuse);
}

// Encodes `contents` (or, without them, the file `name` of the work folder: "ACPITBL.BIN"
// kept from an earlier run), stored under the name `name`.
Prepared encoded(RunContext& ctx, const std::string& name, const Bytes* contents) {
  ComponentFile file;
  if (contents == nullptr) {
    file = read_source(ctx, ctx.work_file(name));
    if (file.status == ComponentFile::Status::refused) return {{}, Outcome::next_failed};
    if (file.status == ComponentFile::Status::missing) {
      ctx.console.print_error("Can't open %s\n", ctx.work_file(name).c_str());  // as the encoder
      return {};
    }
    contents = &file.bytes;
  }
  EncodedMember member = encode_member(ctx, ctx.work_file(name), lzh::ENCODE_SHOW, name, contents);
  if (member.status == EncodeStatus::encoded) return {std::move(member.member_file), {}};
  if (member.status == EncodeStatus::refused) return {{}, Outcome::next_failed};
  return {};
}

// The table that "/acpitbl" joins with "DSDT.AML": the load image just written to
// "ACPITBL.BIN", or, when "ACPITBL.EXE" is no executable, the "ACPITBL.BIN" there is.
struct AcpiTable {
  bool read = false;     // the file was there and is in `bytes`
  bool refused = false;  // no regular file, or too large (its message is printed)
  Bytes bytes;
};

AcpiTable existing_acpi_table(RunContext& ctx) {
  ComponentFile table = read_source(ctx, ctx.work_file(kAcpiTable));
  if (table.status == ComponentFile::Status::refused) return {false, true, {}};
  if (table.status == ComponentFile::Status::missing) return {};
  return {true, false, std::move(table.bytes)};
}

// "ACPITBL.BIN" becomes the table followed by the whole of "DSDT.AML", in memory and on
// disk. An empty table, a table file that cannot be opened for update, or a missing DSDT
// leaves it as it is. False when it cannot be rewritten.
bool append_dsdt(RunContext& ctx, Bytes& table) {
  const std::string acpi_table = ctx.work_file(kAcpiTable);
  if (table.empty() || !platform::can_open_for_update(acpi_table)) return true;
  const ComponentFile dsdt = read_source(ctx, kDsdtFile);
  if (dsdt.status == ComponentFile::Status::refused) return false;
  if (dsdt.status == ComponentFile::Status::missing) return true;
  Bytes joined = table;
  joined.insert(joined.end(), dsdt.bytes.begin(), dsdt.bytes.end());
  // A new file under the name: a link named "ACPITBL.BIN" is replaced, never written through.
  if (!platform::write_file(acpi_table, joined)) {
    const platform::SystemError reason = platform::last_system_error();
    ctx.console.print_highlighted("Can't write %s", kAcpiTable);
    note_failure(ctx.console, std::string("cannot write the work file ") + kAcpiTable, reason,
                 kWorkFileAdvice);
    return false;
  }
  table = std::move(joined);
  return true;
}

// "/epa": the load image is a bitmap for the EPA conversion, or the component itself.
Prepared encoded_epa(RunContext& ctx, const std::string& load_image_name, const Bytes& load_image) {
  if (load_image.size() < 2 || load_image[0] != 'B' || load_image[1] != 'M') {
    return encoded(ctx, load_image_name, &load_image);
  }
  ConvertedBitmap logo = convert_bitmap(ctx, load_image, formats::LogoMode::epa, 0);
  if (logo.stop) return {{}, logo.stop};
  Prepared result = encoded(ctx, kBitmapFile, &logo.logo);
  platform::remove_file(ctx.work_file(kBitmapFile));
  return result;
}

Prepared prepare(RunContext& ctx, const DefaultSource& source) {
  if (source.code == kCodeLogo || source.code == kCodeVsa) {
    ComponentFile member = read_source(ctx, source.name);
    if (member.status == ComponentFile::Status::refused) return {{}, Outcome::next_failed};
    if (member.status == ComponentFile::Status::missing) return {};
    ctx.console.print("Combine %s file to %s...\n", source.name, ctx.image_name.c_str());
    return {std::move(member.bytes), {}};
  }
  // What is encoded: the plain input "SMI.BIN" ("/hpm" says nothing when it is missing),
  // the load image of an executable, or "ACPITBL.BIN" as an earlier run left it ("/acpi").
  std::optional<Bytes> contents;
  if (source.code == kCodeHpm) {
    ComponentFile smi = read_source(ctx, source.name);
    if (smi.status == ComponentFile::Status::refused) return {{}, Outcome::next_failed};
    if (smi.status == ComponentFile::Status::missing) return {};
    contents = std::move(smi.bytes);
  }

  if (source.executable) {
    const NotExecutable other =
        source.code == kCodeAcpitbl ? NotExecutable::keep_output : NotExecutable::empty_output;
    const ComponentFile exe = read_source(ctx, source.executable);
    if (exe.status == ComponentFile::Status::refused) return {{}, Outcome::next_failed};
    if (exe.status == ComponentFile::Status::missing) {
      ctx.console.print("%s file open error !!!\n", source.executable);
      return {};
    }
    LoadImage load_image = exe_to_bin(exe.bytes, ctx.work_file(source.name), other);
    switch (load_image.status) {
      case ExeToBin::copied:
        contents = std::move(load_image.bytes);
        break;
      case ExeToBin::kept:  // "/acpitbl": the table is the file there
        break;
      case ExeToBin::empty:
        return {};
      case ExeToBin::cannot_write: {
        const platform::SystemError reason = platform::last_system_error();
        ctx.console.print_highlighted("Can't write %s", source.name);
        note_failure(ctx.console, std::string("cannot write the work file ") + source.name, reason,
                     kWorkFileAdvice);
        return {};
      }
    }
    if (source.code == kCodeAcpitbl) {
      if (!contents) {
        AcpiTable table = existing_acpi_table(ctx);
        if (table.refused) return {};
        if (table.read) contents = std::move(table.bytes);
      }
      // A table file that is missing is left to the encoder, which says it cannot open it.
      if (contents && !append_dsdt(ctx, *contents)) return {};
    }
  }
  Prepared result = source.code == kCodeEpa
                        ? encoded_epa(ctx, source.name, *contents)
                        : encoded(ctx, source.name, contents ? &*contents : nullptr);
  if (result.member_source) {
    ctx.console.print("Combine %s file to %s...\n", source.name, ctx.image_name.c_str());
  }
  return result;
}

}  // namespace

Outcome prepare_default_source(RunContext& ctx, Command& command) {
  const DefaultSource* source = default_source_of(command.code);
  Prepared prepared;
  if (source) prepared = prepare(ctx, *source);
  if (prepared.outcome) return *prepared.outcome;
  if (!prepared.member_source) {
    if (source && source->named_when_missing) {
      ctx.console.print_highlighted("Not found %s file !!!", source->name);
    } else {
      ctx.console.highlighted("");
    }
    return Outcome::next_failed;
  }
  AddRequest request;
  request.code = command.code;
  request.segment = command.segment;
  request.member_source = std::move(*prepared.member_source);
  request.component_name = source->name;
  return add_component(ctx, request);
}

}  // namespace tolvan::components
