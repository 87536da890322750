// Micro-code updates in their two places: the walk by total size, newest-only replacement,
// an area that fills up, removal with the area compacted, and the member encoded again.
#include "components/microcode_updates.h"

#include <gtest/gtest.h>

#include "image/chain.h"
#include "inspect/check.h"
#include "lzh/decoder.h"
#include "support/image_builder.h"
#include "support/microcode_records.h"
#include "support/microcode_updates.h"

namespace tolvan::components {
namespace {

using testing::build_image;
using testing::concatenated;
using testing::make_update;
using testing::UpdatePlan;

// The step of the area walk wherever no update gives its own length, and the unit in which free
// room is counted.
constexpr std::size_t kSlot = 2048;

// `flags` is a mask of platforms, so two updates of one signature can stand side by side when
// their masks share no bit. `total` is the length the walk steps by; keep it a multiple of kSlot
// for updates that go through slots_of.
Bytes update(std::uint32_t signature, std::uint32_t flags, std::uint32_t revision,
             std::uint32_t total = 2048) {
  UpdatePlan plan;
  plan.signature = signature;
  plan.flags = flags;
  plan.revision = revision;
  plan.total_size = total;
  return make_update(plan);
}

// The facts are read from the same bytes that are to be placed, so the two cannot disagree.
NewUpdate new_update(const Bytes& bytes) {
  return {"new.bin", 1, bytes, formats::update_facts(bytes)};
}

// The slots of `bytes` (a multiple of 2048) for ImagePlan::microcode_slots.
std::vector<Bytes> slots_of(const Bytes& bytes) {
  std::vector<Bytes> slots;
  // The length must be a multiple of 2048 because every slot is copied whole: with 3000 bytes the
  // second slot would end at 4096, past the buffer. A 4096-byte update becomes two neighbouring
  // slots.
  for (std::size_t at = 0; at < bytes.size(); at += kSlot) {
    slots.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + kSlot));
  }
  return slots;
}

// Segment 0x4001 is what makes the planner take this as the CPU micro code member; the refusal of
// two such members below rests on it too.
testing::MemberPlan cpu_member(const Bytes& data) {
  return {.segment = 0x4001, .name = "cpucode.bin", .data = data};
}

// The message is asked for only on failure. An empty text after a failed assertion therefore means
// that the plan succeeded but held no image.
std::string why(const Result<MicrocodeChange>& r) {
  return r.ok() ? "" : r.message();
}

MicrocodePlaces places_of(ByteView image) {
  Codec codec;
  auto read = read_microcode_places(image, codec);
  // EXPECT, not ASSERT: the gtest ASSERT macros return without a value and so cannot stand in a
  // function that returns one.
  EXPECT_TRUE(read.ok());
  return std::move(*read);
}

// With default options the planner picks the place itself. The tests below show it using the area
// when only the area holds updates, the member when there is one, and a newly made member when
// neither holds any.
Result<MicrocodeChange> add(ByteView image, const Bytes& u, MicrocodeAddOptions options = {}) {
  Codec codec;
  return plan_microcode_add(image, {new_update(u)}, options, codec);
}

