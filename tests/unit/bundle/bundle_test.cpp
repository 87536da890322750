// Unpack and repack over bytes: an unchanged bundle rebuilds the image byte for byte on both
// layouts with every kind of member; a changed file, a changed logo BMP, a removed entry and a
// stored member that must move each give the expected chain; what cannot be done is refused
// with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "bundle/manifest.h"
#include "bundle/repack.h"
#include "bundle/unpack.h"
#include "common/sha256.h"
#include "components/new_member.h"
#include "formats/logo_bitmap.h"
#include "image/image_checksums.h"
#include "inspect/check.h"
#include "lzh/decoder.h"
#include "lzh/encoder.h"
#include "platform/format.h"
#include "support/bitmap_fixtures.h"
#include "support/image_builder.h"

namespace tolvan::bundle {
namespace {

using testing::bytes_of;
using testing::MemberPlan;
using tolvan::Bytes;

Bytes pattern(std::size_t size, std::uint32_t seed) {
  Bytes b(size);
  for (auto& v : b) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<std::uint8_t>(seed >> 16);
  }
  return b;
}

Bytes text_bytes(std::size_t size) {
  const std::string line = "The quick brown fox jumps over the lazy dog. ";
  Bytes b;
  while (b.size() < size) b.insert(b.end(), line.begin(), line.end());
  b.resize(size);
  return b;
}

// A member as encode_member writes it, without the end mark (the builder adds that).
Bytes encoded_member(tolvan::ByteView content, const std::string& name, const std::string& address,
                     bool store = false) {
  lzh::Encoder encoder;
  lzh::EncodeEvents quiet;
  Bytes file =
      encoder.encode_member(content, {store ? lzh::ENCODE_STORE : 0u, name, address}, quiet)
          .member_file;
  file.pop_back();
  return file;
}

// A member placed as an add places it: `form` turns the member file into the image bytes.
Bytes placed(const Bytes& member, const components::NewMember& form) {
  Bytes source = member;
  source.push_back(0);
  Bytes out(static_cast<std::size_t>(form.length), 0xFF);
  components::copy_new_member(out, source, form);
  if (lzh::member_span(out) == out.size()) out.pop_back();  // the builder adds the end mark
  return out;
}

// Every kind of member: compressed and stored, a logo bitmap, CPU micro code, a stored
// member aligned as "/NoCompress" leaves it (padded; first, so that its place is the chain
// start), and an ISA ROM whose address lies outside the header sum.
testing::ImagePlan every_kind(testing::ImagePlan plan) {
  const std::uint32_t start =
      plan.size >= image::kLargeImageSize ? plan.first_member_offset + 0x10000 : 0x10000;
  const Bytes stored = encoded_member(text_bytes(300), "raw.bin", "4015:0", true);
  Bytes stored_file = stored;
  stored_file.push_back(0);
  const Bytes isa = encoded_member(pattern(1024, 7), "isa.rom", "40A0:0");
  Bytes isa_file = isa;
  isa_file.push_back(0);
  const auto logo = formats::convert_bmp_to_logo(testing::tiny_bmp(), formats::LogoMode::logo, 0);
  plan.members = {
      {0x4015, 0, "", {}, placed(stored, components::stored_member_at(stored_file, start))},
      {0x4008, 0, "", {}, encoded_member(text_bytes(5000), "font.bin", "4008:0")},
      {0x4012, 0, "oem.bin", bytes_of("OEM code, stored")},
      {0x4001, 0, "cpucode.bin", pattern(2048, 3)},
      {0x4000, 0, "", {}, encoded_member(logo.logo, "logo.bmp", "4000:0")},
      {0x40A0, 0, "", {}, placed(isa, components::relabelled_member(isa_file, 0x40A0, 0xC800))},
  };
  plan.finish = true;
  return plan;
}

struct Folder {
  Bundle bundle;
  std::map<std::string, Bytes> files;

