// --add IMAGE KIND FILE: one component added, or replacing the one of its type, without a
// question asked. The add is the DOS command's for the same change ("IMAGE /KIND FILE",
// with "/other SEG:OFF", "/isa FILE SEG:OFF", "/groupN", "/NoCompress"): the same input
// preparation, option-ROM checks, slot search and replacement, so the image gets the same
// bytes. --slot names the VGA, PCI or ISA slot the ROM goes to: the ROM in that slot, if
// any, is released first (as "/pci release" would), then the add starts its slot search
// there.
#include <charconv>
#include <string>

#include "cli/modern_commands.h"
#include "cli/single_edit.h"
#include "components/load_target.h"
#include "components/prepare_component.h"
#include "components/release_extract.h"
#include "formats/address_operand.h"
#include "image/component_types.h"
#include "image/option_codes.h"
#include "inspect/image_report.h"
#include "inspect/member_choice.h"
#include "lzh/member_header.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/standard_streams.h"

namespace tolvan::cli {
namespace {

constexpr FlagSpec kAddFlags[] = {
    {"--slot", true},  {"--stored", false}, {"--load", true},         {"--isa", true},
    {"--group", true}, {"--name", true},    {"--output", true, "-o"},
};

// What the command line says of the add, checked: the command as the DOS command loop
// would hand it to the input preparation, and the slot the ROM goes to.
struct AddPlan {
  // plan_add fills in what the command line decides; modern_add adds the operand, the contents and
  // the stored name once FILE is read.
  components::Command command;
  std::string load_text;
  std::optional<std::uint16_t> slot;  // the slot's segment
  std::string slot_name;              // "pci:B"
};

// Thrown by plan_add and its helpers, and caught around plan_add alone: modern_add prints the
// reason with the usage line and returns kExitUsage. A throw from anywhere later would not be
// caught there.
struct Refusal {
  std::string why;
};

// Plain ASCII, independent of the locale; other characters come back as they are.
char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The segment of the slot `text` names for the VGA, PCI and ISA kinds.
std::uint16_t slot_segment(std::uint8_t code, const std::string& text, bool isa_address) {
  // Text that is not exactly one character becomes '\0', which lies below each range, so "" and
  // "12" fail the same checks as a wrong letter. The ranges adjoin: VGA 1 to 6 are 4080 to 4085,
  // PCI A to Z are 4086 to 409F, ISA A to D are 40A0 to 40A3. PCI "b", for instance, gives 4086 +
  // 1 = 4087.
  const char c = text.size() == 1 ? upper(text[0]) : '\0';
  if (code == kCodeVga) {
    if (c < '1' || c > '6') throw Refusal{"VGA slots are 1 to 6, not " + text};
    return static_cast<std::uint16_t>(0x4080 + (c - '1'));
  }
  if (code == kCodePci) {
    if (c < 'A' || c > 'Z') throw Refusal{"PCI slots are A to Z, not " + text};
    return static_cast<std::uint16_t>(0x4086 + (c - 'A'));
  }
  if (!isa_address) {
    throw Refusal{
        "an ISA ROM without an ISA address always goes to 40A4:0000 (slot 1); "
        "give --isa SEG:OFF for the slots A to D"};
  }
  if (c < 'A' || c > 'D') throw Refusal{"ISA slots with an ISA address are A to D, not " + text};
  return static_cast<std::uint16_t>(0x40A0 + (c - 'A'));
}

// The whole text must be the number: "5x" stops short of the end and "" is an error. "-1" does
// parse, so the sign needs its own test.
int group_number(const std::string& text) {
  int n = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc{} || end != text.data() + text.size() || n < 0 || n >= image::kGroupCount) {
    throw Refusal{"group numbers are 0 to 27, not " + text};
  }
  return n;
}

// The one value a kind's slot and a flag may both give: they must agree.
std::optional<std::string> one_of(const std::optional<std::string>& from_kind,
                                  const std::optional<std::string>& from_flag, const char* flag,
                                  const std::string& kind_text) {
  // The two are compared as text, before any conversion, so "5" and "05" count as two places. With
  // neither given the result is empty and the caller picks its default.
  if (from_kind && from_flag && *from_kind != *from_flag) {
    throw Refusal{kind_text + " and " + flag + " " + *from_flag + " name two places"};
  }
  return from_kind ? from_kind : from_flag;
}

// Checks the kind and its flags against each other and builds the command from them. It only reads
// from the run, and throws Refusal at the first contradiction, so a refused command line leaves
// nothing half done.
AddPlan plan_add(const ModernRun& run) {
  const std::string& kind_text = run.operands[1];
  const auto kind = inspect::parse_kind(kind_text);
  if (!kind) {
    // Tried with and without the slash, so that "btvga" and "/btvga" both get this hint and not
    // the general message below.
    if (image::option_code_of(kind_text) == kCodeBtvga ||
        image::option_code_of("/" + kind_text) == kCodeBtvga) {
      throw Refusal{
          "the boot-block VGA ROM is no member of the chain; write it with the DOS "
          "command IMAGE /btvga FILE"};
    }
    throw Refusal{kind_text +
                  " is no component kind: name one as --list shows it or by its DOS switch "
                  "without the slash (pci, logo, oem0, group:5, ...)"};
  }
  AddPlan plan;
  components::Command& cmd = plan.command;
  cmd.code = components::add_code(kind->code);
  // The switch text comes from the final code, not from what was typed. The lookup is not checked
  // for null, so each code that add_code returns here needs its row among the component types.
  cmd.option = std::string(image::component_type(cmd.code)->switch_text);
  const std::optional<std::string> slot_flag = run.flag_value("--slot");
  const std::optional<std::string> load = run.flag_value("--load");
  const std::optional<std::string> isa = run.flag_value("--isa");
  const std::optional<std::string> group = run.flag_value("--group");
  const bool option_rom = cmd.code == kCodeVga || cmd.code == kCodePci || cmd.code == kCodeIsa;
  if (slot_flag && !option_rom) throw Refusal{"--slot is for the vga, pci and isa kinds"};
  if (load && cmd.code != kCodeOther) {
    throw Refusal{"--load is for the kind other; " + kind_text + " has its own load address"};
  }
  if (isa && cmd.code != kCodeIsa) throw Refusal{"--isa is for the kind isa"};
  if (group && cmd.code != kCodeGroup) throw Refusal{"--group is for the kind group"};
  if (run.has_flag("--stored") && option_rom) {
    throw Refusal{"option ROMs are not stored: a stored member keeps the first slot's address"};
  }
  cmd.store = run.has_flag("--stored");

  std::string address;
  int group_no = 0;
  if (cmd.code == kCodeOther) {
    if (load) {
      // Unlike one_of, this compares the parsed addresses and not their spelling.
      if (kind->slot &&
          formats::parse_other_address(*kind->slot) != formats::parse_other_address(*load)) {
        throw Refusal{kind_text + " and --load " + *load + " name two load addresses"};
      }
      address = *load;
    } else if (kind->slot) {
      // A segment alone gets offset zero: "8000" becomes "8000:0".
      address = kind->slot->find(':') == std::string::npos ? *kind->slot + ":0" : *kind->slot;
    } else {
      throw Refusal{"the kind other needs its load address: --load SEG:OFF, such as 8000:0"};
    }
    if (!formats::parse_other_address(address)) {
      throw Refusal{address + " is no load address (hexadecimal SEG:OFF, such as 8000:0)"};
    }
  }
  if (cmd.code == kCodeGroup) {
    const auto n = one_of(kind->slot, group, "--group", kind_text);
    // Without a number from the kind or the flag, the member goes to group 0.
    group_no = n ? group_number(*n) : 0;
    cmd.group_number = static_cast<std::int16_t>(group_no);
  }
  // Zero stands for "no ISA address" and keeps the slots A to D closed in slot_segment.
  std::uint16_t isa_address = 0;
  if (isa) {
    const auto parsed = formats::parse_isa_address(*isa);
    if (!parsed) throw Refusal{*isa + " is no ISA address (hexadecimal SEG:OFF, such as C800:0)"};
    isa_address = *parsed;
    // Handed on as text, in the place of the argument that follows the file in "/isa FILE
    // SEG:OFF"; the parsed value serves only the checks here.
    cmd.next_argument = *isa;
  }
  // The address is empty except for the kind other, and the group number is 0 except for a group.
  const auto target = components::load_target(cmd.code, address, group_no);
  if (!target) throw Refusal{kind_text + " adds no member"};
  plan.load_text = target->text;
  cmd.segment = target->segment;
  if (option_rom) {
    // With no slot named, plan.slot stays empty and modern_add releases nothing before the add.
    if (const auto slot = one_of(kind->slot, slot_flag, "--slot", kind_text)) {
      plan.slot = slot_segment(cmd.code, *slot, isa_address != 0);
      cmd.slot = plan.slot;
      // substr(1) drops the slash of the switch. slot_segment has refused any text that is not one
      // character, so the first one exists.
      plan.slot_name = std::string(cmd.option.substr(1)) + ":" + upper((*slot)[0]);
    }
  }
  return plan;
}

// The members in the slot the ROM goes to: none, or the one it replaces. Two there are a
// choice the add cannot make.
std::optional<const inspect::MemberFacts*> member_in_slot(const ModernRun& run,
                                                          const inspect::ImageReport& report,
                                                          const AddPlan& plan) {
  // Needs plan.slot to be set. The result has two empty forms: no value means the choice failed
  // and was reported, a null pointer means the slot is free. A pointer found leads into
  // report.members and lives no longer than the report.
  std::vector<const inspect::MemberFacts*> found;
  for (const inspect::MemberFacts& m : report.members) {
    if (m.load_segment == *plan.slot) found.push_back(&m);
  }
  if (found.size() > 1) {
    std::string choices;
    for (const inspect::MemberFacts* m : found) {
      choices += platform::format("%s%u %s", choices.empty() ? "" : ", ", m->index,
                                  m->stored_name_text.c_str());
    }
    run.message("%zu members are in slot %s: %s; release all but one by its index first",
                found.size(), plan.slot_name.c_str(), choices.c_str());
    return std::nullopt;
  }
  return found.empty() ? nullptr : found.front();
}

}  // namespace