TEST(MicrocodeUpdates, BothPlacesAreWalkedByTotalSize) {
  const Bytes core2 = update(0x6F6, 0x01, 0xD0, 4096);
  const Bytes p4 = update(0xF29, 0x04, 0x11);
  const Bytes big = update(0x10676, 0x11, 0x60F, 8192);
  testing::ImagePlan plan = testing::large_image();
  // The bridge record stands between two updates to show that the walk steps over it by one slot
  // and finds the next update: 4096 + 2048 = 6144, and 2048 more make the 8192 bytes used.
  plan.microcode_slots = slots_of(concatenated({core2, testing::bridge_record({}), p4}));
  plan.members = {cpu_member(concatenated({big, p4}))};
  const MicrocodePlaces p = places_of(build_image(plan));

  ASSERT_EQ(p.area.entries.size(), 3u);
  EXPECT_TRUE(p.area.entries[0].update);
  EXPECT_EQ(p.area.entries[0].length, 4096u);  // its second slot is no entry of its own
  EXPECT_FALSE(p.area.entries[1].update);      // the bridge record is kept as a slot
  EXPECT_EQ(p.area.entries[2].offset, 6144u);
  EXPECT_EQ(p.area.entries[2].facts.signature, 0xF29u);
  EXPECT_EQ(p.area.used, 8192u);
  EXPECT_EQ(p.area.free, 0x10000u - 8192u);
  ASSERT_EQ(p.members.size(), 1u);
  ASSERT_EQ(p.members[0].entries.size(), 2u);
  EXPECT_EQ(p.members[0].entries[0].length, 8192u);
  EXPECT_EQ(p.members[0].entries[1].offset, 8192u);
  EXPECT_FALSE(p.members[0].entries[1].fault.has_value());

  // Free slots are counted up to the first that holds a byte other than 0xFF, wherever it is.
  Bytes image = build_image(plan);
  const std::uint64_t area = places_of(image).area.offset;
  // The marked byte is the last of the first free slot, one inside the second, and the first of
  // the fourth. Whole free slots before it count, so the division rounds down to 0, 2048 and 6144
  // bytes.
  for (const std::uint32_t at : {8192u + 2047u, 8192u + 2048u + 1000u, 8192u + 3 * 2048u}) {
    Bytes marked = image;
    marked[area + at] = 0xFE;
    EXPECT_EQ(places_of(marked).area.free, (at - 8192u) / 2048u * 2048u) << at;
  }
}

// An update meets a present one when the signatures are equal and the platform masks share a bit.
// The present mask 0x05 overlaps 0x01 and 0x04 but not 0x02, so the last case is added beside it
// although its revision is lower. An equal revision changes nothing, even with --downgrade.
TEST(MicrocodeUpdates, OnlyAHigherRevisionReplacesUnlessDowngradeIsGiven) {
  const Bytes present = update(0x6F6, 0x05, 0x10);
  const Bytes other = update(0xF29, 0x04, 0x11);
  testing::ImagePlan plan = testing::large_image();
  plan.microcode_slots = {present, other};
  const Bytes image = build_image(plan);
  const std::uint32_t area = testing::layout_of(image).microcode_area;

  const struct {
    const char* name;
    Bytes update;
    bool downgrade;
    std::optional<std::size_t> lands_at;  // nothing: the image is left as it is
    const char* note;
  } cases[] = {
      {"higher", update(0x6F6, 0x01, 0x11), false, 0, "replaces revision 0x00000010"},
      {"equal", update(0x6F6, 0x01, 0x10), false, std::nullopt,
       "holds this revision already; left alone"},
      {"equal with --downgrade", update(0x6F6, 0x04, 0x10), true, std::nullopt,
       "holds this revision already; left alone"},
      {"lower", update(0x6F6, 0x01, 0x0F), false, std::nullopt,
       "holds the newer revision 0x00000010; kept (--downgrade takes the lower one)"},
      {"lower with --downgrade", update(0x6F6, 0x01, 0x0F), true, 0,
       "replaces revision 0x00000010"},
      {"other platform", update(0x6F6, 0x02, 0x01), false, 2 * kSlot, "added to"},
  };
  for (const auto& c : cases) {
    const Result<MicrocodeChange> change = add(image, c.update, {.downgrade = c.downgrade});
    ASSERT_TRUE(change.ok()) << c.name << ": " << why(change);
    // Must hold before notes[0] is read; a plan that leaves the image alone still gives a note
    // saying why.
    ASSERT_EQ(change->notes.size(), 1u) << c.name;
    EXPECT_NE(change->notes[0].find(c.note), std::string::npos)
        << c.name << ": " << change->notes[0];
    EXPECT_EQ(change->image.has_value(), c.lands_at.has_value()) << c.name;
    // Both optionals are tested, so a mismatch reported just above does not lead to reading an
    // empty one.
    if (!change->image || !c.lands_at) continue;
    const ByteView placed = ByteView(*change->image).subspan(area + *c.lands_at, c.update.size());
    EXPECT_TRUE(std::equal(placed.begin(), placed.end(), c.update.begin())) << c.name;
    // Only "other platform" begins with 'o'. It adds a third entry, while a replacement keeps the
    // count at two.
    EXPECT_EQ(places_of(*change->image).area.entries.size(), c.name[0] == 'o' ? 3u : 2u) << c.name;
  }
}

