#pragma once
// Which member of an image a command line names, for the commands that work on one member
// without a menu: the listing's index ("3"; 0 is the System BIOS member), a kind with an
// optional slot ("pci:B", "vga2", "isa:C", "group:5", "logo", "/oem0"), or a stored name
// ("nic.rom"). A name that fits several members is an error that lists the choices.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "inspect/image_report.h"

namespace tolvan::inspect {

// A component kind and, for the kinds that have them, a slot.
struct KindChoice {
  std::uint8_t code = 0;            // option code as a member's type_code gives it
  std::optional<std::string> slot;  // "B", "2", "5" (group), "8000" (other: the segment)
};

// A kind as a user names it: the DOS switch with or without its slash, letter case folded
// ("pci", "/PCI", "ncr" and "aha" name the PCI kind), optionally followed by ":SLOT" or, for
// the kinds whose slots are numbered (vga, isa, group), by the slot's digits ("vga2"). The
// listing's name of a kind works too ("PCI ROM", "GROUP ROM"). Nothing when it is no kind.
std::optional<KindChoice> parse_kind(std::string_view text);

// The member the text names, or an error that says why none was chosen.
Result<const MemberFacts*> choose_member(const ImageReport& report, std::string_view text);

// How a member is named by kind, the way choose_member takes it back: "pci:B", "vga:1",
// "group:5", "logo", "other:8000".
std::string member_choice_name(const MemberFacts& member);

}  // namespace tolvan::inspect