  explicit Folder(tolvan::ByteView image,
                  std::uint64_t decode_budget = inspect::kMaxInspectionDecode) {
    auto unpacked = unpack_image(image, decode_budget);
    bundle = unpacked.value();
    for (const BundleFile& f : bundle.files) files[f.name] = f.bytes;
  }
  FolderReader reader() const {
    return [this](const std::string& name) -> std::optional<Bytes> {
      const auto it = files.find(name);
      if (it == files.end()) return std::nullopt;
      return it->second;
    };
  }
  ManifestEntry& entry(std::uint32_t index) {
    for (ManifestEntry& e : bundle.manifest.entries) {
      if (e.index == index) return e;
    }
    throw std::out_of_range("no such entry");
  }
};

Result<RepackedChain> repack(tolvan::ByteView image, const Folder& folder) {
  lzh::Encoder encoder;
  lzh::Decoder decoder;
  // The manifest goes through its JSON form, as it does through the folder.
  const auto manifest = parse_manifest(manifest_to_json(folder.bundle.manifest));
  return repack_chain(image, manifest.value(), folder.reader(), encoder, decoder);
}

Bytes repacked(tolvan::ByteView image, const Folder& folder) {
  auto result = repack(image, folder);
  if (!result.ok()) {
    ADD_FAILURE() << result.message();
    return {};
  }
  RepackedChain chain = std::move(result.value());
  if (!chain.changed) return Bytes(image.begin(), image.end());
  image::finish_image(chain.image, testing::layout_of(chain.image));
  return chain.image;
}

std::string error_of(tolvan::ByteView image, const Folder& folder) {
  auto result = repack(image, folder);
  return result.ok() ? "(no error)" : result.message();
}

Bytes decoded(const testing::FoundMember& m, tolvan::ByteView image) {
  lzh::Decoder decoder;
  const tolvan::ByteView view = tolvan::slice(image, m.offset, static_cast<std::size_t>(m.span));
  Bytes span(view.begin(), view.end());
  tolvan::put_u16(span, lzh::member_field::kLoadOffset, 0);
  return decoder.decode_member(span).data;
}

std::string faults_of(tolvan::ByteView image) {
  std::string out;
  for (const inspect::Fault& f : inspect::check_image(image)) out += f.line() + "\n";
  return out;
}

class BundleOnLayout : public ::testing::TestWithParam<bool> {
 protected:
  Bytes image() const {
    return testing::build_image(
        every_kind(GetParam() ? testing::large_image() : testing::normal_image()));
  }
};

INSTANTIATE_TEST_SUITE_P(Layouts, BundleOnLayout, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "large" : "normal";
                         });

TEST_P(BundleOnLayout, UnpackShowsEveryMemberAndRepackGivesTheSameBytes) {
  const Bytes img = image();
  ASSERT_EQ(faults_of(img), "");
  Folder folder(img);
  const Manifest& m = folder.bundle.manifest;
  ASSERT_EQ(m.entries.size(), 6u);
  EXPECT_EQ(m.image.layout, GetParam() ? "large" : "normal");

  const ManifestEntry& aligned = m.entries[0];
  EXPECT_EQ(aligned.index, 1u);
  EXPECT_TRUE(aligned.align16);
  EXPECT_EQ(aligned.stored_name, "raw.bin");  // the padding after the name is not part of it
  EXPECT_EQ(folder.files.at(aligned.data->file), text_bytes(300));
  EXPECT_EQ(m.entries[1].method, "-lh5-");
  EXPECT_EQ(folder.files.at(m.entries[1].data->file), text_bytes(5000));
  EXPECT_EQ(m.entries[3].option, "/cpucode");
  EXPECT_EQ(m.entries[4].option, "/logo");
  ASSERT_TRUE(m.entries[4].bmp.has_value());
  EXPECT_EQ(folder.files.at(m.entries[4].bmp->file).at(0), 'B');
  EXPECT_EQ(m.entries[5].load_address, "40A0:C800");
  EXPECT_FALSE(m.entries[5].offset_in_header_sum);
  for (const ManifestEntry& e : m.entries) {
    EXPECT_TRUE(e.problem.empty()) << e.type << ": " << e.problem;
    EXPECT_EQ(e.raw->sha256, sha256_hex(folder.files.at(e.raw->file)));
  }

  auto result = repack(img, folder);
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_FALSE(result.value().changed);
  EXPECT_TRUE(result.value().image.empty());  // the image as it is, not copied
}

