#include "image/chain.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/image_builder.h"

namespace tolvan::image {
namespace {

using testing::build_image;
using testing::Bytes;
using testing::bytes_of;
using testing::ImagePlan;
using testing::make_member_file;
using testing::make_stored_member;
using testing::MemberPlan;
using testing::normal_image;
using testing::read_members;

MemberPlan member(std::uint16_t segment, const char* name, std::size_t size, std::uint8_t fill) {
  return {.segment = segment, .name = name, .data = Bytes(size, fill)};
}

TEST(Chain, ClassifiesEveryKindOfPosition) {
  const Bytes stored = make_member_file(member(0x4000, "logo.bmp", 16, 0x11));  // 51 + 1 bytes
  auto with_size = [&](std::uint32_t size) {
    Bytes b = stored;
    tolvan::put_u32(b, 7, size);
    return b;
  };
  Bytes upper = stored;
  upper[3] = 'L';
  upper[4] = 'H';
  // window_ends: what chain_end_at says of the header window alone.
  const struct {
    const char* what;
    Bytes bytes;
    ChainStop kind;
    bool window_ends;
  } cases[] = {
      {"member", stored, ChainStop::member, false},
      {"member without its end mark", Bytes(stored.begin(), stored.end() - 1), ChainStop::member,
       false},
      {"erased flash", Bytes(64, 0xFF), ChainStop::erased, true},
      {"erased flash, 11 bytes", Bytes(11, 0xFF), ChainStop::erased, true},
      {"upper-case method", upper, ChainStop::not_member, true},
      {"zeros", Bytes(64, 0), ChainStop::not_member, true},
      {"10 bytes", Bytes(stored.begin(), stored.begin() + 10), ChainStop::truncated, true},
      {"header cut", Bytes(stored.begin(), stored.begin() + 30), ChainStop::truncated, false},
      {"data cut", Bytes(stored.begin(), stored.end() - 2), ChainStop::truncated, false},
      {"size wrapping 32 bits", with_size(0xFFFFFFF0u), ChainStop::truncated, false},
      {"empty", Bytes{}, ChainStop::truncated, true},
  };
  for (const auto& c : cases) {
    const ChainEntry e = chain_entry_at(c.bytes, 0);
    EXPECT_EQ(e.kind, c.kind) << c.what;
    EXPECT_EQ(chain_end_at(e.window), c.window_ends) << c.what;
    if (!e.is_member()) {
      EXPECT_EQ(e.span, 0u) << c.what;
    }
  }

  const ChainEntry e = chain_entry_at(stored, 0);
  EXPECT_EQ(e.span, stored.size());
  EXPECT_EQ(e.next(), stored.size());
  EXPECT_EQ(e.load_segment(), 0x4000);
  EXPECT_EQ(e.stored_name(), "logo.bmp");
  EXPECT_EQ(e.method_digit(), '0');
  EXPECT_EQ(e.header.size(), 35u);
  EXPECT_EQ(chain_entry_at(stored, 100).kind, ChainStop::truncated);  // past the end
}

TEST(Chain, NamesAreReadWholePastTheHeaderWindow) {
  const std::string name(100, 'n');
  const Bytes file = make_member_file({.segment = 0x4086, .name = name, .data = Bytes(8, 1)});
  const ChainEntry e = chain_entry_at(file, 0);
  ASSERT_TRUE(e.is_member());
  EXPECT_EQ(e.window.size(), 64u);
  EXPECT_EQ(e.stored_name(), name);
}

TEST(Chain, StoredNamesEndAtTheirFirstZeroByte) {
  // A stored-mode member pads its header after the name: a 0 byte, then filler that the
  // name length counts too.
  const struct {
    std::string field;
    std::string name;
  } cases[] = {
      {std::string("nc.bin\0\xff\x7e\x20\xff", 11), "nc.bin"},
      {std::string("\0abc", 4), ""},
      {"plain.rom", "plain.rom"},
  };
  for (const auto& c : cases) {
    const Bytes file = make_member_file({.segment = 0x4045, .name = c.field, .data = Bytes(4, 1)});
    const ChainEntry e = chain_entry_at(file, 0);
    ASSERT_TRUE(e.is_member());
    EXPECT_EQ(e.stored_name(), c.name);
  }
  // The name field never reaches past the header given.
  Bytes header = {30, 0, '-', 'l', 'h', '0', '-'};
  header.resize(22, 0);
  header[21] = 200;
  header.push_back('x');
  EXPECT_EQ(stored_name_of(header), "x");
}

TEST(Chain, WalksStopAtTheBoundAndAtTheImageEnd) {
  ImagePlan plan = normal_image();
  plan.members = {member(0x4000, "a", 0x100, 1), member(0x4001, "b", 0x200, 2),
                  member(0x4002, "c", 0x300, 3)};
  const Bytes image = build_image(plan);
  const auto all = chain_members(image, 0x10000, image.size());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].offset, all[0].next());
  EXPECT_EQ(chain_entry_at(image, static_cast<std::uint32_t>(all[2].next())).kind,
            ChainStop::erased);
  // The listing bound: a member whose next position reaches the bound is the last one.
  EXPECT_EQ(chain_members(image, 0x10000, all[1].next()).size(), 2u);
  EXPECT_EQ(chain_members(image, 0x10000, all[1].next() + 1).size(), 3u);

