/*
 * Finds the image name and the first command, and holds the rules for stepping from one command to
 * the next. read_command_line tells two forms apart: the option in args[1] with the name taken
 * from the environment, or the name in args[1] with the option in args[2]. The result starts as
 * usage and becomes run only when every test has passed. Code 0 stands for a word that is no
 * option throughout, and a "/group" number is cut off before the first command's code is looked
 * up.
 */
#include "cli/command_line.h"

#include "image/component_types.h"
#include "image/option_codes.h"

namespace tolvan::cli {
namespace {

char fold(char ch) {
  return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Past the end gives 0, the same as a word that is no option.
std::uint8_t code_at(const Arguments& args, std::size_t index) {
  return index < args.size() ? image::option_code_of(args[index]) : 0;
}

// Codes whose command is complete without an operand.
bool needs_no_operand(std::uint8_t code) {
  // For other codes read_command_line asks for one more argument, except that it lets code 37
  // stand alone in the short form.
  switch (code) {
    case 2:
    case 3:
    case 5:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 14:
    case 15:
      return true;
    default:
      return false;
  }
}

// Reads the number after "/group" the way the C library's atoi does (blanks, a sign, digits),
// keeping the low 16 bits, and cuts the argument to "/group".
void apply_group_suffix(std::string& arg, Settings& settings) {
  // Only the prefix is tested: "/GROUP3" gives 3, and "/groupx" is cut as well and gives 0.
  if (arg.size() < 6 || !equal_folded(std::string_view(arg).substr(0, 6), "/group")) return;
  // Saved before the resize below drops the number.
  settings.first_group_argument = arg;
  std::size_t i = 6;
  while (i < arg.size() && (arg[i] == ' ' || (arg[i] >= '\t' && arg[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < arg.size() && (arg[i] == '+' || arg[i] == '-')) negative = arg[i++] == '-';
  std::uint16_t value = 0;
  for (; i < arg.size() && arg[i] >= '0' && arg[i] <= '9'; ++i) {
    value = static_cast<std::uint16_t>(value * 10U + static_cast<unsigned>(arg[i] - '0'));
  }
  // The sign is applied to the wrapped value: "/group-1" becomes 65535 and is stored as -1, while
  // "/group40000" is stored as -25536.
  if (negative) value = static_cast<std::uint16_t>(0U - value);
  settings.group_number = static_cast<std::int16_t>(value);
  arg.resize(6);
}

}  // namespace

bool is_release_word(std::string_view text) {
  return equal_folded(text, "release");
}
bool is_extract_word(std::string_view text) {
  return equal_folded(text, "extract");
}

// The range is tested here because code_at also gives 0 past the end, which would pass for an
// operand.
bool has_operand(const Arguments& args, std::size_t index) {
  return index + 1 < args.size() && code_at(args, index + 1) == 0;
}

std::size_t next_command_index(std::size_t index, bool had_operand, std::uint8_t option_code,
                               std::uint16_t isa_address) {
  if (!had_operand) return index + 1;
  // The address is a third argument of the command: from index 2 the next command is at 5, or at 4
  // when isa_address is 0.
  if (option_code == kCodeIsa && isa_address != 0) return index + 3;
  return index + 2;
}

void print_usage(const std::string& program_path, platform::Console& console) {
  // Short paths are shown whole; long ones as "D:\...\NAME" from a DOS path, or by the
  // part after the last '/' from a POSIX path.
  std::string name = program_path;
  std::string prefix;
  // "C:\TOOLS\BIOS\TOLVAN.EXE" has 24 characters and is shown as "C:\...\TOLVAN.EXE"; a long name
  // without any separator stays whole.
  if (program_path.size() > 19) {
    const auto backslash = program_path.find_last_of('\\');
    if (backslash != std::string::npos) {
      prefix = std::string(1, program_path[0]) + ":\\...\\";
      name = program_path.substr(backslash + 1);
    } else {
      const auto slash = program_path.find_last_of('/');
      if (slash != std::string::npos) name = program_path.substr(slash + 1);
    }
  }
  const std::string shown = prefix + name;
  const char* s = shown.c_str();
  console.write("Syntax:\n");
  console.print("     %s InputFile [/other] [8000:0] [RomFile|Release|Extract]\n", s);
  console.print("     %s InputFile [/D|logo|vga....] [RomFile|Release|Extract]\n", s);
  console.write("          InputFile   : System BIOS to be added with Option ROMs\n");
  console.write("          /D          : For display all combined ROMs informations in BIOS\n");
  console.write("          /epa|epa1-7 : Add EPA LOGO BitMap to System BIOS\n");
  console.write("          /logo|logo1-7: Add OEM LOGO BitMap to System BIOS\n");
  console.write("          /oem0-7     : Add special OEM ROM to System BIOS\n");
  console.write("          /err        : Return error code after executed\n");
  console.write("          /btvga      : Add VGA ROM to Boot Rom Block Area.\n");
  console.write("          /isa        : Add ISA BIOS ROM to System BIOS.(/isa Filename [xxxx:0])");
  console.write("          /vga, /logo, /pci, /qelflash, /cpucode, /epa, /acpitbl, /vsa, /hpm\n");
  console.write("          /hpc, /fnt0 - 5, /ros, /nnoprom, /mib, /group, /NoCompress\n\n");
  console.write("          RomFile   : File name of option ROM to add-in\n");
  console.write("          Release   : Release option ROM in current system BIOS\n");
  console.write("          Extract   : Extract option ROM to File in current system BIOS\n");
  console.write("                      <<< Examples >>>\n");
  console.print("            %s 2a4ib000.bin /D\n", s);
  console.print("            %s 2a4ib000.bin /VGA filename\n", s);
  console.print("            %s 2a4ib000.bin /VGA filename /ERR\n", s);
}

CommandLine read_command_line(Arguments& args, const std::vector<std::string>& environment,
                              platform::Console& console) {
  console.write(kBanner);
  CommandLine result;
  Settings& settings = result.settings;

  // Searched for before the forms are told apart, because the short form starts from a copy of
  // these settings.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (equal_folded(args[i], "/err")) {
      settings.error_report = true;
      break;
    }
  }

  const std::string program = args.empty() ? std::string("tolvan") : args[0];
  if (args.size() < 2) {
    print_usage(program, console);
    // Run without arguments, the tool also points to its other interface.
    console.write(kModernPointer);
    return result;
  }

  // Short form: the first argument is already an option and the image name comes from
  // the environment.
  Settings short_settings = settings;
  // The suffix is cut from a copy: args[1] may turn out to be the image name, which must stay as
  // typed, and the group number is kept only when the short form is accepted.
  std::string first = args[1];
  apply_group_suffix(first, short_settings);
  std::uint8_t code = image::option_code_of(first);
  // A lone option that still needs a file falls to the normal form, where there is no args[2], the
  // code becomes 0 and the usage text is printed.
  if (code != 0 && (args.size() >= 3 || needs_no_operand(code) || code == 37)) {
    args[1] = first;
    settings = short_settings;
    bool found = false;
    for (const auto& entry : environment) {
      // The size test passes over an entry with nothing after the "="; "_LAST=2a4ib000" gives
      // "2a4ib000.bin", and the first match wins.
      if (entry.size() > 6 && equal_folded(std::string_view(entry).substr(0, 6), "_last=")) {
        settings.image_name = entry.substr(6) + ".bin";
        found = true;
        break;
      }
    }
    if (!found) {
      console.write("Not settype so unknow BIOS file name...");
      result.status = CommandLineStatus::no_image_name;
      return result;
    }
    settings.first_command_index = 1;
  } else {
    settings.image_name = args[1];
    settings.first_command_index = 2;
    if (args.size() > 2) apply_group_suffix(args[2], settings);
    code = code_at(args, 2);
    // An option without its file is treated from here on like an unknown word.
    if (!(args.size() >= 4 || needs_no_operand(code))) code = 0;
  }

  // The argument after the first command is at index 2 in the short form and 3 in the normal one.
  const bool trailing_argument = settings.first_command_index + 1 < args.size();
  if (code == 0 || (code == 7 && trailing_argument)) {
    result.no_command = code == 0;
    print_usage(program, console);
    return result;
  }
  result.status = CommandLineStatus::run;
  return result;
}

}  // namespace tolvan::cli
