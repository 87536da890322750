/*
 * Turns a parsed DOS command into the table row that carries it out. The operand is looked at
 * first, then the option code, and the kind found indexes the table directly, so the rows must
 * stand in the order of the kinds. The row's function hands the command on to the components, or
 * ends it here when the file it needs was not given.
 */
#include "cli/dos_commands.h"

#include <iterator>

#include "cli/command_line.h"
#include "components/listing.h"
#include "components/prepare_component.h"
#include "components/release_extract.h"
#include "image/option_codes.h"

namespace tolvan::cli {
namespace {

using components::Command;
using components::Outcome;
using components::RunContext;

// Types whose command without an operand takes a default source.
bool has_default_source(std::uint8_t code) {
  switch (code) {
    case kCodeLogo:
    case kCodeCpucode:
    case kCodeEpa:
    case kCodeAcpi:
    case kCodeAcpitbl:
    case kCodeVsa:
    case kCodeHpm:
    case kCodeHpc:
      return true;
    default:
      return false;
  }
}

// "/btvga", "/isa" and "/other" name their ROM file; without it nothing can be added.
Outcome no_rom_file(RunContext& ctx, const Command& cmd) {
  ctx.console.print("Input parameter %s error. (no ROM file)", cmd.option.c_str());
  return Outcome::end_failed;
}

Outcome run_display(RunContext& ctx, Command&) {
  return components::display_image(ctx);
}

Outcome run_add(RunContext& ctx, Command& cmd) {
  // An operand, or a type with a default source, goes on to the preparation. Otherwise "/isa" and
  // "/other" report the missing ROM file and return end_failed, while the rest return next_failed.
  if (cmd.operand || has_default_source(cmd.code)) return components::prepare_component(ctx, cmd);
  if (cmd.code == kCodeIsa || cmd.code == kCodeOther) return no_rom_file(ctx, cmd);
  // No input for a type without a default source.
  ctx.console.highlighted("");
  return Outcome::next_failed;
}

// Release and extract share one function; its last argument, true here and false for the extract,
// tells them apart.
Outcome run_release(RunContext& ctx, Command& cmd) {
  return components::release_or_extract(ctx, cmd, true);
}

Outcome run_extract(RunContext& ctx, Command& cmd) {
  return components::release_or_extract(ctx, cmd, false);
}

Outcome run_btvga(RunContext& ctx, Command& cmd) {
  if (!cmd.operand) return no_rom_file(ctx, cmd);
  return components::prepare_component(ctx, cmd);  // checks the ROM, then writes it
}

constexpr DosCommand kDosCommands[] = {
    {.kind = DosKind::display, .name = "display", .changes_image = false, .run = run_display},
    {.kind = DosKind::add, .name = "add", .changes_image = true, .run = run_add},
    {.kind = DosKind::release, .name = "release", .changes_image = true, .run = run_release},
    {.kind = DosKind::extract, .name = "extract", .changes_image = false, .run = run_extract},
    {.kind = DosKind::btvga, .name = "btvga", .changes_image = true, .run = run_btvga},
};

// Each row stands at the index of its kind.
constexpr bool rows_in_kind_order() {
  // dos_command_of indexes by kind without a check of its own, so a row out of place has to stop
  // the build.
  for (std::size_t i = 0; i < std::size(kDosCommands); ++i) {
    if (static_cast<std::size_t>(kDosCommands[i].kind) != i) return false;
  }
  return true;
}
static_assert(rows_in_kind_order());

DosKind kind_of(const Command& cmd) {
  // The operand words come before the option codes: tested later, "/btvga release" would be taken
  // for a ROM file named "release".
  if (cmd.operand && is_release_word(*cmd.operand)) return DosKind::release;
  if (cmd.operand && is_extract_word(*cmd.operand)) return DosKind::extract;
  if (cmd.code == kCodeDisplay) return DosKind::display;
  if (cmd.code == kCodeBtvga) return DosKind::btvga;
  return DosKind::add;
}

}  // namespace

const DosCommand& dos_command_of(const Command& cmd) {
  return kDosCommands[static_cast<std::size_t>(kind_of(cmd))];
}

std::span<const DosCommand> dos_commands() {
  return kDosCommands;
}

}  // namespace tolvan::cli
