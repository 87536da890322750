/*
 * Builds the dry-run text from two images and their inspection reports. change_report first
 * settles whether the images are equal, cannot be compared in detail, or can be; only in the last
 * case do the member, space, checksum and boot block sections run. Those sections rely on its
 * tests: both layouts read and both images have the same size, which is why their loops bound an
 * index by one image and use it on both. Checksum offsets come from the report of the image before
 * the run.
 */
#include "inspect/change_report.h"

#include <algorithm>
#include <map>

#include "common/notation.h"
#include "image/space_figures.h"
#include "inspect/image_report.h"
#include "platform/format.h"

namespace tolvan::inspect {
namespace {

// "348160 bytes (340.00 KB)"
std::string space_text(std::int64_t size) {
  return platform::format("%s (%.2f KB)", signed_bytes_text(size).c_str(),
                          static_cast<double>(size) / 1024.0);
}

// The members of `from` whose bytes `other` does not hold (as many times as it holds them
// fewer).
std::vector<const MemberFacts*> missing_from(ByteView from_image, const ImageReport& from,
                                             ByteView other_image, const ImageReport& other) {
  // Digest to the number of copies in `other` that are not yet matched. With three equal members
  // in `from` and two in `other`, the first two use up the count and the third is missing.
  std::map<std::string, int> held;
  for (const MemberFacts& m : other.members) ++held[member_digest(other_image, other, m)];
  std::vector<const MemberFacts*> missing;
  for (const MemberFacts& m : from.members) {
    // Looking up an unknown digest inserts it with a count of 0, which leads straight to the
    // missing branch. The reference lets the decrement below reach the map.
    int& left = held[member_digest(from_image, from, m)];
    if (left > 0) {
      --left;
    } else {
      // The pointers lead into from.members, so the report has to outlive the returned list and
      // stay unmodified.
      missing.push_back(&m);
    }
  }
  return missing;
}

void byte_change(std::string& out, const char* what, ByteView before, ByteView after,
                 std::uint64_t at) {
  // An offset outside either image, or an equal byte, adds no line. checksum_changes depends on
  // this, as it takes an empty string to mean that nothing changed.
  if (at >= before.size() || at >= after.size() || before[at] == after[at]) return;
  out += platform::format("  %s at %s: %s -> %s\n", what, offset_text(at).c_str(),
                          hex_text(before[at], 2).c_str(), hex_text(after[at], 2).c_str());
}

void word_change(std::string& out, const char* what, ByteView before, ByteView after,
                 std::uint64_t at) {
  const std::uint16_t a = get_u16(before, at);
  const std::uint16_t b = get_u16(after, at);
  if (a == b) return;
  out += platform::format("  %s at %s: %s -> %s\n", what, offset_text(at).c_str(),
                          hex_text(a, 4).c_str(), hex_text(b, 4).c_str());
}

// Members added, replaced and removed.
std::string member_section(ByteView before, const ImageReport& a, ByteView after,
                           const ImageReport& b) {
  const MemberChanges changes = member_changes(before, a, after, b);
  std::string out = "Members added:";
  out += changes.added.empty() ? " none\n" : "\n";
  for (const MemberFacts& m : changes.added) out += "  " + member_change_text(m) + "\n";
  out += "Members replaced:";
  out += changes.replaced.empty() ? " none\n" : "\n";
  for (const auto& [old_member, new_member] : changes.replaced) {
    out +=
        "  " + member_change_text(old_member) + "\n    -> " + member_change_text(new_member) + "\n";
  }
  out += "Members removed:";
  out += changes.removed.empty() ? " none\n" : "\n";
  for (const MemberFacts& m : changes.removed) out += "  " + member_change_text(m) + "\n";
  return out;
}

std::string space_changes(const ImageReport& a, const ImageReport& b) {
  // The remain figure goes through int32 first because it wraps when the area is overfilled:
  // 0xFFFFF800 then shows as -2048 bytes. Widened directly to 64 bits it would show as about 4 GB.
  return "Total compressed code size: " + space_text(a.space.used) + " -> " +
         space_text(b.space.used) + "\n" +
         "Remain compress code space: " + space_text(static_cast<std::int32_t>(a.space.remain)) +
         " -> " + space_text(static_cast<std::int32_t>(b.space.remain)) + "\n";
}

std::string checksum_changes(ByteView before, ByteView after, const ChecksumFacts& c) {
  std::string sums;
  byte_change(sums, "area sum byte", before, after, c.area_sum_offset);
  byte_change(sums, "companion byte", before, after, c.area_sum_offset + 1);
  if (!c.imd_check) {
    word_change(sums, "image sum word", before, after, c.image_sum_offset);
  } else {
    std::size_t changed = 0;
    // The area is 0x400 bytes long. The bound looks at `before` alone, so `after` must be at least
    // as long; change_report has ruled out unequal sizes by then.
    for (std::uint64_t i = c.image_sum_offset; i < std::uint64_t{c.image_sum_offset} + 0x400; ++i) {
      changed += i < before.size() && before[i] != after[i];
    }
    if (changed != 0) {
      sums += "  IMD area at " + offset_text(c.image_sum_offset) + ": " + bytes_text(changed) +
              " (image sum word " + hex_text(get_u16(before, c.image_sum_offset), 4) + " -> " +
              hex_text(get_u16(after, c.image_sum_offset), 4) + ")\n";
    }
  }
  return "Checksum bytes that would change:" +
         (sums.empty() ? std::string(" none\n") : "\n" + sums);
}

// Bytes past the area end (the boot block, a boot-block VGA ROM) other than the checksum
// fields; nothing when none changes.
std::string boot_block_changes(ByteView before, ByteView after, const ImageReport& a) {
  const ChecksumFacts& c = a.checksums;
  std::size_t other = 0;
  std::uint64_t first = 0;
  for (std::uint64_t i = a.layout.area_end; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    // Checksum fields lie past the area end too. checksum_changes has listed them already, so they
    // are left out here and not counted twice.
    const bool sum_field =
        (i >= c.area_sum_offset && i < c.area_sum_offset + 2ull) ||
        (i >= c.image_sum_offset && i < c.image_sum_offset + (c.imd_check ? 0x400ull : 2ull));
    if (sum_field) continue;
    // The count is tested before it is raised, so only the first differing byte sets the offset
    // shown.
    if (other++ == 0) first = i;
  }
  if (other == 0) return {};
  return platform::format("Bytes past the area end that would change: %zu, from %s\n", other,
                          offset_text(first).c_str());
}

}  // namespace

std::string member_change_text(const MemberFacts& m) {
  return m.item_name + " (" + load_address_text(m.load_segment, m.load_offset) + ") \"" +
         m.stored_name_text + "\" at " + offset_text(m.offset) + ", " + bytes_text(m.span);
}

// Works in two passes: the digests find what each image holds that the other does not, then what
// is left is paired by load segment. Pairs are one to one and taken in report order: two removed
// members and one added member, all with one load segment, give one replacement and one removal.
MemberChanges member_changes(ByteView before, const ImageReport& a, ByteView after,
                             const ImageReport& b) {
  MemberChanges changes;
  std::vector<const MemberFacts*> removed = missing_from(before, a, after, b);
  std::vector<const MemberFacts*> added = missing_from(after, b, before, a);
  for (auto r = removed.begin(); r != removed.end();) {
    auto n = std::find_if(added.begin(), added.end(), [&](const MemberFacts* m) {
      return m->load_segment == (*r)->load_segment;
    });
    if (n == added.end()) {
      ++r;
      continue;
    }
    // The facts are copied into the result, so it does not depend on the reports afterwards. This
    // comes before the erase calls, which end the validity of `n` and `r`.
    changes.replaced.emplace_back(**r, **n);
    added.erase(n);
    // erase returns the next element, so `r` advances here without ++r. The search in `added`
    // starts afresh on the next turn.
    r = removed.erase(r);
  }
  for (const MemberFacts* m : added) changes.added.push_back(*m);
  for (const MemberFacts* m : removed) changes.removed.push_back(*m);
  return changes;
}

std::string change_report(ByteView before, ByteView after,
                          const std::vector<std::string>& extracts) {
  return change_report(before, inspect_image(before), after, extracts);
}

std::string change_report(ByteView before, const ImageReport& a, ByteView after,
                          const std::vector<std::string>& extracts) {
  std::string out = "\n== Dry run: nothing was written ==\n";
  const ImageReport b = inspect_image(after);
  // The sizes must be compared first: this form of std::equal takes no end for the second image
  // and would read past a shorter one.
  const bool same =
      before.size() == after.size() && std::equal(before.begin(), before.end(), after.begin());
  if (same) {
    // With an unreadable layout or a changed size there are no matching offsets to compare, so the
    // report only says that something would change.
    out += "The image would not change.\n";
  } else if (a.layout_error || b.layout_error || before.size() != after.size()) {
    out += "The image would change.\n";
  } else {
    out += member_section(before, a, after, b);
    out += space_changes(a, b);
    out += checksum_changes(before, after, a.checksums);
    out += boot_block_changes(before, after, a);
  }
  // Outside the branches above: an extract writes files even when the image stays as it is.
  if (!extracts.empty()) {
    out += "Files an extract would write:\n";
    for (const std::string& name : extracts) out += "  " + name + "\n";
  }
  return out;
}

}  // namespace tolvan::inspect
