// Option ROMs in the image's facts: which members carry ROM facts, the check's warnings about
// them, and their JSON (in the listing, the check and the "tolvan-rom/1" document).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "inspect/check.h"
#include "inspect/image_report.h"
#include "inspect/report_json.h"
#include "inspect/rom_json.h"
#include "platform/format.h"
#include "support/image_builder.h"
#include "unit/formats/rom_fixtures.h"

namespace tolvan::inspect {
namespace {

using testing::bytes_of;
using testing::legacy_rom;
using testing::LegacyPlan;
using testing::MemberPlan;

// Builds firmware images and ROM files in memory, has the inspection code read them, and compares
// the ROM facts, warnings and JSON that come out. The image tests share one path: a member plan
// becomes an image, inspect_image turns it into a report, and the listing, check or ROM document
// is made from that report. The schema test adds SchemaCheck, which walks schema and document
// together and gathers every mismatch as text, so an empty string means the document conforms.
Bytes rom_with_bad_sum() {
  LegacyPlan p;
  p.sum_zero = false;
  return legacy_rom(p);
}

TEST(OptionRomReport, RomFactsForOptionRomSlotsAndOtherMembersThatStart55AA) {
  const Bytes rom = legacy_rom({});
  auto plan = testing::normal_image();
  plan.members = {{0x4000, 0, "logo.bmp", rom},            // a logo: never a ROM
                  {0x4080, 0, "vga.rom", rom},             // VGA slot
                  {0x4086, 0, "pci.rom", bytes_of("BM")},  // PCI slot, no ROM in it
                  {0x40A0, 0xC800, "isa.rom", rom},        // ISA slot with its address
                  {0x8000, 0, "mine.rom", rom},            // "/other", 55 AA
                  {0x8100, 0, "data.bin", bytes_of("not a rom")}};
  plan.finish = true;
  const Bytes image = testing::build_image(plan);
  const ImageReport r = inspect_image(image);
  ASSERT_EQ(r.members.size(), 6u);
  // In plan order. Having ROM facts is not the same as having a ROM: member 2 gets facts because
  // of its slot, though its data is just "BM", and its signature() is then false.
  const bool expected[] = {false, true, true, true, true, false};
  for (std::size_t i = 0; i < r.members.size(); ++i) {
    EXPECT_EQ(r.members[i].rom.has_value(), expected[i]) << r.members[i].stored_name;
  }
  EXPECT_TRUE(r.members[1].rom->signature());
  EXPECT_EQ(r.members[1].rom->pci()->device_id, 0x100E);
  EXPECT_FALSE(r.members[2].rom->signature());

  // The member's data, decoded again for a command.
  const Result<Bytes> data = member_data(image, r.members[4]);
  // An ASSERT, because the next line dereferences the result.
  ASSERT_TRUE(data) << data.message();
  EXPECT_EQ(*data, rom);

  // The listing's JSON carries the facts.
  const Json list = list_json(r, "b.bin");
  EXPECT_FALSE(list["members"][0].contains("rom"));
  EXPECT_EQ(list["members"][1]["rom"]["id"], "8086:100E");
  EXPECT_EQ(list["members"][1]["rom"]["images"][0]["pci_data"]["class"], "020000");
  EXPECT_EQ(list["members"][2]["rom"]["signature"], false);
}

TEST(OptionRomReport, CheckWarnsOfABadLegacySum) {
  auto plan = testing::normal_image();
  plan.members = {{0x4080, 0, "vga.rom", legacy_rom({})},
                  {0x4087, 0, "nic.rom", rom_with_bad_sum()},
                  {0x4088, 0, "raw.bin", bytes_of("BM picture")}};
  plan.finish = true;
  const Bytes image = testing::build_image(plan);
  const ImageReport r = inspect_image(image);
  // The image must pass the check itself, so a bad ROM sum shows up in the warnings and nowhere
  // among the faults.
  EXPECT_TRUE(check_report(r, image).empty());  // warnings, no faults
  const std::vector<Warning> w = check_warnings(r, image);
  ASSERT_EQ(w.size(), 1u);  // a slot without a ROM is no ROM whose sum could hold
  EXPECT_EQ(w[0].kind, WarningKind::rom_sum);
  EXPECT_EQ(w[0].offset, r.members[1].offset);
  // The text counts members from 1, so r.members[1] is "member 2", both in the description and in
  // the suggested command.
  EXPECT_EQ(
      w[0].line(),
      platform::format("warning at 0x%X: member 2 (PCI ROM[B], nic.rom), 8086:100E class "
                       "020000, x86: the legacy image at 0x0: its byte sum is 0x25, not 0; the "
                       "BIOS may skip this ROM (tolvan --rom-fix-sum IMAGE 2 mends it)",
                       r.members[1].offset));

  // With an empty fault list the document stays "sound" even though it carries a warning.
  const Json doc = check_json({}, "b.bin", w);
  EXPECT_EQ(doc["sound"], true);
  ASSERT_EQ(doc["warnings"].size(), 1u);
  EXPECT_EQ(doc["warnings"][0]["kind"], "rom-sum");
  EXPECT_EQ(doc["warnings"][0]["offset"], r.members[1].offset);
  EXPECT_EQ(doc["warnings"][0]["message"], w[0].what);
}

// The few parts of JSON Schema the document's schema file uses: type, const, enum, required,
// properties, additionalProperties false, items, oneOf, $ref to #/$defs/..., if/then.
class SchemaCheck {
 public:
  explicit SchemaCheck(nlohmann::json schema) : root_(std::move(schema)) {}