  // Members back to back up to the image end, never reaching erased flash: the walk ends
  // at the last whole member.
  const Bytes one = make_member_file(member(0x4000, "x", 5, 0x22));
  Bytes packed(0x1000 * one.size() + 7);
  for (std::size_t i = 0; i + one.size() <= packed.size(); i += one.size()) {
    std::copy(one.begin(), one.end(), packed.begin() + static_cast<std::ptrdiff_t>(i));
  }
  EXPECT_EQ(chain_members(packed, 0, packed.size()).size(), 0x1000u);

  // A member claiming 0xFFFFFFF0 bytes ends the walk instead of wrapping back.
  Bytes wrapping = image;
  tolvan::put_u32(wrapping, all[1].offset + 7, 0xFFFFFFF0u);
  EXPECT_EQ(chain_members(wrapping, 0x10000, wrapping.size()).size(), 1u);
}

struct ThreeMembers {
  Bytes image;
  std::vector<MemberPlan> plans;
  std::vector<ChainEntry> entries;
};

ThreeMembers three_members() {
  ThreeMembers t;
  ImagePlan plan = normal_image();
  plan.members = {member(0x4000, "logo.bmp", 0x123, 0xA1), member(0x4086, "pci.rom", 0x456, 0xB2),
                  member(0x4003, "acpi.bin", 0x789, 0xC3)};
  t.plans = plan.members;
  t.image = build_image(plan);
  t.entries = chain_members(t.image, 0x10000, t.image.size());
  return t;
}

bool all_ff(const Bytes& image, std::uint64_t from, std::uint64_t to) {
  return std::all_of(image.begin() + static_cast<std::ptrdiff_t>(from),
                     image.begin() + static_cast<std::ptrdiff_t>(to),
                     [](std::uint8_t b) { return b == 0xFF; });
}

TEST(RemoveMember, ClosesTheGapAndFillsToTheAreaEnd) {
  constexpr std::uint32_t kAreaEnd = 0x3C000;
  for (std::size_t removed = 0; removed < 3; ++removed) {
    ThreeMembers t = three_members();
    const Bytes before = t.image;
    const ChainEntry& gone = t.entries[removed];
    const Compaction c = remove_member(t.image, gone.offset, gone.span, kAreaEnd);
    ASSERT_TRUE(c.done);
    const std::uint64_t end = c.chain_end;

    const auto found = read_members(t.image);
    ASSERT_EQ(found.size(), 2u) << removed;
    std::uint64_t p = 0x10000;
    std::size_t k = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      if (i == removed) continue;
      EXPECT_EQ(found[k].offset, p) << removed;
      EXPECT_EQ(found[k].segment, t.plans[i].segment) << removed;
      EXPECT_EQ(found[k].data, t.plans[i].data) << removed;
      const auto old = before.begin() + t.entries[i].offset;
      EXPECT_TRUE(std::equal(old, old + static_cast<std::ptrdiff_t>(t.entries[i].span),
                             t.image.begin() + static_cast<std::ptrdiff_t>(p)))
          << removed;
      p += t.entries[i].span;
      ++k;
    }
    EXPECT_EQ(end, p);
    EXPECT_TRUE(all_ff(t.image, p, kAreaEnd)) << removed;
    EXPECT_TRUE(std::equal(before.begin() + kAreaEnd, before.end(), t.image.begin() + kAreaEnd));
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 0x10000, t.image.begin()));
  }
}

