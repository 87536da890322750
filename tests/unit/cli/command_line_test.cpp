/*
 * Checks how a command line and its environment become a status and settings, and what text is
 * printed on the way. Two helpers, one for parsing and one for the usage text, send the console's
 * output into memory and return it as a string. The tests compare that string, the settings and
 * the argument list, which parsing may rewrite. The last test calls the small functions on words
 * and argument positions directly, with no console.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tolvan::cli {
namespace {

// Runs read_command_line with output captured through a memory stream.
struct Parsed {
  CommandLine line;
  // The arguments as read_command_line leaves them, with a number cut off "/groupN".
  Arguments args;
  std::string out;
};

Parsed parse(Arguments args, std::vector<std::string> env = {}) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* mem = open_memstream(&buffer, &size);
  Parsed p;
  {
    // The inner scope ends the console's life before the stream under it is closed.
    platform::Console console(mem, mem, false);
    p.line = read_command_line(args, env, console);
    console.flush();
  }
  // open_memstream sets buffer and size only on a flush or close, so the text is read after this;
  // the caller then frees the buffer.
  std::fclose(mem);
  p.out.assign(buffer, size);
  std::free(buffer);
  p.args = args;
  return p;
}

TEST(CommandLine, FormsAndWellFormedness) {
  struct Case {
    Arguments args;
    std::vector<std::string> env;
    CommandLineStatus status;
    std::string image;
    // Position of the first option: 2 after an image name, 1 when the name comes from the
    // environment.
    std::size_t first;
  };
  const std::vector<std::string> last = {"PATH=/bin", "_LAST=2A4IB000"};
  // With an image named, "/vga" needs a file after it, "/logo" and "/D" run without one, and "/D"
  // takes nothing more, not even "/err". Without one, the name is the "_LAST" value plus ".bin";
  // the variable matches in either case, and an empty value is passed over for a later one.
  const Case cases[] = {
      {{"t"}, {}, CommandLineStatus::usage, "", 0},
      {{"t", "bios.bin"}, {}, CommandLineStatus::usage, "", 0},
      {{"t", "bios.bin", "/vga"}, {}, CommandLineStatus::usage, "", 0},
      {{"t", "bios.bin", "/vga", "a.rom"}, {}, CommandLineStatus::run, "bios.bin", 2},
      {{"t", "bios.bin", "/logo"}, {}, CommandLineStatus::run, "bios.bin", 2},
      {{"t", "bios.bin", "/btvga"}, {}, CommandLineStatus::usage, "", 0},
      {{"t", "bios.bin", "/D"}, {}, CommandLineStatus::run, "bios.bin", 2},
      {{"t", "bios.bin", "/D", "x"}, {}, CommandLineStatus::usage, "", 0},
      {{"t", "bios.bin", "/D", "/err"}, {}, CommandLineStatus::usage, "", 0},
      {{"t", "bios.bin", "/nope", "x"}, {}, CommandLineStatus::usage, "", 0},
      {{"t", "/D"}, last, CommandLineStatus::run, "2A4IB000.bin", 1},
      {{"t", "/btvga"}, last, CommandLineStatus::run, "2A4IB000.bin", 1},
      {{"t", "/vga", "a.rom"}, last, CommandLineStatus::run, "2A4IB000.bin", 1},
      {{"t", "/D"}, {"_last=", "_last=b"}, CommandLineStatus::run, "b.bin", 1},
      {{"t", "/D"}, {"_last="}, CommandLineStatus::no_image_name, "", 0},
      {{"t", "/D", "x"}, last, CommandLineStatus::usage, "", 0},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.args, c.env);
    const std::string where =
        c.args.size() > 1 ? c.args[1] + " " + std::to_string(c.args.size()) : "none";
    EXPECT_EQ(p.line.status, c.status) << where;
    // Rows that do not run hold only fillers for image and first.
    if (c.status == CommandLineStatus::run) {
      EXPECT_EQ(p.line.settings.image_name, c.image) << where;
      EXPECT_EQ(p.line.settings.first_command_index, c.first) << where;
    }
    // rfind from position 0 tests for a prefix: the banner leads the output whatever the status.
    EXPECT_EQ(p.out.rfind(kBanner, 0), 0u) << where;
  }
}

TEST(CommandLine, NoLastStringMessage) {
  const Parsed p = parse({"t", "/D"});
  EXPECT_EQ(p.line.status, CommandLineStatus::no_image_name);
  EXPECT_EQ(p.out, std::string(kBanner) + "Not settype so unknow BIOS file name...");
}

TEST(CommandLine, ErrSwitchAndGroupSuffix) {
  struct Case {
    Arguments args;
    bool err;
    std::int16_t group;
    std::string cut;
  };
  // The number is read up to the first character that does not fit, so "12x" gives 12 and no
  // digits give 0. It is kept in 16 bits: 65541 - 65536 = 5. The cut word keeps its own case.
  const Case cases[] = {
      {{"t", "b.bin", "/group5", "g.bin"}, false, 5, "/group"},
      {{"t", "b.bin", "/GROUP", "g.bin", "/ERR"}, true, 0, "/GROUP"},
      {{"t", "b.bin", "/group 27", "g.bin"}, false, 27, "/group"},
      {{"t", "b.bin", "/group-1", "g.bin"}, false, -1, "/group"},
      {{"t", "b.bin", "/group65541", "g.bin"}, false, 5, "/group"},
      {{"t", "b.bin", "/group12x", "g.bin"}, false, 12, "/group"},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.args);
    ASSERT_EQ(p.line.status, CommandLineStatus::run) << c.args[2];
    EXPECT_EQ(p.line.settings.error_report, c.err) << c.args[2];
    EXPECT_EQ(p.line.settings.group_number, c.group) << c.args[2];
    EXPECT_EQ(p.args[2], c.cut) << c.args[2];
  }
  // A "/groupN" later in the line is not an option.
  const Parsed later = parse({"t", "b.bin", "/vga", "a.rom", "/group5", "g.bin"});
  EXPECT_EQ(later.args[4], "/group5");
}

std::string usage_of(const std::string& program) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* mem = open_memstream(&buffer, &size);
  {
    platform::Console console(mem, mem, false);
    print_usage(program, console);
    console.flush();
  }
  std::fclose(mem);
  std::string out(buffer, size);
  std::free(buffer);
  return out;
}

TEST(CommandLine, UsageTextInBothPathForms) {
  const std::string shortform = usage_of("TOLVAN.EXE");
  EXPECT_EQ(shortform.rfind("Syntax:\n     TOLVAN.EXE InputFile [/other] [8000:0] "
                            "[RomFile|Release|Extract]\n",
                            0),
            0u);
  // Line 11 is exactly 80 characters: the screen wraps it.
  EXPECT_NE(shortform.find("(/isa Filename [xxxx:0])\n          /vga, /logo"), std::string::npos);
  EXPECT_NE(shortform.find("            TOLVAN.EXE 2a4ib000.bin /VGA filename /ERR\n"),
            std::string::npos);
  // Nothing may follow the last example line but its single newline.
  EXPECT_TRUE(shortform.ends_with("\n            TOLVAN.EXE 2a4ib000.bin /VGA filename /ERR\n"));

  // A path with a drive keeps the drive and file name, with "..." for the folders between; a path
  // with slashes keeps the file name alone.
  const std::string dos = usage_of("C:\\TOOLS\\BIOS\\TOLVAN.EXE");
  EXPECT_NE(dos.find("     C:\\...\\TOLVAN.EXE InputFile [/D|logo|vga....]"), std::string::npos);
  EXPECT_NE(dos.find("            C:\\...\\TOLVAN.EXE 2a4ib000.bin /D\n"), std::string::npos);

  const std::string posix = usage_of("/usr/local/lib/tools/tolvan");
  EXPECT_NE(posix.find("     tolvan InputFile [/other]"), std::string::npos);
  EXPECT_NE(posix.find("            tolvan 2a4ib000.bin /VGA filename\n"), std::string::npos);

  int lines = 0;
  for (char ch : shortform) lines += ch == '\n';
  EXPECT_EQ(lines, 21);  // 20 lines, one of them ending in an extra empty line
}

TEST(CommandLine, OperandsWordsAndNextCommand) {
  const Arguments args = {"t", "b.bin", "/vga", "a.rom", "/pci", "/D"};
  EXPECT_TRUE(has_operand(args, 2));
  // "/pci" is followed by "/D", an option and not an operand; index 5 is the last word.
  EXPECT_FALSE(has_operand(args, 4));
  EXPECT_FALSE(has_operand(args, 5));
  EXPECT_TRUE(is_release_word("ReLeAsE"));
  EXPECT_TRUE(is_extract_word("EXTRACT"));
  EXPECT_FALSE(is_extract_word("extracts"));
  // The option and its operand take two words, 2 + 2 = 4, and an option alone takes one. With 17
  // and a nonzero last argument one more word is stepped over, giving 5.
  EXPECT_EQ(next_command_index(2, true, 1, 0), 4u);
  EXPECT_EQ(next_command_index(2, false, 5, 0), 3u);
  EXPECT_EQ(next_command_index(2, true, 17, 0xC800), 5u);
  EXPECT_EQ(next_command_index(2, true, 17, 0), 4u);
}

}  // namespace
}  // namespace tolvan::cli
