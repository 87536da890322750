#include "inspect/change_report.h"

#include <algorithm>
#include <map>

#include "image/space_figures.h"
#include "inspect/image_report.h"
#include "platform/format.h"

namespace tolvan::inspect {
namespace {

using image::size_text;

std::string member_text(const MemberFacts& m) {
  return platform::format("%s (%04X:%04X) \"%s\" at 0x%X, span 0x%llX", m.item_name.c_str(),
                          m.load_segment, m.load_offset, m.stored_name_text.c_str(), m.offset,
                          static_cast<unsigned long long>(m.span));
}

// The members of `from` whose bytes `other` does not hold (as many times as it holds them
// fewer).
std::vector<const MemberFacts*> missing_from(ByteView from_image, const ImageReport& from,
                                             ByteView other_image, const ImageReport& other) {
  std::map<std::string, int> held;
  for (const MemberFacts& m : other.members) ++held[member_digest(other_image, other, m)];
  std::vector<const MemberFacts*> missing;
  for (const MemberFacts& m : from.members) {
    int& left = held[member_digest(from_image, from, m)];
    if (left > 0) {
      --left;
    } else {
      missing.push_back(&m);
    }
  }
  return missing;
}

void byte_change(std::string& out, const char* what, ByteView before, ByteView after,
                 std::uint64_t at) {
  if (at >= before.size() || at >= after.size() || before[at] == after[at]) return;
  out += platform::format("  %s at 0x%llX: 0x%02X -> 0x%02X\n", what,
                          static_cast<unsigned long long>(at), before[at], after[at]);
}

void word_change(std::string& out, const char* what, ByteView before, ByteView after,
                 std::uint64_t at) {
  const std::uint16_t a = get_u16(before, at);
  const std::uint16_t b = get_u16(after, at);
  if (a == b) return;
  out += platform::format("  %s at 0x%llX: 0x%04X -> 0x%04X\n", what,
                          static_cast<unsigned long long>(at), a, b);
}

// Members added, replaced (an added member of the load segment of a removed one) and removed.
std::string member_changes(ByteView before, const ImageReport& a, ByteView after,
                           const ImageReport& b) {
  std::vector<const MemberFacts*> removed = missing_from(before, a, after, b);
  std::vector<const MemberFacts*> added = missing_from(after, b, before, a);
  std::string replaced;
  for (auto r = removed.begin(); r != removed.end();) {
    auto n = std::find_if(added.begin(), added.end(), [&](const MemberFacts* m) {
      return m->load_segment == (*r)->load_segment;
    });
    if (n == added.end()) {
      ++r;
      continue;
    }
    replaced += "  " + member_text(**r) + "\n    -> " + member_text(**n) + "\n";
    added.erase(n);
    r = removed.erase(r);
  }
  std::string out = "Members added:";
  out += added.empty() ? " none\n" : "\n";
  for (const MemberFacts* m : added) out += "  " + member_text(*m) + "\n";
  out += "Members replaced:";
  out += replaced.empty() ? " none\n" : "\n" + replaced;
  out += "Members removed:";
  out += removed.empty() ? " none\n" : "\n";
  for (const MemberFacts* m : removed) out += "  " + member_text(*m) + "\n";
  return out;
}

std::string space_changes(const ImageReport& a, const ImageReport& b) {
  return "Total compressed code size: " + size_text(a.space.used) + " -> " +
         size_text(b.space.used) + "\n" +
         "Remain compress code space: " + size_text(a.space.remain) + " -> " +
         size_text(b.space.remain) + "\n";
}

std::string checksum_changes(ByteView before, ByteView after, const ChecksumFacts& c) {
  std::string sums;
  byte_change(sums, "area sum byte", before, after, c.area_sum_offset);
  byte_change(sums, "companion byte", before, after, c.area_sum_offset + 1);
  if (!c.imd_check) {
    word_change(sums, "image sum word", before, after, c.image_sum_offset);
  } else {
    std::size_t changed = 0;
    for (std::uint64_t i = c.image_sum_offset; i < std::uint64_t{c.image_sum_offset} + 0x400; ++i) {
      changed += i < before.size() && before[i] != after[i];
    }
    if (changed != 0) {
      sums += platform::format("  IMD area at 0x%X: %zu bytes (image sum word 0x%04X -> 0x%04X)\n",
                               c.image_sum_offset, changed, get_u16(before, c.image_sum_offset),
                               get_u16(after, c.image_sum_offset));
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
    const bool sum_field =
        (i >= c.area_sum_offset && i < c.area_sum_offset + 2ull) ||
        (i >= c.image_sum_offset && i < c.image_sum_offset + (c.imd_check ? 0x400ull : 2ull));
    if (sum_field) continue;
    if (other++ == 0) first = i;
  }
  if (other == 0) return {};
  return platform::format("Bytes past the area end that would change: %zu, from 0x%llX\n", other,
                          static_cast<unsigned long long>(first));
}

}  // namespace

std::string change_report(ByteView before, ByteView after,
                          const std::vector<std::string>& extracts) {
  std::string out = "\n== Dry run: nothing was written ==\n";
  const ImageReport a = inspect_image(before);
  const ImageReport b = inspect_image(after);
  const bool same =
      before.size() == after.size() && std::equal(before.begin(), before.end(), after.begin());
  if (same) {
    out += "The image would not change.\n";
  } else if (a.layout_error || b.layout_error || before.size() != after.size()) {
    out += "The image would change.\n";
  } else {
    out += member_changes(before, a, after, b);
    out += space_changes(a, b);
    out += checksum_changes(before, after, a.checksums);
    out += boot_block_changes(before, after, a);
  }
  if (!extracts.empty()) {
    out += "Files an extract would write:\n";
    for (const std::string& name : extracts) out += "  " + name + "\n";
  }
  return out;
}

}  // namespace tolvan::inspect
