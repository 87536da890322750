/*
 * Turns the text a user types into one member of an inspected image, and names a member in the
 * same form. choose_member reads the text as an index, then through parse_kind as a kind with an
 * optional slot, then as a stored name. A kind that fits several members ends the search with an
 * error, while one that fits none lets the stored names be tried. Results point into the
 * ImageReport passed in, so the report must outlive them.
 */
#include "inspect/member_choice.h"

#include <array>
#include <cctype>
#include <charconv>
#include <vector>

#include "image/component_types.h"
#include "platform/format.h"

namespace tolvan::inspect {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Gives a value only when the whole text is a number that fits T: with base 16 and a 16-bit T,
// "8000" gives 0x8000, while "10000", "80x" and an empty text give nothing.
template <class T>
std::optional<T> number(std::string_view text, int base) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The code a member of the type gets from its load segment, which is what a member's
// type_code holds: "/ncr" and "/aha" add PCI ROMs, "/acpitbl" adds the "/acpi" member.
std::uint8_t member_code_of(const image::ComponentType& row) {
  if (row.load_source == image::LoadSource::table)
    return image::type_code_of_segment(row.load_segment);
  return row.code;
}

// These codes must stay in step with the cases of slot_matches and member_choice_name: a code
// listed here without a case there would accept a slot that fits no member.
bool has_slots(std::uint8_t code) {
  return code == 1 || code == 13 || code == 17 || code == 53 || code == 4;
}

// A kind named by its switch, without the slash, or by the listing's name of its members.
std::optional<std::uint8_t> kind_code(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::string switch_text(1, '/');
  switch_text.append(name);
  const std::uint8_t code = image::option_code_of(switch_text);
  if (code != 0 && code != image::kNoSwitchCode && code != 7 && code != 37) {
    return member_code_of(*image::component_type(code));
  }
  static constexpr std::array<std::pair<std::string_view, std::uint8_t>, 5> kListingKinds = {
      {{"vga rom", 1}, {"pci rom", 13}, {"isa rom", 17}, {"group rom", 53}, {"other", 4}}};
  for (const auto& [listed, listed_code] : kListingKinds) {
    if (name == listed) return listed_code;
  }
  for (const image::ComponentType& row : image::component_types()) {
    if (row.load_source != image::LoadSource::table) continue;
    // Listing names may end in padding spaces, which a typed name lacks, so the padding goes
    // before the comparison. A name that is all padding is skipped.
    std::string listed = lower(image::listing_name_of(row.load_segment, 0));
    while (!listed.empty() && listed.back() == ' ') listed.pop_back();
    if (!listed.empty() && name == listed) return member_code_of(row);
  }
  return std::nullopt;
}

bool slot_matches(const MemberFacts& m, const std::string& slot) {
  switch (m.type_code) {
    case 1:
    case 13:
    case 17:
      // parse_kind folds the slot to lower case, so it is raised again here: "pci:b" is compared
      // as 'B'. A slot of several characters fits none of these kinds.
      return slot.size() == 1 &&
             image::slot_kind_of(m.load_segment).letter ==
                 static_cast<char>(std::toupper(static_cast<unsigned char>(slot[0])));
    case 53: {
      const auto n = number<unsigned>(slot, 10);
      return n && m.load_segment == image::kGroupBaseSegment + *n;
    }
    case 4: {
      // A further colon and what follows it are ignored: "other:8000:0000" compares just 8000,
      // read as hex, with the load segment.
      const std::string_view segment = std::string_view(slot).substr(0, slot.find(':'));
      const auto s = number<std::uint16_t>(segment, 16);
      return s && m.load_segment == *s;
    }
    default:
      return false;
  }
}

std::string plural_of(std::uint8_t code) {
  switch (code) {
    case 1:
      return "VGA ROMs";
    case 13:
      return "PCI ROMs";
    case 17:
      return "ISA ROMs";
    case 53:
      return "group ROMs";
    case 4:
      return "Other members";
    default:
      return std::string(image::short_name_of(code)) + " members";
  }
}

std::string count_word(std::size_t n) {
  static constexpr std::array<const char*, 11> kWords = {
      "no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"};
  return n < kWords.size() ? kWords[n] : std::to_string(n);
}

std::string choices_text(const std::vector<const MemberFacts*>& found, bool by_index) {
  std::string out;
  for (const MemberFacts* m : found) {
    if (!out.empty()) out += ", ";
    out += by_index ? std::to_string(m->index) : member_choice_name(*m);
    out += " " + m->stored_name_text;
  }
  return out;
}

// Compares the index held in each member, not its position in the list. Digits too large for
// unsigned leave n empty and end in the same errors as an index no member has.
Result<const MemberFacts*> by_index(const ImageReport& report, std::string_view text) {
  const auto n = number<unsigned>(text, 10);
  if (n && *n == 0 && report.system_bios) return &*report.system_bios;
  if (n) {
    for (const MemberFacts& m : report.members) {
      if (m.index == *n) return &m;
    }
  }
  if (report.members.empty())
    return Error{"no member " + std::string(text) + ": the chain is empty"};
  return Error{platform::format("no member %.*s: the chain's members are 1 to %u",
                                static_cast<int>(text.size()), text.data(),
                                report.members.back().index)};
}

}  // namespace