  std::string errors(const Json& doc) {
    errors_.clear();
    // Dumping and parsing again turns the document into a plain nlohmann::json, whose objects
    // iterate in sorted key order. The order of the error lines therefore does not depend on how
    // the document was built.
    check(root_, nlohmann::json::parse(doc.dump()), "$");
    return errors_;
  }

 private:
  // Tries a schema without reporting: check() only ever appends to errors_, so unchanged text
  // means a fit. The old text is put back either way, which lets oneOf and "if" probe at any depth
  // without leaving errors behind.
  bool fits(const nlohmann::json& s, const nlohmann::json& v) {
    const std::string saved = errors_;
    check(s, v, "");
    const bool ok = errors_ == saved;
    errors_ = saved;
    return ok;
  }

  // A type name not listed here matches no value, so a schema that starts to use another one fails
  // loudly until it is added.
  static bool type_is(const std::string& t, const nlohmann::json& v) {
    if (t == "object") return v.is_object();
    if (t == "array") return v.is_array();
    if (t == "string") return v.is_string();
    if (t == "integer") return v.is_number_integer();
    if (t == "boolean") return v.is_boolean();
    if (t == "null") return v.is_null();
    return false;
  }

  void check(const nlohmann::json& s, const nlohmann::json& v, const std::string& at) {
    const auto fail = [&](const std::string& what) { errors_ += at + ": " + what + "\n"; };
    // References must start with "#/$defs/"; those eight characters are cut off and the rest is
    // the key. There is no return afterwards, so keywords standing beside the $ref are checked
    // too.
    if (s.contains("$ref")) {
      const std::string ref = s["$ref"];
      check(root_["$defs"][ref.substr(std::string("#/$defs/").size())], v, at);
    }
    if (s.contains("type") && !type_is(s["type"], v)) fail("not " + s["type"].get<std::string>());
    if (s.contains("const") && v != s["const"]) fail("not " + s["const"].dump());
    if (s.contains("enum") && std::find(s["enum"].begin(), s["enum"].end(), v) == s["enum"].end()) {
      fail(v.dump() + " not in the enum");
    }
    // Bounds apply to numbers alone; for a string, "type" is what reports the mismatch.
    if (s.contains("minimum") && v.is_number() && v < s["minimum"]) fail("below the minimum");
    if (s.contains("maximum") && v.is_number() && v > s["maximum"]) fail("above the maximum");
    // Exactly one option must fit: a value that fits none and a value that fits two both fail.
    if (s.contains("oneOf")) {
      int n = 0;
      for (const auto& option : s["oneOf"]) n += fits(option, v) ? 1 : 0;
      if (n != 1) fail("fits " + std::to_string(n) + " of oneOf");
    }
    // The condition is only probed, but errors from "then" are kept, under the same path as the
    // value.
    if (s.contains("if") && fits(s["if"], v) && s.contains("then")) check(s["then"], v, at);
    if (v.is_object()) {
      for (const auto& key : s.value("required", nlohmann::json::array())) {
        if (!v.contains(key.get<std::string>())) fail("no " + key.get<std::string>());
      }
      // A missing "properties" becomes an empty object, so with additionalProperties false each
      // key is reported. Without that keyword, unknown keys pass.
      const auto properties = s.value("properties", nlohmann::json::object());
      for (const auto& [key, value] : v.items()) {
        if (properties.contains(key)) {
          check(properties[key], value, at + "." + key);
        } else if (s.contains("additionalProperties") && s["additionalProperties"] == false) {
          fail("unexpected " + key);
        }
      }
    }
    if (v.is_array() && s.contains("items")) {
      for (std::size_t i = 0; i < v.size(); ++i) {
        // The index goes into the path, as in "$.rom.images[0]".
        check(s["items"], v[i], at + "[" + std::to_string(i) + "]");
      }
    }
  }

