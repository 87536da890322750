#pragma once
// The command line: banner, image name (normal form, or the short form through `_last`),
// the usage text, and the rules by which the run driver reads one command after another.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace tolvan::cli {

using Arguments = std::vector<std::string>;  // [0] is the program's path

struct Settings {
  std::string image_name;
  std::size_t first_command_index = 2;
  bool error_report = false;
  std::int16_t group_number = 0;
  std::string first_group_argument;  // the "/groupN" text as typed, for messages
};

enum class CommandLineStatus { run, usage, no_image_name };

struct CommandLine {
  CommandLineStatus status = CommandLineStatus::usage;
  Settings settings;
  // The usage text was printed because there is no first command to carry out: an unknown
  // switch, none at all, or one without the file it needs (not for "/D" followed by an
  // argument, which has always printed it).
  bool no_command = false;
};

inline constexpr const char* kBanner = "TOLVAN V2.20 BIOS component editor\n";
// The line after the usage text of a run without arguments.
inline constexpr const char* kModernPointer =
    "Modern interface (--list, --check, --add, --extract ...): see tolvan --help\n";

// Prints the banner; finds the image name and the first command. When the first command is
// not well formed the usage text is printed (status usage); without a `_last=` string in the
// short form, "Not settype so unknow BIOS file name..." (status no_image_name). The first
// command's "/groupN" argument is cut to "/group" in `args`.
CommandLine read_command_line(Arguments& args, const std::vector<std::string>& environment,
                              platform::Console& console);

void print_usage(const std::string& program_path, platform::Console& console);

// Compares with "release" / "extract", folding only A-Z.
bool is_release_word(std::string_view text);
bool is_extract_word(std::string_view text);

// True when the argument after `index` exists and is not an option.
bool has_operand(const Arguments& args, std::size_t index);

std::size_t next_command_index(std::size_t index, bool had_operand, std::uint8_t option_code,
                               std::uint16_t isa_address);

}  // namespace tolvan::cli