TEST_P(BundleOnLayout, ChangedFilesAreEncodedAgainWithTheEntrysHeader) {
  const Bytes img = image();
  Folder folder(img);
  const Bytes font = text_bytes(7000);
  folder.files[folder.entry(2).data->file] = font;
  folder.entry(3).stored_name = "oem2.bin";  // a header field edited in the manifest
  const Bytes isa_rom = pattern(2048, 9);
  folder.files[folder.entry(6).data->file] = isa_rom;
  const Bytes out = repacked(img, folder);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(faults_of(out), "");

  const auto before = testing::read_members(img);
  const auto after = testing::read_members(out);
  ASSERT_EQ(after.size(), 6u);
  EXPECT_EQ(after[0].offset, before[0].offset);  // members before the change stay put
  EXPECT_EQ(after[1].name, "font.bin");
  EXPECT_EQ(after[1].method, "-lh5-");
  EXPECT_EQ(after[1].segment, 0x4008);
  EXPECT_EQ(decoded(after[1], out), font);
  EXPECT_EQ(after[2].name, "oem2.bin");
  EXPECT_EQ(decoded(after[2], out), bytes_of("OEM code, stored"));
  EXPECT_EQ(after[5].segment, 0x40A0);
  EXPECT_EQ(after[5].load_offset, 0xC800);  // the address, outside the header sum again
  EXPECT_EQ(decoded(after[5], out), isa_rom);
}

TEST_P(BundleOnLayout, RemovedEntriesAreReleasedAndAlignedDataStaysAligned) {
  const Bytes img = image();
  Folder folder(img);
  auto& entries = folder.bundle.manifest.entries;
  // Member 3 is released; the aligned first member goes to the end of the chain, where its
  // data would not lie on a 16-byte boundary as it is.
  const ManifestEntry aligned = entries[0];
  entries.erase(entries.begin(), entries.begin() + 1);
  entries.erase(entries.begin() + 1);
  entries.push_back(aligned);
  const Bytes out = repacked(img, folder);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(faults_of(out), "");

  const auto after = testing::read_members(out);
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after[0].segment, 0x4008);
  EXPECT_EQ(after[1].segment, 0x4001);
  const testing::FoundMember& moved = after.back();
  EXPECT_EQ(moved.segment, 0x4015);
  EXPECT_EQ((moved.offset + tolvan::get_u8(out, moved.offset) + 2u) % 16, 0u);
  EXPECT_EQ(decoded(moved, out), text_bytes(300));
  // Free space from the new end of the chain up to the area end is erased flash.
  const auto layout = testing::layout_of(out);
  const std::uint64_t end = moved.offset + moved.span;
  for (std::uint64_t i = end; i < layout.area_end; ++i) ASSERT_EQ(out[i], 0xFF) << i;
}

// A normal image whose one member, stored, ends `past` bytes after the area end (its header
// and data; the span holds one byte more).
struct LastMemberImage {
  image::ImageLayout layout = testing::layout_of(testing::build_image(testing::normal_image()));
  std::size_t header = 0;
  Bytes image;

  explicit LastMemberImage(std::uint32_t past) {
    testing::ImagePlan plan = testing::normal_image();
    plan.members = {{0x4012, 0, "last.bin", bytes_of("x")}};
    header = tolvan::get_u8(testing::build_image(plan), layout.chain_start) + 2u;
    plan.members[0].data = pattern(layout.area_end + past - layout.chain_start - header, 5);
    image = testing::build_image(plan);
  }
};

// An add writes H + 2 + original size bytes of a stored member and lets them end up to 63
// bytes past the area end; its span (one byte more) then reaches 64 bytes past it. Such an
// image repacks as it is, and with the member's data changed (same size) as an add would.
TEST(Bundle, AStoredLastMemberEndingAsFarAsAnAddMayRepacks) {
  const Bytes img = LastMemberImage(63).image;

  Folder folder(img);
  auto same = repack(img, folder);
  ASSERT_TRUE(same.ok()) << same.message();
  EXPECT_FALSE(same.value().changed);  // the image as it is

  folder.files[folder.entry(1).data->file][0] ^= 1;
  auto changed = repack(img, folder);
  ASSERT_TRUE(changed.ok()) << changed.message();
  const auto after = testing::read_members(changed.value().image);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(decoded(after[0], changed.value().image), folder.files[folder.entry(1).data->file]);
}