  // The whole schema is kept, since a $ref met at any depth is resolved from the root.
  nlohmann::json root_;
  std::string errors_;
};

TEST(OptionRomReport, TheRomDocumentFollowsItsSchema) {
  std::ifstream file(std::string(TOLVAN_TEST_DATA_DIR) +
                     "/../../doc/schemas/tolvan-rom-1.schema.json");
  ASSERT_TRUE(file) << "the schema file";
  std::stringstream text;
  text << file.rdbuf();
  SchemaCheck schema(nlohmann::json::parse(text.str()));

  LegacyPlan rich;
  rich.revision = 3;
  rich.structure_length = 0x1C;
  rich.device_list_at = 0x40;
  rich.device_list = {0x100E};
  rich.pnp_at = 0xC0;
  rich.indicator = 0;
  LegacyPlan no_pci;
  no_pci.pci_at = 0;
  Bytes past = legacy_rom({});
  put_u16(past, 0x18, 0x9000);
  // One ROM for each shape the document can take: two joined images with the optional structures
  // filled in, no PCI data, a PCI data pointer changed to 0x9000, no 55 AA signature, nothing but
  // the signature, and a wrong byte sum.
  const Bytes roms[] = {testing::joined(legacy_rom(rich), testing::efi_image(2, 0x8086, 0x100E)),
                        legacy_rom(no_pci),
                        past,
                        Bytes(100, 0),
                        Bytes{0x55, 0xAA},
                        rom_with_bad_sum()};
  for (const Bytes& rom : roms) {
    // With a null member the document describes a ROM on its own; further down the same schema
    // must also accept one made for a member of an image.
    const Json doc = rom_document(formats::rom_facts(rom), "x.rom", nullptr);
    EXPECT_EQ(schema.errors(doc), "") << doc.dump(1);
  }

  auto plan = testing::normal_image();
  plan.members = {{0x4087, 0, "nic.rom", legacy_rom(rich)}};
  const Bytes image = testing::build_image(plan);
  const ImageReport r = inspect_image(image);
  const Json doc = rom_document(*r.members[0].rom, "b.bin", &r.members[0]);
  EXPECT_EQ(schema.errors(doc), "") << doc.dump(1);
  EXPECT_EQ(doc["member"]["choice"], "pci:B");
  EXPECT_EQ(doc["rom"]["images"][0]["pnp"]["product"], "NetBoot");

  // The check itself: a document the schema does not allow is caught.
  Json wrong = doc;
  wrong["rom"]["images"][0]["pci_data"].erase("vendor_id");
  wrong["rom"]["size"] = "big";
  // The comparison is exact, so it also fixes the order: "images" sorts before "size". It proves
  // that required keys and types are checked below the root, without which the empty results above
  // would mean little.
  EXPECT_EQ(schema.errors(wrong),
            "$.rom.images[0].pci_data: no vendor_id\n$.rom.size: not integer\n");
}

}  // namespace
}  // namespace tolvan::inspect