TEST(MicrocodeUpdates, AnAreaThatFillsUpRefusesBeforeWriting) {
  // The normal image's area has two slots before the one that holds the BBSS record.
  testing::ImagePlan plan = testing::normal_image();
  // Set in the tests that expect check_image to find nothing in the changed image.
  plan.finish = true;
  const Bytes empty = build_image(plan);
  const MicrocodePlaces before = places_of(empty);
  EXPECT_EQ(before.area.writable, 2 * kSlot);
  EXPECT_EQ(before.area.stopped_by, "the BBSS record");

  // A 4096-byte update spans both slots.
  const Result<MicrocodeChange> spanning =
      add(empty, update(0x6F6, 0x01, 0xD0, 4096), {.to = UpdatePlace::area});
  ASSERT_TRUE(spanning.ok() && spanning->image.has_value()) << why(spanning);
  // An exact fit is accepted: the update takes all 4096 writable bytes.
  EXPECT_EQ(places_of(*spanning->image).area.used, 2 * kSlot);
  EXPECT_TRUE(inspect::check_image(*spanning->image).empty());

  const Result<MicrocodeChange> one =
      add(empty, update(0xF29, 0x04, 0x11), {.to = UpdatePlace::area});
  ASSERT_TRUE(one.ok() && one->image.has_value()) << why(one);
  // Works on the image that already holds one 2048-byte update, so 2048 + 4096 = 6144 bytes are
  // needed where 4096 are writable. The refusal counts the whole new content of the area, not just
  // the added update.
  const Result<MicrocodeChange> full =
      add(*one->image, update(0x6F6, 0x01, 0xD0, 4096), {.to = UpdatePlace::area});
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(
      full.message(),
      "the change does not fit in the micro-code area at 0x3D000: its updates need 6144 bytes, the "
      "area has 4096 (2048 free)");
}

// The updates take 1 + 2 + 1 slots. Without the middle one, c moves down behind a, and the two
// slots released join the one already free, giving three slots of 0xFF. The code must stay at its
// old offset, the sixth slot, so compaction may move updates only within the room before it.
TEST(MicrocodeUpdates, RemovalCompactsTheAreaAndLeavesOtherBytesAlone) {
  const Bytes a = update(0xF29, 0x04, 0x11);
  const Bytes b = update(0x6F6, 0x01, 0xD0, 4096);
  const Bytes c = update(0x686, 0x10, 0x2E);
  const Bytes code(kSlot, 0x5A);  // boot-block code after a free slot: never ours
  testing::ImagePlan plan = testing::large_image();
  std::vector<Bytes> slots = slots_of(concatenated({a, b, c}));
  slots.push_back(Bytes(kSlot, 0xFF));
  slots.push_back(code);
  plan.microcode_slots = slots;
  const Bytes image = build_image(plan);
  const MicrocodePlaces before = places_of(image);
  EXPECT_EQ(before.area.used, 4 * kSlot);
  EXPECT_EQ(before.area.free, kSlot);  // up to the code

  Codec codec;
  // With no platform given, the signature alone selects the update.
  const Result<MicrocodeChange> change = plan_microcode_remove(image, {0x6F6, std::nullopt}, codec);
  ASSERT_TRUE(change.ok() && change->image.has_value()) << why(change);
  const std::uint32_t area = before.area.offset;
  const Bytes expected_area = concatenated({a, c, Bytes(3 * kSlot, 0xFF), code});
  const ByteView written = ByteView(*change->image).subspan(area, expected_area.size());
  EXPECT_TRUE(std::equal(written.begin(), written.end(), expected_area.begin()));
  EXPECT_EQ(places_of(*change->image).area.free, 3 * kSlot);

  // The only update with this signature has the mask 0x01, which shares no bit with 0x02. Finding
  // no match is an error, not a plan without changes.
  EXPECT_EQ(plan_microcode_remove(image, {0x6F6, 0x02}, codec).message(),
            "no update in the image matches 0x6F6,0x2");
}

