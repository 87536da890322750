#include "cli/dos_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "image/component_types.h"

namespace tolvan::cli {
namespace {

// The row a command line's command gets, and so whether the loop keeps a copy to roll back
// to and writes the image back after it.
TEST(DosCommands, EachCommandGetsTheRowOfItsKind) {
  const struct Case {
    const char* option;
    std::optional<std::string> operand;
    DosKind kind;
    bool changes_image;
  } cases[] = {
      {"/D", std::nullopt, DosKind::display, false},
      {"/D", "logo.bmp", DosKind::display, false},  // passed over, never added
      {"/logo", "logo.bmp", DosKind::add, true},
      {"/logo", std::nullopt, DosKind::add, true},  // the default source
      {"/vga", "RELEASE", DosKind::release, true},  // the words in any letter case
      {"/D", "release", DosKind::release, true},
      {"/cpucode", "Extract", DosKind::extract, false},
      {"/btvga", "vga.rom", DosKind::btvga, true},
      {"/btvga", "extract", DosKind::extract, false},
  };
  for (const Case& c : cases) {
    components::Command cmd;
    cmd.option = c.option;
    cmd.code = image::option_code_of(c.option);
    cmd.operand = c.operand;
    const DosCommand& row = dos_command_of(cmd);
    EXPECT_EQ(row.kind, c.kind) << c.option << " " << c.operand.value_or("");
    EXPECT_EQ(row.changes_image, c.changes_image) << c.option << " " << c.operand.value_or("");
  }
  EXPECT_EQ(dos_commands().size(), 5u);
}

}  // namespace
}  // namespace tolvan::cli