// A chain that already runs past the area end (further than an add may go, or even past
// the image's end) comes back as it is from an unchanged folder; only a chain placed anew
// must fit.
TEST(Bundle, AnUnchangedChainPastTheAreaEndRepacksAsItIs) {
  const LastMemberImage made(0x200);
  const Bytes& past_area = made.image;
  // The same member claiming a span that ends one byte past the image.
  Bytes past_image = past_area;
  const auto member = std::span<std::uint8_t>(past_image).subspan(made.layout.chain_start);
  tolvan::put_u32(
      member, lzh::member_field::kCompressedSize,
      static_cast<std::uint32_t>(past_image.size() - made.layout.chain_start - made.header));
  lzh::update_header_sum(member);

  for (const Bytes& img : {past_area, past_image}) {
    Folder folder(img);
    EXPECT_EQ(repacked(img, folder), img);
  }
  Folder folder(past_area);
  folder.files[folder.entry(1).data->file][0] ^= 1;
  EXPECT_NE(error_of(past_area, folder).find("the chain does not fit"), std::string::npos)
      << error_of(past_area, folder);
}

TEST(Bundle, AChangedLogoBmpIsConvertedAgain) {
  const Bytes img = testing::build_image(every_kind(testing::normal_image()));
  Folder folder(img);
  Bytes bmp = testing::tiny_bmp();
  bmp[120] = 0xFF;  // two pixels of another colour
  folder.files[folder.entry(5).bmp->file] = bmp;
  const Bytes out = repacked(img, folder);
  ASSERT_FALSE(out.empty());
  const auto after = testing::read_members(out);
  ASSERT_EQ(after.size(), 6u);
  const auto logo = formats::convert_bmp_to_logo(bmp, formats::LogoMode::logo,
                                                 testing::layout_of(img).logo_flags);
  EXPECT_EQ(after[4].segment, 0x4000);
  EXPECT_EQ(decoded(after[4], out), logo.logo);
}

TEST(Bundle, WhatCannotBeDoneIsRefusedWithTheReason) {
  const Bytes img = testing::build_image(every_kind(testing::normal_image()));
  struct Case {
    const char* name;
    std::function<void(Folder&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"raw member edited", [](Folder& f) { f.files[f.entry(3).raw->file].back() ^= 1; },
       "the raw member 03-oem0-code.lzh was changed; edit 03-oem0-code.bin instead"},
      {"data and bmp both edited",
       [](Folder& f) {
         f.files[f.entry(5).data->file].push_back(0);
         f.files[f.entry(5).bmp->file].push_back(0);
       },
       "both 05-logo-bitmap.bin and 05-logo-bitmap.bmp were changed"},
      {"file missing", [](Folder& f) { f.files.erase(f.entry(2).data->file); },
       "cannot read 02-fnt0-rom.bin"},
      {"entry named twice", [](Folder& f) { f.bundle.manifest.entries.push_back(f.entry(2)); },
       "entry 2: the manifest names it twice"},
      {"no such member", [](Folder& f) { f.entry(2).index = 9; },
       "the image's chain has members 1 to 6"},
      {"bad load address", [](Folder& f) { f.entry(3).load_address = "40x2:0"; },
       "load address \"40x2:0\""},
      {"method the encoder cannot write",
       [](Folder& f) {
         f.entry(3).method = "-lh6-";
         f.files[f.entry(3).data->file].push_back(0);
       },
       "method \"-lh6-\" cannot be encoded"},
      {"another image", [](Folder& f) { f.bundle.manifest.image.area_end += 0x1000; },
       "the folder was unpacked from another image"},
      {"chain too long", [](Folder& f) { f.files[f.entry(4).data->file] = pattern(0x30000, 1); },
       "bytes too long for the compressed area"},
  };
  for (const Case& c : cases) {
    Folder folder(img);
    c.change(folder);
    EXPECT_NE(error_of(img, folder).find(c.message), std::string::npos)
        << c.name << ": " << error_of(img, folder);
  }
  Folder big(img);
  big.files[big.entry(4).data->file] = pattern(0x30000, 1);
  const std::string message = error_of(img, big);
  EXPECT_NE(message.find("Largest members:\n  entry 4 (cpu-micro-code) \"cpucode.bin\": stored "
                         "196608 bytes, compressed 196608 bytes\n"),
            std::string::npos)
      << message;
}