TEST(RemoveMember, MovesAMemberCrossingTheAreaEndOnlyWithinTheAddsRoom) {
  // "a", then "big" crossing the area end by `past` bytes (its span's end). An add may place
  // a member whose span ends up to 64 bytes past the area end: such a member moves whole.
  // One reaching further would carry the bytes after the area along: nothing changes.
  constexpr std::uint32_t kAreaEnd = 0x3C000;
  const std::uint64_t overhead = [] {
    const Bytes probe = make_member_file(member(0x4001, "big", 0x10, 2));
    return chain_entry_at(probe, 0).span - 0x10;
  }();
  for (const std::uint64_t past : {1ull, 63ull, 64ull, 65ull, 0x3000ull}) {
    ImagePlan plan = normal_image();
    plan.members = {member(0x4000, "a", 0x100, 1)};
    Bytes image = build_image(plan);
    const std::uint64_t big_at = chain_members(image, 0x10000, image.size())[0].next();
    const std::uint64_t data = kAreaEnd + past - big_at - overhead;
    plan.members.push_back(member(0x4001, "big", static_cast<std::uint32_t>(data), 2));
    image = build_image(plan);
    const auto entries = chain_members(image, 0x10000, image.size());
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_EQ(entries[1].next(), kAreaEnd + past);
    const Bytes before = image;

    const Compaction c = remove_member(image, entries[0].offset, entries[0].span, kAreaEnd);
    EXPECT_EQ(c.done, past <= 64) << past;
    if (!c.done) {
      EXPECT_EQ(c.blocking_member, entries[1].offset);
      EXPECT_TRUE(image == before) << past;
      continue;
    }
    EXPECT_TRUE(std::equal(before.begin() + entries[1].offset,
                           before.begin() + static_cast<std::ptrdiff_t>(entries[1].next()),
                           image.begin() + 0x10000))
        << past;
    EXPECT_EQ(c.chain_end, 0x10000 + entries[1].span);
    const auto found = read_members(image);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].data, Bytes(data, 2));
    // Nothing at or past the area end is written: the old tail of "big" stays there.
    EXPECT_TRUE(std::equal(before.begin() + kAreaEnd, before.end(), image.begin() + kAreaEnd))
        << past;
    EXPECT_TRUE(all_ff(image, c.chain_end, kAreaEnd)) << past;
  }
}

TEST(RemoveMember, BytesThatAreNoMemberStayWhereTheyAre) {
  // Two members, then a header with a capital method and a size reaching far past the area
  // end: releasing the first member moves only the second one.
  ImagePlan plan = normal_image();
  Bytes junk(40, 0x41);
  junk[0] = 0x20;
  const char* method = "-LH5-";
  for (int i = 0; i < 5; ++i)
    junk[2 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(method[i]);
  tolvan::put_u32(junk, 7, 0x00100000);
  plan.members = {member(0x4012, "a.bin", 0x100, 1), member(0x4013, "b.bin", 0x80, 2)};
  Bytes image = build_image(plan);
  const auto entries = chain_members(image, 0x10000, image.size());
  ASSERT_EQ(entries.size(), 2u);
  const std::uint32_t junk_at = static_cast<std::uint32_t>(entries[1].next());
  std::copy(junk.begin(), junk.end(), image.begin() + junk_at);
  const Bytes before = image;

  const std::uint64_t end =
      remove_member(image, entries[0].offset, entries[0].span, 0x3C000).chain_end;
  EXPECT_EQ(end, 0x10000 + entries[1].span);
  EXPECT_TRUE(std::equal(before.begin() + entries[1].offset,
                         before.begin() + static_cast<std::ptrdiff_t>(junk_at),
                         image.begin() + 0x10000));
  EXPECT_TRUE(all_ff(image, static_cast<std::uint32_t>(end), junk_at));
  EXPECT_TRUE(std::equal(before.begin() + junk_at, before.end(), image.begin() + junk_at));
}

TEST(RemoveMember, StaysInsideTheImageOnAnyInput) {
  // A member cut by the image end is no whole member: it stays, and only the freed gap
  // before it is erased.
  const Bytes a = make_member_file(member(0x4000, "a", 16, 0x11));
  Bytes small(0x200, 0xEE);
  std::copy(a.begin(), a.end(), small.begin());
  Bytes cut = make_stored_member(member(0x4001, "b", 0x1000, 0x22));
  std::copy(cut.begin(), cut.begin() + 0x100,
            small.begin() + static_cast<std::ptrdiff_t>(a.size()));
  const Bytes before = small;
  EXPECT_EQ(remove_member(small, 0, a.size(), 0x1F0).chain_end, 0u);
  EXPECT_TRUE(all_ff(small, 0, a.size()));
  EXPECT_TRUE(std::equal(before.begin() + static_cast<std::ptrdiff_t>(a.size()), before.end(),
                         small.begin() + static_cast<std::ptrdiff_t>(a.size())));

  // Garbage, spans that wrap 32 bits, positions and area ends past the end: nothing is
  // touched outside the buffer (checked by the sanitizers) and every call returns.
  Bytes noise(0x3000);
  std::uint32_t x = 12345;
  for (auto& b : noise) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  const struct {
    std::uint32_t pos;
    std::uint64_t span;
    std::uint32_t area_end;
  } cases[] = {{0, 3, 0x3000},      {0x100, 0xFFFFFFFFull, 0x2000},
               {0x2FFF, 1, 0x3000}, {0x4000, 0x10, 0x5000},
               {0x10, 0, 0x2FF0},   {0xFFFFFFF0u, 0x100, 0xFFFFFFFFu}};
  for (const auto& c : cases) {
    Bytes copy = noise;
    remove_member(copy, c.pos, c.span, c.area_end);
    EXPECT_EQ(copy.size(), noise.size());
  }
}

}  // namespace
}  // namespace tolvan::image