TEST(MicrocodeUpdates, TheMemberIsEncodedAgainAndMovesToTheChainEnd) {
  const Bytes present = update(0xF29, 0x04, 0x11);
  const Bytes added = update(0x6F6, 0x01, 0xD0, 4096);
  testing::ImagePlan plan = testing::large_image();
  plan.finish = true;
  // The CPU member comes first on purpose: only then does its move behind oem0.bin show in the
  // order of the members.
  plan.members = {cpu_member(present),
                  {.segment = 0x4012, .name = "oem0.bin", .data = Bytes(3000, 0x42)}};
  const Bytes image = build_image(plan);

  const Result<MicrocodeChange> change = add(image, added);
  ASSERT_TRUE(change.ok() && change->image.has_value()) << why(change);
  EXPECT_TRUE(inspect::check_image(*change->image).empty());
  const auto members = testing::read_members(*change->image);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].segment, 0x4012);
  EXPECT_EQ(members[0].data, Bytes(3000, 0x42));
  EXPECT_EQ(members[1].segment, 0x4001);
  EXPECT_EQ(members[1].name, "cpucode.bin");
  lzh::Decoder decoder;
  const lzh::DecodeResult decoded =
      decoder.decode_member(ByteView(*change->image).subspan(members[1].offset, members[1].span));
  // The new update is appended, so those already in the member keep their order and offsets.
  EXPECT_EQ(decoded.data, concatenated({present, added}));

  // Taking out its last update releases the member.
  Codec codec;
  // Each plan starts from the image the last one returned, since a plan does not alter the image
  // it is given. Removing 0xF29 leaves 0x6F6 in the member; only the second removal empties it.
  const Result<MicrocodeChange> emptied = plan_microcode_remove(*change->image, {0xF29}, codec);
  ASSERT_TRUE(emptied.ok() && emptied->image.has_value()) << why(emptied);
  const Result<MicrocodeChange> released = plan_microcode_remove(*emptied->image, {0x6F6}, codec);
  ASSERT_TRUE(released.ok() && released->image.has_value()) << why(released);
  // Only oem0.bin is left: an emptied member is taken out of the chain, not kept with no data.
  EXPECT_EQ(testing::read_members(*released->image).size(), 1u);
  EXPECT_NE(released->notes.back().find("is released"), std::string::npos);
  EXPECT_TRUE(inspect::check_image(*released->image).empty());

  // Without a member, one is made at the end of the chain.
  const Result<MicrocodeChange> made = add(*released->image, added);
  ASSERT_TRUE(made.ok() && made->image.has_value()) << why(made);
  const auto now = testing::read_members(*made->image);
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[1].name, kMicrocodeMemberName);
}

TEST(MicrocodeUpdates, ChangesThatCannotBeMadeAreRefused) {
  testing::ImagePlan two = testing::large_image();
  // The first member holds the older revision 0x11 of the very update being added, yet the plan is
  // refused: with two members the planner does not choose between them. Their numbers start at 1
  // because the System BIOS is number 0.
  two.members = {cpu_member(update(0xF29, 0x04, 0x11)), cpu_member(update(0x686, 0x10, 0x2E))};
  const Result<MicrocodeChange> refused = add(build_image(two), update(0xF29, 0x04, 0x12));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.message().find("holds 2 CPU micro code members (members 1, 2)"),
            std::string::npos)
      << refused.message();

  // A member that does not fit in the compressed area.
  testing::ImagePlan tight = testing::normal_image();
  tight.area_end_word = 0x1FFF;  // area end 0x31000: the chain starts at 0x10000
  // The chain has 0x31000 - 0x10000 = 0x21000 bytes. This member's data takes 0x20F00 of them,
  // which leaves 256 bytes less its header for a member holding an 8192-byte update.
  tight.members = {{.segment = 0x4012, .data = Bytes(0x20F00, 0x11)}};
  const Result<MicrocodeChange> no_room = add(build_image(tight), update(0xF29, 0x04, 0x11, 8192));
  ASSERT_FALSE(no_room.ok());
  EXPECT_NE(no_room.message().find("the CPU micro code member does not fit"), std::string::npos)
      << no_room.message();
}

}  // namespace
}  // namespace tolvan::components