// A refusal carries the status it ends the command with: a file of the folder that cannot
// be read is a file error (3), anything else a failure (1).
TEST(Bundle, ARefusalCarriesTheStatusOfTheCommand) {
  const Bytes img = testing::build_image(every_kind(testing::normal_image()));
  Folder missing(img);
  missing.files.erase(missing.entry(2).data->file);
  EXPECT_EQ(repack(img, missing).error().status, tolvan::kExitFile);
  Folder edited(img);
  edited.files[edited.entry(3).raw->file].back() ^= 1;
  EXPECT_EQ(repack(img, edited).error().status, tolvan::kExitFailed);

  EXPECT_EQ(parse_manifest("not json").error().status, tolvan::kExitFailed);
  EXPECT_EQ(unpack_image(Bytes(0x100, 0xFF)).error().status, tolvan::kExitFailed);
}

// Stored names come from the image and types from the manifest, either of which may come
// from someone else: messages show their control bytes as '?', never as terminal escapes.
TEST(Bundle, MessagesShowNoControlBytesFromTheImageOrTheManifest) {
  testing::ImagePlan plan = testing::normal_image();
  plan.members = {{0x4012, 0, "oem\x1b[2J.bin", bytes_of("OEM code")}};
  const Bytes img = testing::build_image(plan);
  Folder folder(img);
  folder.entry(1).type = "oem\x1b]0;title\x07";
  folder.files[folder.entry(1).data->file] = pattern(0x30000, 1);
  std::string message = error_of(img, folder);
  EXPECT_NE(message.find("entry 1 (oem?]0;title?) \"oem?[2J.bin\": stored 196608"),
            std::string::npos)
      << message;

  folder.entry(1).load_address = "\x1b[2J";
  message = error_of(img, folder);
  EXPECT_NE(message.find("load address \"?[2J\""), std::string::npos) << message;
}

TEST(Manifest, NamesSurviveAndPathsThatLeaveTheFolderAreRefused) {
  Manifest m;
  m.image = {0x40000, "normal", 0x10000, 0x3C000, 0, 1};
  ManifestEntry e;
  e.index = 1;
  e.stored_name = std::string("a\x01\xE9\xFF", 4);
  e.method = "-lh5-";
  e.load_address = "4000:0";
  e.data = FileRef{"01-logo.bin", "00"};
  m.entries.push_back(e);
  m.entries.push_back(ManifestEntry{});
  m.entries.back().add = AddSpec{"/isa", "new.rom", "C800:0", 0};
  const std::string json = manifest_to_json(m);
  EXPECT_NE(json.find("\"schema\": \"tolvan-bundle/1\""), std::string::npos);
  const auto back = parse_manifest(json);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(back.value().entries[0].stored_name, e.stored_name);
  EXPECT_EQ(back.value().entries[1].add->address, "C800:0");

  for (const char* bad : {"../evil", "/etc/passwd", "a/b", "..", "a\\\\b", "C:evil", ""}) {
    std::string text = json;
    const auto at = text.find("01-logo.bin");
    text.replace(at, 11, bad);
    const auto parsed = parse_manifest(text);
    ASSERT_FALSE(parsed.ok()) << bad;
    EXPECT_NE(parsed.message().find("is not a file name inside the folder"), std::string::npos)
        << parsed.message();
  }
  std::string added = json;
  added.replace(added.find("new.rom"), 7, "../new.rom");
  EXPECT_FALSE(parse_manifest(added).ok());
  EXPECT_FALSE(parse_manifest("{\"schema\": \"other/1\"}").ok());
  EXPECT_FALSE(parse_manifest("not json").ok());
}

