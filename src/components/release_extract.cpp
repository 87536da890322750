// Release and extract: find the member of a component option by its load segment (for the
// VGA, PCI and ISA slots through a menu of the slots in use), then take it out of the chain
// or decode it back into a file.
#include "components/release_extract.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "components/extract_name.h"
#include "components/failure_note.h"
#include "components/slot_menu.h"
#include "components/work_files.h"
#include "formats/logo_bitmap.h"
#include "image/chain.h"
#include "image/component_types.h"
#include "image/option_codes.h"
#include "lzh/member_header.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/system_error.h"

namespace tolvan::components {
namespace {

// The member a command works on, and how its messages name it.
struct Target {
  const Command& command;
  std::optional<SlotFamilyInfo> family;
  char letter = '\0';  // slot letter of the chosen index (slot families only)

  std::string short_name() const { return std::string(image::short_name_of(command.code)); }
  // "PCI-C" or "Logo": the bracketed name of the messages after a member was found.
  std::string tag() const {
    return family ? platform::format("%s-%c", family->label, letter) : short_name();
  }
};

// The first member in chain order whose load segment is `segment` (the offset word is not
// compared). The walk ends at erased flash, at a position that holds no whole member, or at
// the image end.
std::optional<image::ChainEntry> find_member(ByteView image, std::uint32_t chain_start,
                                             std::uint16_t segment) {
  for (const image::ChainEntry& e : image::chain_members(image, chain_start, image.size())) {
    if (e.load_segment() == segment) return e;
  }
  return std::nullopt;
}

Outcome not_found(RunContext& ctx, const Target& t) {
  platform::Console& console = ctx.console;
  if (t.family) {
    console.print_highlighted("Can't found [%s] ROM...\n", t.family->label);
  } else if (t.command.code == kCodeGroup) {
    console.print_highlighted("Can't found [%s%d] ROM...\n", t.short_name().c_str(),
                              static_cast<int>(t.command.group_number));
  } else {
    console.print_highlighted("Can't found [%s] ROM...\n", t.short_name().c_str());
  }
  // Nothing was released or extracted: a failure of the command for "/err".
  return Outcome::next_failed;
}

void report_extracted(RunContext& ctx, const Target& t, const std::string& name) {
  if (t.family) {
    ctx.console.print("[%s-%c] ROM is extracted to %s\n", t.family->label, t.letter,
                      platform::printable(name).c_str());
  } else {
    ctx.console.print("[%s] ROM is extracted to %s", t.short_name().c_str(),
                      platform::printable(name).c_str());
  }
}

void report_released(RunContext& ctx, const Target& t) {
  if (t.family) {
    ctx.console.print("[%s-%c] ROM is release\n", t.family->label, t.letter);
  } else {
    ctx.console.print("[%s] ROM is release", t.short_name().c_str());
  }
}

Outcome release_member(RunContext& ctx, const Target& t, const image::ChainEntry& member) {
  // Compaction works below the area end only; a member found past it cannot be taken out.
  if (member.offset >= ctx.layout.area_end) {
    ctx.console.print_highlighted(
        "[%s] ROM lies past the end of the compressed area (%05Xh); not released", t.tag().c_str(),
        member.offset);
    return Outcome::next_failed;
  }
  const image::Compaction c =
      image::remove_member(ctx.image, member.offset, member.span, ctx.layout.area_end);
  if (!c.done) {
    ctx.console.print_highlighted(
        "[%s] ROM not released: the member at %05Xh runs too far past the area end",
        t.tag().c_str(), c.blocking_member);
    return Outcome::next_failed;
  }
  report_released(ctx, t);
  return Outcome::next;
}

// One line of standard input; the end of the input reads as an empty line. The prompt is
// out before the run waits for the answer, also on a pipe (" | tee log").
std::string read_answer(RunContext& ctx) {
  ctx.console.flush();
  std::string answer = ctx.input.read_line().value_or("");
  if (ctx.input.is_terminal()) ctx.console.input_echoed();
  return answer;
}

// The name the extract writes to: the typed answer, or the default from the stored name.
std::optional<std::string> ask_extract_name(RunContext& ctx, const std::string& stored) {
  const std::optional<std::string> fallback = default_extract_name(stored);
  ctx.console.print("Enter an extract file Name :(%s) ",
                    platform::printable(fallback.value_or(stored)).c_str());
  const std::string answer = read_answer(ctx);
  if (answer.empty() && !fallback) {
    ctx.console.print_highlighted(
        "The stored name \"%s\" is not a usable file name; type a name to extract to.",
        platform::printable(stored).c_str());
    return std::nullopt;
  }
  const std::string name = answer.empty() ? *fallback : answer;
  if (!usable_file_name(name)) {
    ctx.console.print_highlighted("The name typed is not a usable file name.");
    return std::nullopt;
  }
  if (platform::same_file(name, ctx.image_path)) {
    ctx.console.print_highlighted("%s is the image being edited; extract to another name.",
                                  platform::printable(name).c_str());
    return std::nullopt;
  }
  return name;
}

// Removes the work file `work`, which has become the file `path`, unless `path` is that very
// file (an extract to the work file's own name).
void remove_become(const std::string& work, const std::string& path) {
  if (!platform::same_file(work, path)) platform::remove_file(work);
}

// Turns the extracted logo bitmap `logo` (what `path` holds now) into a BMP under the same
// name, through "StdBMP.BMP" as the tool always has. A file that is no logo bitmap is kept as
// extracted. The BMP is written from memory: neither file is read back.
bool convert_extracted_logo(RunContext& ctx, const std::string& name, const std::string& path,
                            ByteView logo) {
  const formats::BmpConversion bmp = formats::convert_logo_to_bmp(logo);
  if (!bmp.error.empty()) {
    ctx.console.print_highlighted("%s is kept as extracted: %s", platform::printable(name).c_str(),
                                  bmp.error.c_str());
    return false;
  }
  const std::string std_bmp = ctx.work_file(kStdBmpFile);
  const bool made = platform::write_file(std_bmp, bmp.bmp);
  if (!made || !platform::write_file(path, bmp.bmp)) {
    const platform::SystemError reason = platform::last_system_error();
    const std::string failed = made ? platform::printable(name) : std::string(kStdBmpFile);
    ctx.console.print_highlighted("Can't write the BMP of %s; %s is kept as extracted",
                                  platform::printable(name).c_str(),
                                  platform::printable(name).c_str());
    note_failure(ctx.console, "cannot write " + failed, reason,
                 "clear the name (or free space), then extract it again");
    return false;
  }
  remove_become(std_bmp, path);
  ctx.extracted = bmp.bmp;
  return true;
}

// Decodes the member into `path` (the file the user named, or where a dry run or the
// modern interface keeps it), named `name` in the messages.
Outcome extract_member_to(RunContext& ctx, const Target& t, const image::ChainEntry& member,
                          const std::string& name, const std::string& path) {
  ctx.extracted.reset();
  const ByteView span = slice(ctx.image, member.offset, member.span);
  Bytes copy(span.begin(), span.end());
  // An ISA member keeps its ISA address in the load offset word; its header sum is that of
  // the header with the word 0.
  if (t.command.code == kCodeIsa) put_u16(copy, lzh::member_field::kLoadOffset, 0);
  const std::string extract_copy = ctx.work_file(kExtractCopy);
  if (!platform::write_file(extract_copy, copy)) {
    const platform::SystemError reason = platform::last_system_error();
    ctx.console.print_highlighted("Can't create %s; nothing extracted", kExtractCopy);
    note_failure(ctx.console, std::string("cannot write the work file ") + kExtractCopy, reason,
                 kWorkFileAdvice);
    return Outcome::next_failed;
  }
  // The copy goes into "FILE_BUF.BIN" and the data into "original.tmp", as they always
  // have; the data is decoded and written out from memory, neither file is read back.
  const lzh::DecodeResult result = decode_member(ctx, copy);
  platform::remove_file(extract_copy);
  // One write replaces an existing file of the chosen name; "original.tmp" keeps the data
  // until the file is in its place, and then has become it.
  if (!platform::write_file(path, result.data)) {
    const platform::SystemError reason = platform::last_system_error();
    ctx.console.print_highlighted("Can't write %s; the extracted data is kept in %s",
                                  platform::printable(name).c_str(), kOriginalFile);
    note_failure(ctx.console, "cannot write " + platform::printable(name), reason,
                 std::string("copy ") + kOriginalFile +
                     " to where it should go, or extract "
                     "again to another name");
    return Outcome::next_failed;
  }
  remove_become(ctx.work_file(kOriginalFile), path);
  ctx.extracted = result.data;
  if (result.unknown_method) {
    ctx.console.print_highlighted("WARNING: %s is empty: the member's method can't be decoded",
                                  platform::printable(name).c_str());
    return Outcome::next_failed;
  }
  bool ok = true;
  if (t.command.code == kCodeLogo || t.command.code == kCodeEpa) {
    ok = convert_extracted_logo(ctx, name, path, result.data);
  }
  if (result.header.crc_usable() && result.crc != result.header.crc) {
    ctx.console.print_highlighted("WARNING: CRC error in %s (stored %04Xh, extracted %04Xh)",
                                  platform::printable(name).c_str(), result.header.crc, result.crc);
    return Outcome::next_failed;
  }
  if (!ok) return Outcome::next_failed;
  report_extracted(ctx, t, name);
  return Outcome::next;
}

Outcome extract_member(RunContext& ctx, const Target& t, const image::ChainEntry& member) {
  const std::optional<std::string> name = ask_extract_name(ctx, member.stored_name());
  if (!name) return Outcome::next_failed;
  // A dry run names the file instead of writing it; the data goes to a private name.
  if (ctx.dry_run) ctx.dry_run->extracts.push_back(*name);
  const std::string path = ctx.dry_run ? ctx.work_file("dry-run-extract") : *name;
  return extract_member_to(ctx, t, member, *name, path);
}

// The target of a member chosen beforehand: its slot letter from its load segment.
std::optional<image::ChainEntry> chosen_member(RunContext& ctx, std::uint32_t member_offset,
                                               Target& target) {
  const image::ChainEntry e = image::chain_entry_at(ctx.image, member_offset);
  if (!e.is_member()) {
    ctx.console.print_highlighted("No member at %05Xh", member_offset);
    return std::nullopt;
  }
  if (target.family) {
    const int index = e.load_segment() - target.family->base_segment;
    target.letter = slot_letter(target.family->family, index);
  }
  return e;
}

}  // namespace

Outcome release_or_extract(RunContext& ctx, const Command& command, bool release) {
  Target target{command, slot_family_of(command.code)};
  std::uint16_t segment = command.segment;
  if (target.family) {
    const SlotFamilyInfo& family = *target.family;
    const std::vector<SlotCandidate> candidates =
        slot_candidates(ctx.image, ctx.layout.chain_start, family);
    for (const SlotCandidate& c : candidates) {
      ctx.console.print("%s ROM - - - [%c] : %s\n", family.label,
                        slot_letter(family.family, c.index), platform::printable(c.name).c_str());
    }
    if (candidates.empty()) return not_found(ctx, target);
    int index = candidates.back().index;
    if (candidates.size() > 1) {
      ctx.console.write("Enter a choice:");
      const std::optional<int> choice = menu_choice(family.family, read_answer(ctx));
      // An invalid or empty answer ends the run, changing nothing.
      if (!choice) return Outcome::end_failed;
      index = *choice;
    }
    // An answer past the family's slots ("5" or "J" for ISA) names no slot of the family.
    if (index >= family.slot_count) return not_found(ctx, target);
    segment = static_cast<std::uint16_t>(family.base_segment + index);
    target.letter = slot_letter(family.family, index);
  }
  const std::optional<image::ChainEntry> member =
      find_member(ctx.image, ctx.layout.chain_start, segment);
  if (!member) return not_found(ctx, target);
  return release ? release_member(ctx, target, *member) : extract_member(ctx, target, *member);
}

Outcome release_chosen(RunContext& ctx, const Command& command, std::uint32_t member_offset) {
  Target target{command, slot_family_of(command.code)};
  const auto member = chosen_member(ctx, member_offset, target);
  if (!member) return Outcome::next_failed;
  return release_member(ctx, target, *member);
}

Outcome extract_chosen(RunContext& ctx, const Command& command, std::uint32_t member_offset,
                       const std::string& name, const std::string& path) {
  Target target{command, slot_family_of(command.code)};
  const auto member = chosen_member(ctx, member_offset, target);
  if (!member) return Outcome::next_failed;
  return extract_member_to(ctx, target, *member, name, path);
}

}  // namespace tolvan::components
