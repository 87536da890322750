#include "components/default_sources.h"

#include <optional>
#include <string>

#include "components/add_component.h"
#include "components/component_input.h"
#include "components/exe_to_bin.h"
#include "components/work_files.h"
#include "image/option_codes.h"
#include "lzh/encoder.h"
#include "platform/files.h"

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

// Encodes the file `name`, stored under that name; `in_work_folder` for the files this
// command writes itself (they live in the run's work folder). `contents`, when given, holds
// the file's bytes read already.
Prepared encoded(RunContext& ctx, const std::string& name, bool in_work_folder,
                 const Bytes* contents = nullptr) {
  const std::string input = in_work_folder ? ctx.work_file(name) : name;
  EncodedMember member = encode_component(ctx, input, lzh::ENCODE_SHOW, name, contents);
  if (member.status == EncodeStatus::encoded) return {std::move(member.member_file), {}};
  if (member.status == EncodeStatus::refused) return {{}, Outcome::next_failed};
  return {};
}

// "ACPITBL.BIN" becomes the table followed by the whole of "DSDT.AML". An empty or missing
// table, or a missing DSDT, leaves it as it is. False when it cannot be rewritten.
bool append_dsdt(RunContext& ctx) {
  const std::string acpi_table = ctx.work_file(kAcpiTable);
  const ComponentFile table = read_component_file(ctx, acpi_table);
  if (table.status == ComponentFile::Status::refused) return false;
  if (table.status == ComponentFile::Status::missing || table.bytes.empty() ||
      !platform::can_open_for_update(acpi_table)) {
    return true;
  }
  const ComponentFile dsdt = read_component_file(ctx, kDsdtFile);
  if (dsdt.status == ComponentFile::Status::refused) return false;
  if (dsdt.status == ComponentFile::Status::missing) return true;
  Bytes joined = table.bytes;
  joined.insert(joined.end(), dsdt.bytes.begin(), dsdt.bytes.end());
  // A new file under the name: a link named "ACPITBL.BIN" is replaced, never written through.
  if (platform::write_file(acpi_table, joined)) return true;
  ctx.console.print_highlighted("Can't write %s", kAcpiTable);
  return false;
}

// "/epa": the load image is a bitmap for the EPA conversion, or the component itself.
Prepared encoded_epa(RunContext& ctx, const std::string& load_image) {
  const ComponentFile file = read_component_file(ctx, ctx.work_file(load_image));
  if (file.status == ComponentFile::Status::refused) return {{}, Outcome::next_failed};
  if (file.status == ComponentFile::Status::missing) return encoded(ctx, load_image, true);
  const Bytes& bytes = file.bytes;
  if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
    return encoded(ctx, load_image, true, &bytes);
  }
  if (const auto refused = convert_bitmap(ctx, bytes, formats::LogoMode::epa, 0))
    return {{}, refused};
  Prepared result = encoded(ctx, kBitmapFile, true);
  platform::remove_file(ctx.work_file(kBitmapFile));
  return result;
}

Prepared prepare(RunContext& ctx, const DefaultSource& source) {
  if (source.code == kCodeLogo || source.code == kCodeVsa) {
    ComponentFile member = read_component_file(ctx, source.name);
    if (member.status == ComponentFile::Status::refused) return {{}, Outcome::next_failed};
    if (member.status == ComponentFile::Status::missing) return {};
    ctx.console.print("Combine %s file to %s...\n", source.name, ctx.image_name.c_str());
    return {std::move(member.bytes), {}};
  }
  ComponentFile smi;  // "/hpm" says nothing when its file is missing
  if (source.code == kCodeHpm) {
    smi = read_component_file(ctx, source.name);
    if (smi.status == ComponentFile::Status::refused) return {{}, Outcome::next_failed};
    if (smi.status == ComponentFile::Status::missing) return {};
  }

  if (source.executable) {
    const NotExecutable other =
        source.code == kCodeAcpitbl ? NotExecutable::keep_output : NotExecutable::empty_output;
    const ComponentFile exe = read_component_file(ctx, source.executable);
    if (exe.status == ComponentFile::Status::refused) return {{}, Outcome::next_failed};
    if (exe.status == ComponentFile::Status::missing) {
      ctx.console.print("%s file open error !!!\n", source.executable);
      return {};
    }
    switch (exe_to_bin(exe.bytes, ctx.work_file(source.name), other)) {
      case ExeToBin::copied:
        break;
      case ExeToBin::empty:
        return {};
      case ExeToBin::cannot_write:
        ctx.console.print_highlighted("Can't write %s", source.name);
        return {};
    }
    if (source.code == kCodeAcpitbl && !append_dsdt(ctx)) return {};
  }
  // The files named in the table are written by this command (from their executables) or,
  // for "/acpi", kept from an earlier run: work files, except the plain input "SMI.BIN".
  Prepared result = source.code == kCodeEpa
                        ? encoded_epa(ctx, source.name)
                        : encoded(ctx, source.name, source.code != kCodeHpm,
                                  source.code == kCodeHpm ? &smi.bytes : nullptr);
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
