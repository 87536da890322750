// --rom-info, --rom-set-id and --rom-fix-sum: what an option ROM says about itself, and the
// two mends people otherwise make in a hex editor (a sibling chip's device ID, the byte
// sum). Each works on a ROM file or on an option-ROM member of an image, told apart by the
// operand count. A ROM file is written atomically in place; a member is encoded again as an
// add of the mended ROM to its slot would encode it, and the image goes through the write
// guard. With --dry-run nothing is written: the changes are shown instead.
#include <functional>
#include <string>

#include "cli/modern_commands.h"
#include "cli/write_back.h"
#include "components/replace_member.h"
#include "formats/rom_facts.h"
#include "formats/rom_patch.h"
#include "image/image_checksums.h"
#include "inspect/change_report.h"
#include "inspect/check.h"
#include "inspect/image_report.h"
#include "inspect/member_choice.h"
#include "inspect/report_json.h"
#include "inspect/rom_json.h"
#include "inspect/rom_text.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/system_error.h"

namespace tolvan::cli {
namespace {

// In the flag tables of this file, true marks a flag that takes a value (--sum-byte OFFSET) and
// false one that is just present or absent.
constexpr FlagSpec kInfoFlags[] = {{"--json", false}};
constexpr FlagSpec kMendFlags[] = {{"--sum-byte", true}, {"--dry-run", false}};

using Mend = std::function<Result<formats::RomMend>(ByteView rom)>;

// The member MEMBER names, when it holds an option ROM; else the message that says why not.
Result<const inspect::MemberFacts*> rom_member(const inspect::ImageReport& report,
                                               const std::string& image_path,
                                               const std::string& text) {
  // An image whose layout cannot be read is turned away first, before the member text is looked
  // at, so the user hears of the real obstacle and not of a member that was not found.
  if (report.layout_error) return Error{image_path + ": " + *report.layout_error};
  const Result<const inspect::MemberFacts*> chosen = inspect::choose_member(report, text);
  if (!chosen) return Error{image_path + ": " + chosen.message()};
  const inspect::MemberFacts& m = **chosen;
  const std::string name =
      platform::format("%s: member %u (%s)", image_path.c_str(), m.index, m.item_name.c_str());
  // The checks run from the general to the narrow, each with its own message: does the member
  // decode, is it an option ROM by its facts, does its data start with the signature. A caller
  // that gets a member may therefore use its rom facts without testing them again.
  if (m.decode != inspect::DecodeStatus::decoded) {
    return Error{name + " does not decode, so its ROM cannot be read"};
  }
  if (!m.rom) return Error{name + " is not an option ROM"};
  if (!m.rom->signature()) {
    return Error{name + " holds no option ROM: its data does not start 55 AA"};
  }
  // A pointer goes back, not a copy of the facts, so the report passed in must outlive its use.
  // Both callers pass the one that run.facts() refers to.
  return &m;
}

// Prints the facts of a ROM file or of an image's member to run.out. Both forms first fill the
// same RomFacts, so the printing below is shared; the member pointer stays null for a file.
int rom_info(ModernRun& run) {
  const bool file_form = run.operands.size() == 1;
  const inspect::ImageReport* report = nullptr;
  formats::RomFacts facts;
  const inspect::MemberFacts* member = nullptr;
  if (file_form) {
    // In the file form run.image holds the bytes of the ROM file itself, so they are parsed
    // directly and run.facts(), which reports on an image and its members, is not asked for.
    facts = formats::rom_facts(run.image);
  } else {
    report = &run.facts();
    const auto chosen = rom_member(*report, run.image_path, run.operands[1]);
    if (!chosen) {
      run.message("%s", chosen.message().c_str());
      return kExitFailed;
    }
    member = *chosen;
    facts = *member->rom;
  }
  if (run.has_flag("--json")) {
    std::fputs(inspect::dump_json(inspect::rom_document(facts, run.image_path, member)).c_str(),
               run.out);
  } else {
    std::string head = run.image_path;
    if (member) {
      head += platform::format(" member %u (%s, %s)", member->index, member->item_name.c_str(),
                               member->stored_name_text.c_str());
    }
    std::fprintf(run.out, "%s: %u bytes, %s\n%s", head.c_str(), facts.size,
                 inspect::rom_identity_line(facts).c_str(), inspect::rom_text(facts).c_str());
  }
  // Tested after the printing on purpose: a file without the signature still gets its facts shown,
  // and the exit status then tells a script that it is no option ROM. A member without one was
  // already refused by rom_member.
  if (!facts.signature()) {
    run.message("%s is not an option ROM: it does not start 55 AA", run.image_path.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

// What a mend changed, for the messages: "8086:100E -> 8086:10D3 ...".
std::string change_words(const formats::RomFacts& before, const formats::RomMend& mend) {
  // The mended bytes are parsed anew, so the message tells what the ROM now holds and not what was
  // asked for.
  const formats::RomFacts after = formats::rom_facts(mend.rom);
  std::string out;
  const formats::PciData* old_pci = before.pci();
  const formats::PciData* new_pci = after.pci();
  // The ID part appears when both versions have PCI data and an ID differs. Otherwise the text
  // begins with the sum byte.
  if (old_pci && new_pci &&
      (old_pci->vendor_id != new_pci->vendor_id || old_pci->device_id != new_pci->device_id)) {
    out += platform::format("IDs %s -> %s (PCI data structure at 0x%X); ",
                            inspect::pci_id_text(old_pci->vendor_id, old_pci->device_id).c_str(),
                            inspect::pci_id_text(new_pci->vendor_id, new_pci->device_id).c_str(),
                            new_pci->offset);
  }
  // The sum byte's old value is found in the change list. If the list has 0x12 -> 0x30 at that
  // offset, the text says 0x12 -> 0x30; if it has no entry there, the byte kept its value and the
  // text says 0x30 -> 0x30.
  std::uint8_t old_value = mend.rom[mend.sum_byte];
  for (const formats::ByteChange& c : mend.changes) {
    if (c.offset == mend.sum_byte) old_value = c.before;
  }
  out += platform::format("sum byte at 0x%X: 0x%02X -> 0x%02X; the legacy image at 0x%X sums to 0",
                          mend.sum_byte, old_value, mend.rom[mend.sum_byte], mend.image_offset);
  return out;
}

// The byte changes of a ROM file's dry run, one line each.
std::string change_lines(const formats::RomMend& mend) {
  std::string out;
  for (const formats::ByteChange& c : mend.changes) {
    out += platform::format("0x%X: %02X -> %02X\n", c.offset, c.before, c.after);
  }
  return out;
}

// Has three outcomes: no flag gives nullopt with bad false, text that is no offset gives nullopt
// with bad true, and a readable one gives its number. The caller must test bad first, since an
// empty result alone also means that no offset was asked for. Only the text is judged, not whether
// the offset lies inside the ROM.
std::optional<std::uint32_t> sum_byte_flag(const ModernRun& run, bool& bad) {
  bad = false;
  const std::optional<std::string> text = run.flag_value("--sum-byte");
  if (!text) return std::nullopt;
  const auto offset = formats::parse_rom_offset(*text);
  bad = !offset;
  return offset;
}

// Mends a ROM file and writes it here, under its own name, without setting run.new_image as
// mend_member does.
int mend_file(ModernRun& run, const Mend& mend) {
  const Result<formats::RomMend> mended = mend(run.image);
  if (!mended) {
    run.message("%s: not changed: %s", run.image_path.c_str(), mended.message().c_str());
    return kExitFailed;
  }
  const formats::RomFacts before = formats::rom_facts(run.image);
  for (const std::string& note : mended->notes) {
    run.message("%s: %s", run.image_path.c_str(), note.c_str());
  }
  // With no changes the file is not written at all, and the status is still success, so running
  // the same mend twice does no harm to a script.
  if (mended->changes.empty()) {
    run.message("%s: nothing to change (%s)", run.image_path.c_str(),
                change_words(before, *mended).c_str());
    return kExitOk;
  }
  const bool dry = run.has_flag("--dry-run");
  if (dry) std::fputs(change_lines(*mended).c_str(), run.out);
  // Said before the write, so when that fails its message follows this one and ends with the file
  // being unchanged.
  run.message("%s: %s%s", run.image_path.c_str(), change_words(before, *mended).c_str(),
              dry ? " (dry run: nothing written)" : "");
  if (dry) return kExitOk;
  // The atomic write is what makes "it is unchanged" true: a failure leaves the old file whole.
  // The system's reason is fetched straight after, before another call can replace it.
  if (!platform::write_file_atomic(run.image_path, mended->rom)) {
    const platform::SystemError reason = platform::last_system_error();
    run.message("cannot write %s: %s; it is unchanged", run.image_path.c_str(),
                reason.text.c_str());
    return kExitFile;
  }
  return kExitOk;
}

// Mends an option ROM inside an image: the member's data is taken out, mended, and put back into a
// copy of the image. A real run hands that copy on, a dry run reports on it.
int mend_member(ModernRun& run, const Mend& mend) {
  const inspect::ImageReport& report = run.facts();
  const auto chosen = rom_member(report, run.image_path, run.operands[1]);
  if (!chosen) {
    run.message("%s", chosen.message().c_str());
    return kExitFailed;
  }
  const inspect::MemberFacts& m = **chosen;
  const std::string name =
      platform::format("%s: member %u (%s, %s)", run.image_path.c_str(), m.index,
                       m.item_name.c_str(), m.stored_name_text.c_str());
  const Result<Bytes> rom = inspect::member_data(run.image, m);
  if (!rom) {
    run.message("%s: %s", name.c_str(), rom.message().c_str());
    return kExitFailed;
  }
  const Result<formats::RomMend> mended = mend(*rom);
  if (!mended) {
    run.message("%s: not changed: %s", name.c_str(), mended.message().c_str());
    return kExitFailed;
  }
  for (const std::string& note : mended->notes) run.message("%s: %s", name.c_str(), note.c_str());
  const std::string words = change_words(*m.rom, *mended);
  // Leaving here spares a member that needs no mend from being encoded again, and run.new_image
  // stays unset.
  if (mended->changes.empty()) {
    run.message("%s: nothing to change (%s); the image is unchanged", name.c_str(), words.c_str());
    return kExitOk;
  }

  // The work is done on a copy because run.image must stay as read: the dry run compares the two
  // below, and m and report describe the old bytes.
  Bytes after = run.image;
  const Result<components::ReplacedMember> placed =
      components::replace_member_content(after, report.layout, m.offset, mended->rom);
  if (!placed) {
    run.message("%s: not changed: %s", name.c_str(), placed.message().c_str());
    return kExitFailed;
  }
  // Comes after the member is in place and before anything looks at the result, so the inspection,
  // the change report and the guard see the bytes that a real run hands on.
  image::finish_image(after, report.layout);
  // The new image is inspected again because the old facts no longer describe it. The member is
  // looked up by the offset where it was placed; if none is listed there, the message gives the
  // bare offset, 0x2C40 as "at 02C40h".
  const inspect::ImageReport now = inspect::inspect_image(after);
  std::string where = platform::format("at %05Xh", placed->offset);
  for (const inspect::MemberFacts& n : now.members) {
    if (n.offset == placed->offset) {
      where = platform::format("member %u (%s) at %05Xh", n.index,
                               inspect::member_choice_name(n).c_str(), n.offset);
    }
  }
  const bool dry = run.has_flag("--dry-run");
  run.message("%s: %s; encoded again: now %s%s", name.c_str(), words.c_str(), where.c_str(),
              dry ? " (dry run: nothing written)" : "");
  // The real run ends by handing the image over; this function does not write it.
  if (!dry) {
    run.new_image = std::move(after);
    return kExitOk;
  }
  // The image is inspected once, for the report and the guard.
  std::fputs(inspect::change_report(run.image, run.facts(), after, {}).c_str(), run.out);
  ImageWriteBack guard(run.image_path, inspect::checked(run.facts(), run.image),
                       ImageWriteBack::Target::locked_image);
  // Passing false asks for the guard's verdict without a write, so a dry run can end with the
  // failure that the real one would meet: kExitFailed when refused, kExitFile when held back.
  const ImageWriteBack::Result checked = guard.write_back(after, false);
  if (checked == ImageWriteBack::Result::refused) {
    for (const std::string& line : refusal_lines(run.image_path, guard.refused_for())) {
      run.message("%s", line.c_str());
    }
    return kExitFailed;
  }
  // As the real run: held back by the backup of a write that was cut short.
  if (checked == ImageWriteBack::Result::held_back) {
    run.message("%s", unwritten_reason(guard, checked).c_str());
    return kExitFile;
  }
  return kExitOk;
}

// The form by the operand count: FILE [ARG] or IMAGE MEMBER [ARG].
int run_mend(ModernRun& run, std::size_t file_operands, const Mend& mend) {
  // For --rom-set-id the file form has 2 operands (FILE ID) and the member form 3; for
  // --rom-fix-sum they are 1 and 2. In both member forms the member is operands[1].
  if (run.operands.size() == file_operands) return mend_file(run, mend);
  return mend_member(run, mend);
}

int rom_set_id(ModernRun& run) {
  // The ID is the last operand in both forms, so it can be read before the form is known.
  const std::string& id_text = run.operands.back();
  const auto id = formats::parse_pci_id(id_text);
  if (!id) {
    run.message("%s is no VENDOR:DEVICE ID: four hexadecimal digits each, such as 8086:10D3",
                id_text.c_str());
    return kExitUsage;
  }
  bool bad = false;
  const auto sum_byte = sum_byte_flag(run, bad);
  if (bad) {
    run.message("--sum-byte needs an offset: 0x and hexadecimal digits, or decimal digits");
    return kExitUsage;
  }
  // The lambda holds references to id and sum_byte, which is sound because run_mend calls it
  // before this function returns. It must not be stored for later.
  return run_mend(run, 2, [&](ByteView rom) { return formats::set_rom_id(rom, *id, sum_byte); });
}

int rom_fix_sum(ModernRun& run) {
  bool bad = false;
  const auto sum_byte = sum_byte_flag(run, bad);
  if (bad) {
    run.message("--sum-byte needs an offset: 0x and hexadecimal digits, or decimal digits");
    return kExitUsage;
  }
  // An empty sum_byte is passed on as it is, and the ROM's last byte is then the one that balances
  // the sum.
  return run_mend(run, 1, [&](ByteView rom) { return formats::fix_rom_sum(rom, sum_byte); });
}

}  // namespace

// One operand plus an optional one allows the counts 1 and 2, by which rom_info tells its two
// forms apart.
const ModernCommand kRomInfoCommand{
    .name = "--rom-info",
    .usage = "--rom-info [--json] {FILE | IMAGE MEMBER}",
    .help = "an option ROM's facts: size, sum, entry, PCI IDs and class, images, $PnP",
    .operands = 1,
    .optional_operands = 1,
    .reads_image = true,
    .flags = kInfoFlags,
    .run = rom_info,
};

// The counts allowed here, 2 and 3, must agree with the 2 that rom_set_id passes to run_mend.
const ModernCommand kRomSetIdCommand{
    .name = "--rom-set-id",
    .usage = "--rom-set-id [--sum-byte OFFSET] [--dry-run] {FILE | IMAGE MEMBER} VENDOR:DEVICE",
    .help = "set the PCI vendor and device ID of the ROM's legacy image; its sum is made 0",
    .operands = 2,
    .optional_operands = 1,
    .reads_image = true,
    .modifies_image = true,
    .flags = kMendFlags,
    .run = rom_set_id,
};

const ModernCommand kRomFixSumCommand{
    .name = "--rom-fix-sum",
    .usage = "--rom-fix-sum [--sum-byte OFFSET] [--dry-run] {FILE | IMAGE MEMBER}",
    .help = "make the byte sum of the ROM's legacy image 0 (its last byte, or OFFSET)",
    .operands = 1,
    .optional_operands = 1,
    .reads_image = true,
    .modifies_image = true,
    .flags = kMendFlags,
    .run = rom_fix_sum,
};

}  // namespace tolvan::cli
