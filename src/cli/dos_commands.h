#pragma once
// The DOS commands by kind, one row each: what the command loop carries out for a command
// and whether that can change the image. The loop keeps a copy of the image to roll back to,
// and finishes and writes the image back, only after a row that can change it; the row that
// runs a command is the one that says so, so the two cannot disagree.
//
//   kind     command                 carries out                        changes the image
//   display  /D                      the listing                        no
//   add      /TYPE [file]            input preparation and the add      yes
//   release  /TYPE release           the release                        yes
//   extract  /TYPE extract           the extract                        no
//   btvga    /btvga file             the boot-block VGA ROM             yes
//
// "release" and "extract" after any option make it a release or an extract ("/D release"
// included); an argument after "/D" is otherwise passed over.

#include <span>
#include <string_view>

#include "components/run_context.h"

namespace tolvan::cli {

enum class DosKind { display, add, release, extract, btvga };

struct DosCommand {
  DosKind kind;
  std::string_view name;
  bool changes_image;
  components::Outcome (*run)(components::RunContext& ctx, components::Command& cmd);
};

// The row that carries out `cmd` (its option code set, its operand when one follows).
const DosCommand& dos_command_of(const components::Command& cmd);

// Every row, in the order of the table above.
std::span<const DosCommand> dos_commands();

}  // namespace tolvan::cli
