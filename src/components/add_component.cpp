// The add walk. From the chain start, at each position p:
//   erased flash     the chain ends: the new member goes to p;
//   no whole member  nothing may be written over such bytes: the add fails;
//   a member         for a VGA, PCI or ISA add, an option-ROM member (0x4080..0x40A6) is
//                    expanded and compared with the new ROM: a different ROM marks its slot
//                    taken (moving the target slot on when it held the target), the same ROM
//                    (PCI identity, or the ISA ROM's leading bytes) is replaced; any member
//                    at the target segment is replaced; a replaced member is removed from the
//                    chain and the walk looks at p again. A CPU micro code member is captured
//                    for the micro-code table.
// The walk stops without a free position at area end - 64.
#include "components/add_component.h"

#include <algorithm>

#include "common/fatal.h"
#include "components/failure_note.h"
#include "components/microcode.h"
#include "components/new_member.h"
#include "components/work_files.h"
#include "image/chain.h"
#include "image/component_types.h"
#include "image/fit_rule.h"
#include "image/option_codes.h"
#include "lzh/member_header.h"
#include "platform/files.h"
#include "platform/system_error.h"

namespace tolvan::components {
namespace {

constexpr std::uint16_t kOptionRomFirst = 0x4080;  // members compared during a ROM add
constexpr std::uint16_t kOptionRomLast = 0x40A6;
constexpr std::uint16_t kRelabelLast = 0x40A7;  // slots a new ROM can be given
constexpr std::uint16_t kVgaLast = 0x4085;
constexpr std::uint16_t kPciLast = 0x409F;
constexpr std::uint16_t kIsaLast = 0x40A7;

bool is_option_rom_add(std::uint8_t code) {
  return code == kCodeVga || code == kCodePci || code == kCodeIsa;
}

// The first slot above `segment` that is not marked taken.
std::uint16_t next_free_slot(const SlotTable& slots, std::uint16_t segment) {
  std::uint16_t s = static_cast<std::uint16_t>(segment + 1);
  while (slots.is_taken(s)) ++s;
  return s;
}

// The warning when the slot search ran out of slots of the add's class. PCI has one too:
// without it a 27th PCI ROM would be relabelled into an ISA slot.
const char* slot_limit_warning(std::uint8_t code, std::uint16_t target) {
  if (code == kCodeVga && target > kVgaLast) return "WARNING : VGA ROM Max 6 slots.";
  if (code == kCodePci && target > kPciLast) return "WARNING : PCI ROM Max 26 slots.";
  if (code == kCodeIsa && target > kIsaLast) return "WARNING : ISA ROM Max 8 slots.";
  return nullptr;
}

// The content of an option-ROM member: the member with its load offset word zeroed (where
// an ISA member keeps its address outside the header sum), decoded in memory. The copy goes
// into "FILE_BUF.STV" for the time of the comparison and the data into "original.tmp", as
// they always have; neither is read back.
std::optional<Bytes> option_rom_content(RunContext& ctx, const image::ChainEntry& member) {
  const ByteView span = slice(ctx.image, member.offset, member.span);
  Bytes copy(span.begin(), span.end());
  put_u16(copy, lzh::member_field::kLoadOffset, 0);
  if (ctx.no_work_files) {
    Bytes data = decode_member(ctx, copy).data;
    data.resize(std::min(data.size(), formats::kRomBytesCompared));
    return data;
  }
  const std::string compare_copy = ctx.work_file(kCompareCopy);
  if (!platform::write_file(compare_copy, copy)) {
    const platform::SystemError reason = platform::last_system_error();
    ctx.console.print_highlighted("Can't create %s to compare the option ROM at %05Xh",
                                  kCompareCopy, member.offset);
    note_failure(ctx.console, std::string("cannot write the work file ") + kCompareCopy, reason,
                 kWorkFileAdvice);
    return std::nullopt;
  }
  lzh::DecodeResult decoded;
  try {
    decoded = decode_member(ctx, copy);
  } catch (const FatalError&) {
    platform::remove_file(compare_copy);
    throw;
  }
  platform::remove_file(compare_copy);
  // The whole content: an ISA comparison reads as many bytes as the add holds (at most the
  // first 32,768), the PCI identity is read wherever the ROM's pointer at 0x18 leads.
  return std::move(decoded.data);
}

bool same_rom(const AddRequest& request, ByteView content) {
  if (request.code == kCodeIsa) return formats::isa_content_matches(content, request.rom_bytes);
  const auto identity = formats::pci_identity_of(content);
  return identity && request.pci_identity && *identity == *request.pci_identity;
}

// How the new member is formed at p for the (possibly moved) target segment.
NewMember new_member_at(const AddRequest& request, std::uint64_t p, std::uint16_t target) {
  if (request.store_mode) return stored_member_at(request.member_source, p);
  const bool relabel = is_option_rom_add(request.code) && target >= kOptionRomFirst &&
                       target <= kRelabelLast &&
                       (request.code != kCodeIsa || request.isa_address != 0);
  if (!relabel) return plain_member(request.member_source);
  std::optional<std::uint16_t> isa_address;
  if (request.code == kCodeIsa) isa_address = request.isa_address;
  return relabelled_member(request.member_source, target, isa_address);
}

Outcome not_enough_space(RunContext& ctx, std::uint64_t overflow) {
  ctx.console.print_highlighted("%s have not enough space for adding ROM. (Over %04Xh bytes)",
                                ctx.image_name.c_str(), static_cast<unsigned>(overflow & 0xFFFF));
  ctx.console.write("\n");
  return Outcome::next_failed;
}

// A replacement would have to move a member that reaches past the room an add may use.
Outcome member_cannot_move(RunContext& ctx, const AddRequest& request, std::uint32_t member) {
  ctx.console.print_highlighted("%s not added: the member at %05Xh runs too far past the area end",
                                request.component_name.c_str(), member);
  return Outcome::next_failed;
}

// The figure of the not-enough-space message: how far what is written of the new member,
// placed at p, ends past area end + 64 (0 when it ends before).
std::uint64_t overflow_figure(const image::Fit& fit) {
  return fit.past_area_room == 0 ? 0 : fit.past_area_room - 1;
}

std::uint64_t overflow_at(const AddRequest& request, const image::ImageLayout& layout,
                          std::uint64_t p, std::uint16_t target) {
  return overflow_figure(
      image::member_fit(layout, p, p + new_member_at(request, p, target).length));
}

// The chain ends at p, below area end - 64: the new member is formed for p and written
// there when it fits.
Outcome place_new_member(RunContext& ctx, const AddRequest& request, std::uint64_t p,
                         std::uint16_t target) {
  const NewMember member = new_member_at(request, p, target);
  if (member.padding_does_not_fit) {
    ctx.console.print_highlighted("%s: stored name too long to align the data to 16 bytes",
                                  request.component_name.c_str());
    return Outcome::next_failed;
  }
  const image::Fit fit = image::member_fit(ctx.layout, p, p + member.length);
  if (!fit.fits()) return not_enough_space(ctx, overflow_figure(fit));

  if (request.store_mode) {
    ctx.console.print("Combine %s file to %s...\n", request.component_name.c_str(),
                      ctx.image_name.c_str());
  }
  const auto out = std::span<std::uint8_t>(ctx.image).subspan(
      static_cast<std::size_t>(p), static_cast<std::size_t>(member.length));
  copy_new_member(out, request.member_source, member);
  return Outcome::next;
}

}  // namespace

Outcome add_component(RunContext& ctx, const AddRequest& request) {
  if (!holds_member_header(request.member_source)) {
    ctx.console.print_highlighted("%s holds no member to add", request.component_name.c_str());
    return Outcome::next_failed;
  }
  const bool rom_add = is_option_rom_add(request.code);
  const std::uint64_t bound = image::walk_bound(ctx.layout);
  std::uint16_t target = request.segment;
  std::uint64_t p = ctx.layout.chain_start;

  while (p < bound) {
    const image::ChainEntry e = image::chain_entry_at(ctx.image, static_cast<std::uint32_t>(p));
    if (e.kind == image::ChainStop::erased) return place_new_member(ctx, request, p, target);
    if (!e.is_member()) break;  // bytes that are neither a member nor erased flash

    const std::uint16_t seg = e.load_segment();
    bool matched = false;
    if (rom_add && seg >= kOptionRomFirst && seg <= kOptionRomLast) {
      const auto content = option_rom_content(ctx, e);
      if (!content) return Outcome::next_failed;
      matched = same_rom(request, *content);
      if (!matched) {
        ctx.slots.mark(seg);
        if (seg == target) target = next_free_slot(ctx.slots, seg);
      }
      if (const char* warning = slot_limit_warning(request.code, target)) {
        ctx.console.highlighted(warning);
        return Outcome::next_failed;
      }
    }
    if (seg == target || matched) {
      if (request.code == kCodeIsa) {
        ctx.console.print_highlighted("CAUTION : This [%s] ISA ROM Exist",
                                      request.component_name.c_str());
        return Outcome::next_failed;
      }
      // The member that followed is now at p. p lies below the area end, so each removal
      // shortens the chain from p and the walk moves on.
      const image::Compaction c =
          image::remove_member(ctx.image, e.offset, e.span, ctx.layout.area_end);
      if (!c.done) return member_cannot_move(ctx, request, c.blocking_member);
      continue;
    }
    if (seg == image::kMicrocodeSegment) microcode_capture(ctx, e.offset);
    p = e.next();
  }
  return not_enough_space(ctx, overflow_at(request, ctx.layout, p, target));
}

}  // namespace tolvan::components