// A manifest is read strictly: a key given twice in one object, and a value of another kind
// than the schema's (null among them), are refused with the key's name; nothing of another
// kind is taken as empty or absent.
TEST(Manifest, DuplicateKeysAndValuesOfAnotherKindAreRefusedWithTheKey) {
  Manifest m;
  m.image = {0x40000, "normal", 0x10000, 0x3C000, 0, 1};
  ManifestEntry e;
  e.index = 1;
  e.stored_name = "logo.bmp";
  e.method = "-lh5-";
  e.load_address = "4000:0";
  e.data = FileRef{"01-logo.bin", "00"};
  e.raw = FileRef{"01-logo.lzh", "00"};
  m.entries.push_back(e);
  const std::string text = manifest_to_json(m);
  ASSERT_TRUE(parse_manifest(text).ok());
  // `text` with the first `from` replaced by `to`.
  const auto edited = [&](const std::string& from, const std::string& to) {
    std::string t = text;
    const auto at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      // A second list of entries released every member, with status 0.
      {edited("\"entries\": [", "\"entries\": [], \"entries\": ["),
       "the key \"entries\" appears twice in one object"},
      {edited("\"entries\": [", "\"entries\": [], \"x\": 1, \"entries\": ["),
       "the key \"entries\" appears twice in one object"},
      {edited("\"index\": 1,", "\"index\": 1, \"index\": 2,"),
       "the key \"index\" appears twice in one object"},
      {edited("\"file\": \"01-logo.bin\",", "\"file\": \"01-logo.bin\", \"file\": \"x\","),
       "the key \"file\" appears twice in one object"},
      // Read as an empty list, it too released every member.
      {edited("\"entries\": [", "\"entries\": null, \"old\": ["), "\"entries\" must be a list"},
      {edited("\"entries\": [", "\"entries\": {}, \"old\": ["), "\"entries\" must be a list"},
      {edited("\"image\": {", "\"image\": null, \"old\": {"), "\"image\" must be an object"},
      {edited("\"size\": 262144", "\"size\": null"),
       "image: \"size\" must be a whole number from 0 to 4294967295"},
      {edited("\"stored_name\": \"logo.bmp\"", "\"stored_name\": null"),
       "entry 0: \"stored_name\" must be a text"},
      {edited("\"type\": \"\"", "\"type\": null"), "entry 0: \"type\" must be a text"},
      {edited("\"type\": \"\"", "\"type\": 7"), "entry 0: \"type\" must be a text"},
      {edited("\"align16\": false", "\"align16\": null"),
       "entry 0: \"align16\" must be true or false"},
      {edited("\"align16\": false", "\"align16\": 0"),
       "entry 0: \"align16\" must be true or false"},
      {edited("\"data\": {", "\"data\": null, \"old\": {"), "entry 0: \"data\" must be an object"},
      {edited("\"sha256\": \"00\"", "\"sha256\": null"),
       "entry 0: \"data\": \"sha256\" must be a text"},
      {edited("{\n      \"index\"", "null, {\n      \"index\""), "entry 0 must be an object"},
      {edited("\"schema\": \"tolvan-bundle/1\"", "\"schema\": null"),
       "not a manifest of schema tolvan-bundle/1"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_manifest(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.message(), c.message) << c.text;
  }
}

// A text from the manifest of any length is quoted in a message by its first 64 bytes and
// its length.
TEST(Manifest, MessagesQuoteAtMostTheFirst64BytesOfALongText) {
  Manifest m;
  m.image = {0x40000, "normal", 0x10000, 0x3C000, 0, 1};
  ManifestEntry e;
  e.index = 1;
  e.method = "-lh5-";
  e.load_address = "4000:0";
  m.entries.push_back(e);
  const std::string long_text(1 << 20, 'a');
  const std::string shown = "\"" + std::string(64, 'a') + "...\" (1048576 bytes)";
  const struct {
    const char* what;
    void (*change)(ManifestEntry&, const std::string&);
    std::string message;
  } cases[] = {
      {"stored name", [](ManifestEntry& x, const std::string& t) { x.stored_name = t; },
       "entry 0: the stored name " + shown + " is longer than a member header holds (255 bytes)"},
      {"file name",
       [](ManifestEntry& x, const std::string& t) {
         x.data = FileRef{t + "/", "00"};
       },
       "entry 0: " + shown.substr(0, 65) +
           "...\" (1048577 bytes) is not a file name inside the "
           "folder"},
  };
  for (const auto& c : cases) {
    Manifest with = m;
    c.change(with.entries[0], long_text);
    const auto parsed = parse_manifest(manifest_to_json(with));
    ASSERT_FALSE(parsed.ok()) << c.what;
    EXPECT_EQ(parsed.message(), c.message) << c.what;
  }
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_hex(bytes_of("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex(bytes_of("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(bytes_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha256_hex(Bytes(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Members that do not decode are unpacked with the reason and kept raw: the unchanged folder
// still rebuilds the image byte for byte, and such a member cannot be placed anew.
TEST(Bundle, DamagedMembersAreKeptRawAndNamed) {
  struct Case {
    const char* name;
    std::function<void(Bytes& member)> damage;
    const char* problem;
  };
  const Case cases[] = {
      {"header sum", [](Bytes& m) { m[1] ^= 0x55; }, "header sum error"},
      {"crc",
       [](Bytes& m) {
         m[lzh::member_field::kName + 7] ^= 1;  // the CRC after the 7-byte name
         lzh::update_header_sum(m);
       },
       "CRC mismatch"},
      {"stream", [](Bytes& m) { std::fill(m.begin() + 40, m.end(), 0xFF); }, "Bad table"},
      {"claimed size",
       [](Bytes& m) {
         tolvan::put_u32(m, lzh::member_field::kOriginalSize, 0xFFFFFF00u);
         lzh::update_header_sum(m);
       },
       "larger than an unpack expands"},
  };
  for (const Case& c : cases) {
    auto plan = testing::normal_image();
    Bytes damaged = encoded_member(text_bytes(3000), "bad.bin", "4012:0");
    c.damage(damaged);
    plan.members = {{0x4008, 0, "font.bin", text_bytes(100)},
                    {0x4012, 0, "", {}, damaged},
                    {0x4001, 0, "cpucode.bin", pattern(64, 2)}};
    plan.finish = true;
    const Bytes img = testing::build_image(plan);
    Folder folder(img);
    ASSERT_EQ(folder.bundle.manifest.entries.size(), 3u) << c.name;
    EXPECT_NE(folder.entry(2).problem.find(c.problem), std::string::npos)
        << c.name << ": " << folder.entry(2).problem;
    EXPECT_EQ(repacked(img, folder), img) << c.name;

    folder.entry(2).stored_name = "renamed.bin";
    EXPECT_NE(error_of(img, folder).find("entry 2 (oem0-code): the member does not decode"),
              std::string::npos)
        << c.name << ": " << error_of(img, folder);
  }
}

// An unpack expands no more than one inspection does in all: the members after the budget
// is spent are kept raw, with the reason, and still repack byte for byte.
TEST(Bundle, MembersPastTheDecodeBudgetAreKeptRawOnly) {
  auto plan = testing::normal_image();
  plan.members = {{0x4008, 0, "font.bin", text_bytes(100)},
                  {0x4012, 0, "oem.bin", text_bytes(3000)},
                  {0x4001, 0, "cpucode.bin", pattern(64, 2)}};
  plan.finish = true;
  const Bytes img = testing::build_image(plan);
  // The System BIOS member and the first member fit; nothing after them.
  const std::uint64_t budget = inspect::inspect_image(img).system_bios->original_size + 100;
  Folder folder(img, budget);
  ASSERT_EQ(folder.bundle.manifest.entries.size(), 3u);
  EXPECT_EQ(folder.entry(1).problem, "");
  EXPECT_EQ(folder.files.at(folder.entry(1).data->file), text_bytes(100));
  for (const std::uint32_t index : {2u, 3u}) {
    EXPECT_EQ(folder.entry(index).problem,
              platform::format("not decoded: the members before it expand to more than %llu "
                               "bytes, the most one unpack expands",
                               static_cast<unsigned long long>(budget)));
    EXPECT_TRUE(folder.files.at(folder.entry(index).data->file).empty());
  }
  EXPECT_EQ(repacked(img, folder), img);
}

}  // namespace
}  // namespace tolvan::bundle