// Settles the command line first, then reads FILE, then runs the edit on the image. Nothing is
// written here: the result is left in run.new_image for the dispatcher, which guards and writes it
// or, in a dry run, reports the changes.
int modern_add(ModernRun& run) {
  AddPlan plan;
  try {
    plan = plan_add(run);
  } catch (const Refusal& refusal) {
    run.message("%s", refusal.why.c_str());
    std::fprintf(run.err, "usage: tolvan %.*s\n", static_cast<int>(run.command.usage.size()),
                 run.command.usage.data());
    return kExitUsage;
  }
  run.output_path = run.flag_value("--output");
  if (run.output_path && run.output_path->empty()) {
    run.message("--output needs a file name");
    return kExitUsage;
  }
  const std::string& file = run.operands[2];
  const std::optional<std::string> name = run.flag_value("--name");
  // Standard input has no file name that could serve as the stored name.
  if (file == platform::kStandardStream && !name) {
    run.message("a component from standard input needs its stored name: --name NAME");
    return kExitUsage;
  }
  Bytes contents;
  if (const int status = run.read_input(file, platform::kMaxComponentSize, contents);
      status != kExitOk) {
    return status;
  }
  // Has to wait until the contents are read, since only they show whether FILE is a member
  // already.
  if (name && lzh::has_member_method(contents)) {
    run.message("%s is a member already and keeps its stored name; leave --name out",
                file == platform::kStandardStream ? "standard input" : file.c_str());
    return kExitUsage;
  }
  if (!layout_reads(run)) return kExitFailed;

  components::Command& cmd = plan.command;
  // For standard input the given name stands in for the path, and the bytes come through
  // cmd.contents, which points at the local buffer above. With a real file, --name goes into
  // stored_name and the operand stays the path.
  cmd.operand = file == platform::kStandardStream ? *name : file;
  cmd.contents = &contents;
  if (name && file != platform::kStandardStream) cmd.stored_name = name;

  // A reference to the facts cached in the run; replaced points into them, so they must not be
  // forgotten before the edit is done.
  const inspect::ImageReport& report = run.facts();
  const inspect::MemberFacts* replaced = nullptr;
  if (plan.slot) {
    const auto in_slot = member_in_slot(run, report, plan);
    if (!in_slot) return kExitFailed;
    replaced = *in_slot;
    if (replaced) {
      run.step("%s holds member %u (%s); it is released first", plan.slot_name.c_str(),
               replaced->index, replaced->stored_name_text.c_str());
    }
  }
  run.step("adding %s as %s, load address %s", cmd.operand->c_str(),
           plan.slot ? plan.slot_name.c_str() : cmd.option.c_str() + 1, plan.load_text.c_str());

  // Release and add form one edit: if either does not return Outcome::next, the edit fails and
  // run.new_image stays unset, so a failed add does not cost the old member. The release must come
  // first, because replaced->offset was taken from the image before any change and because the add
  // is to find the slot free.
  const EditResult result = run_operations(run, [&](components::RunContext& ctx) {
    if (replaced) {
      components::Command release;
      release.code = cmd.code;
      release.option = cmd.option;
      if (components::release_chosen(ctx, release, replaced->offset) != components::Outcome::next) {
        return false;
      }
    }
    ctx.load_address_text = plan.load_text;
    return components::prepare_component(ctx, cmd) == components::Outcome::next;
  });
  tell(run, result);
  if (!result.ok) {
    run.message("%s is unchanged", run.image_path.c_str());
    return kExitFailed;
  }
  // run.image still holds the bytes as read, so the two can be compared.
  tell_changes(run, run.image, result.image);
  run.new_image = result.image;
  return kExitOk;
}

// The parser refuses fewer than three operands, which is why the code above indexes operands[1]
// and operands[2] unchecked. modifies_image makes the dispatcher read the image under the
// exclusive lock, except in a dry run, and write new_image back; dry_run admits "--dry-run --add".
const ModernCommand kAddCommand{
    .name = "--add",
    .usage =
        "--add IMAGE KIND FILE [--slot S] [--stored] [--load SEG:OFF] [--isa SEG:OFF] "
        "[--group N] [--name NAME] [-o OUT]",
    .help = "add FILE as a component of KIND (pci, logo, ...), replacing the one it replaces",
    .operands = 3,
    .reads_image = true,
    .modifies_image = true,
    .dry_run = true,
    .flags = kAddFlags,
    .run = modern_add,
};

}  // namespace tolvan::cli