// The slot is cut off first, then the whole remaining name is looked up, and only if that fails
// are trailing digits taken as a slot. This order keeps a switch that itself ends in a digit, such
// as "/oem0", whole.
std::optional<KindChoice> parse_kind(std::string_view text) {
  std::string t = lower(text);
  if (!t.empty() && t[0] == '/') t = t.substr(1);
  std::optional<std::string> slot;
  if (const std::size_t colon = t.find(':'); colon != std::string::npos) {
    slot = t.substr(colon + 1);
    t.resize(colon);
  } else if (t.size() > 2 && t.back() == ']' && t.find('[') != std::string::npos) {
    // The listing's form: "PCI ROM[B]", "GROUP ROM[ 5]".
    const std::size_t open = t.find('[');
    // For "group rom[ 5]" the bracket is at 9 and the size is 13, so two characters, " 5", are
    // taken and the slot becomes "5".
    const std::string inside = t.substr(open + 1, t.size() - open - 2);
    const std::size_t first = inside.find_first_not_of(' ');
    slot = first == std::string::npos ? std::string() : inside.substr(first);
    t.resize(open);
  }
  if (auto code = kind_code(t)) {
    // "pci:" with nothing after the colon is refused, and so is a slot on a kind without slots.
    // Plain "pci" leaves the slot unset, which fits every PCI ROM.
    if (slot && (slot->empty() || !has_slots(*code))) return std::nullopt;
    return KindChoice{*code, slot};
  }
  // "vga2", "isa3", "group5": a kind whose slots are numbered, with the number.
  if (slot) return std::nullopt;
  // "vga2" leaves `digits` at 3, giving the name "vga" and the slot "2". A text without trailing
  // digits, or of digits alone, is no kind.
  std::size_t digits = t.size();
  while (digits > 0 && t[digits - 1] >= '0' && t[digits - 1] <= '9') --digits;
  if (digits == t.size() || digits == 0) return std::nullopt;
  const std::string name = t.substr(0, digits);
  if (name != "vga" && name != "isa" && name != "group") return std::nullopt;
  return KindChoice{*kind_code(name), t.substr(digits)};
}

std::string member_choice_name(const MemberFacts& member) {
  const image::ComponentType* row = image::component_type(member.type_code);
  const std::string kind = row ? std::string(row->switch_text.substr(1)) : "other";
  switch (member.type_code) {
    case 1:
    case 13:
    case 17:
      return kind + ":" + image::slot_kind_of(member.load_segment).letter;
    case 53:
      return kind + ":" + std::to_string(member.load_segment - image::kGroupBaseSegment);
    case 4:
      return platform::format("other:%04X", member.load_segment);
    default:
      return kind;
  }
}

Result<const MemberFacts*> choose_member(const ImageReport& report, std::string_view text) {
  if (all_digits(text)) return by_index(report, text);

  std::optional<std::string> of_kind;  // what the image holds of a kind that fits none
  if (const std::optional<KindChoice> kind = parse_kind(text)) {
    std::vector<const MemberFacts*> found;
    // The System BIOS member is kept outside report.members, so neither a kind nor a stored name
    // reaches it; index 0 does.
    for (const MemberFacts& m : report.members) {
      if (m.type_code == kind->code && (!kind->slot || slot_matches(m, *kind->slot))) {
        found.push_back(&m);
      }
    }
    if (found.size() == 1) return found.front();
    if (found.size() > 1) {
      return Error{count_word(found.size()) + " " + plural_of(kind->code) + ": " +
                   choices_text(found, false) + "; name one"};
    }
    std::vector<const MemberFacts*> all;
    for (const MemberFacts& m : report.members) {
      if (m.type_code == kind->code) all.push_back(&m);
    }
    // Kept for the final error: asking for "pci:C" where just slot B is filled lists pci:B as what
    // the image holds, unless a stored name matches first.
    of_kind = all.empty()
                  ? "the image holds no " + plural_of(kind->code)
                  : "the image's " + plural_of(kind->code) + ": " + choices_text(all, false);
  }

  // An exact match wins over a case-folded one, so members stored as "NIC.ROM" and "nic.rom" can
  // each be chosen by name.
  std::vector<const MemberFacts*> named;
  for (const MemberFacts& m : report.members) {
    if (m.stored_name == text) named.push_back(&m);
  }
  if (named.empty()) {
    for (const MemberFacts& m : report.members) {
      if (lower(m.stored_name) == lower(text)) named.push_back(&m);
    }
  }
  if (named.size() == 1) return named.front();
  if (named.size() > 1) {
    return Error{count_word(named.size()) + " members are named " + std::string(text) + ": " +
                 choices_text(named, true) + "; name one by its index"};
  }
  if (of_kind) return Error{"no member is " + std::string(text) + ": " + *of_kind};
  return Error{"no member is " + std::string(text) +
               " (give the listing's index, a kind such as pci:B, or a stored name)"};
}

}  // namespace tolvan::inspect
