// The micro-code commands end to end on images of the layout gallery: add, list, replace by
// a newer one, extract to the same bytes and remove, each result sound; refusals and their
// exit codes; the dry run; "/D" around an area change; the member as lhasa decodes it; the
// JSON document against its schema; Debian's intel-microcode where it is installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cli/cli_harness.h"
#include "support/image_builder.h"
#include "support/microcode_updates.h"

namespace tolvan::testing {
namespace {

using nlohmann::json;

// Makes micro-code updates with chosen signatures, flags and revisions, feeds them to the tool in
// a sandbox and judges the outcome by the tool's own JSON listing, by --check and by the raw bytes
// of the image. Within a test the commands build on each other: each one works on the image the
// previous one left, so their order matters. The tests that need lhasa or Debian's firmware files
// skip themselves with a notice on standard error when those are absent.
const std::filesystem::path kLayouts = std::filesystem::path(TOLVAN_TEST_DATA_DIR) / "layouts";

Bytes gallery(const std::string& name) {
  return read_file(kLayouts / name);
}

// Two calls differ only in the revision, so the tool sees them as an older and a newer update for
// the same processor. The signature 0x6F6 reads from its low digit up as stepping 6, model 15 and
// family 6, and the date's digits are month, day and year: 0x09302010 is listed as 2010-09-30.
Bytes core2(std::uint32_t revision) {
  UpdatePlan plan;
  plan.signature = 0x000006F6;
  plan.flags = 0x01;
  plan.revision = revision;
  plan.date = 0x09302010;
  plan.total_size = 4096;
  return make_update(plan);
}

// The result is 2048 bytes, half of what core2 makes. That lets it go into the 2048-byte
// micro-code area of normal-rich.bin, where an update from core2 is refused for lack of room.
Bytes pentium4(std::uint32_t revision, std::uint32_t signature = 0x00000F29,
               std::uint32_t flags = 0x04) {
  UpdatePlan plan;
  plan.signature = signature;
  plan.flags = flags;
  plan.revision = revision;
  plan.date = 0x03212003;
  plan.default_sizes = true;
  return make_update(plan);
}

json microcode_json(const CliSandbox& box, const std::string& image) {
  const RunResult r = box.run({"--microcode", image, "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Only standard output is parsed, so notices on standard error do no harm. Output that is not
  // JSON throws here and fails the calling test.
  return json::parse(r.out);
}

// The listed updates with this signature.
std::vector<json> with_signature(const json& doc, std::uint32_t signature) {
  std::vector<json> found;
  for (const json& u : doc["updates"]) {
    // The document holds signatures as numbers, not as hexadecimal text. Callers check the size of
    // the result to tell a replaced update from one that was stored twice.
    if (u["signature"] == signature) found.push_back(u);
  }
  return found;
}

void expect_sound(const CliSandbox& box, const std::string& image, const std::string& step) {
  const RunResult r = box.run({"--check", image});
  EXPECT_EQ(r.status, 0) << step << "\n" << r.out;
}

TEST(Microcode, AddListReplaceExtractAndRemoveOnGalleryImages) {
  // The first and newer updates must agree in signature and flags and differ in revision, or the
  // second add would not be a replacement. The field "to" holds extra arguments for the first add
  // only, and "place" is what the JSON must report both after that add and after the replacement.
  struct Update {
    const char* name;
    Bytes first;
    Bytes newer;
    std::uint32_t signature;
    unsigned family, model, stepping;
    const char* date;
    std::vector<std::string> to;
    const char* place;
  };
  const Update updates[] = {
      {"Core 2", core2(0xD0), core2(0xD1), 0x6F6, 6, 15, 6, "2010-09-30", {}, "member"},
      {"Pentium 4",
       pentium4(0x0F, 0xF25, 0x01),
       pentium4(0x11, 0xF25, 0x01),
       0xF25,
       15,
       2,
       5,
       "2003-03-21",
       {"--to", "area"},
       "area"},
      {"Pentium 4",
       pentium4(0x0F, 0xF27, 0x02),
       pentium4(0x38, 0xF27, 0x02),
       0xF27,
       15,
       2,
       7,
       "2003-03-21",
       {},
       "member"},
  };
  // Two images and three updates give six independent rounds, each in its own sandbox.
  for (const char* image : {"normal-rich.bin", "normal-sysbios-first.bin"}) {
    for (const Update& u : updates) {
      const std::string step = std::string(image) + ", " + u.name + " in the " + u.place;
      CliSandbox box;
      box.write("bios.bin", gallery(image));
      box.write("u.bin", u.first);
      box.write("newer.bin", u.newer);
      std::vector<std::string> add = {"--microcode-add", "bios.bin", "u.bin"};
      add.insert(add.end(), u.to.begin(), u.to.end());
      RunResult r = box.run(add);
      ASSERT_EQ(r.status, 0) << step << "\n" << r.err;
      expect_sound(box, "bios.bin", step + ": added");

      std::vector<json> listed = with_signature(microcode_json(box, "bios.bin"), u.signature);
      ASSERT_EQ(listed.size(), 1u) << step;
      // This refers into the vector, so it must not be used after listed is assigned again for the
      // replacement below.
      const json& added = listed.back();
      EXPECT_EQ(added["place"], u.place) << step;
      // The revision is the 32-bit word at byte 4 of an update; the processor flags, read further
      // down for the file name, are at byte 0x18.
      EXPECT_EQ(added["revision"], get_u32(u.first, 4)) << step;
      EXPECT_EQ(added["date"], u.date) << step;
      EXPECT_EQ(added["family"], u.family) << step;
      EXPECT_EQ(added["model"], u.model) << step;
      EXPECT_EQ(added["stepping"], u.stepping) << step;
      EXPECT_EQ(added["total_size"], u.first.size()) << step;
      EXPECT_EQ(added["sum_ok"], true) << step;

      // No --to is given here, not even for the update that went to the area: a replacement has to
      // stay where the old revision was, which the place check below confirms.
      r = box.run({"--microcode-add", "bios.bin", "newer.bin"});
      ASSERT_EQ(r.status, 0) << step << "\n" << r.err;
      EXPECT_NE(r.err.find("replaces revision"), std::string::npos) << step << "\n" << r.err;
      expect_sound(box, "bios.bin", step + ": replaced");
      listed = with_signature(microcode_json(box, "bios.bin"), u.signature);
      // Exactly one entry shows that the old revision is gone and not merely joined by the new
      // one.
      ASSERT_EQ(listed.size(), 1u) << step;
      EXPECT_EQ(listed.back()["revision"], get_u32(u.newer, 4)) << step;
      EXPECT_EQ(listed.back()["place"], u.place) << step;

      r = box.run(
          {"--microcode-extract", "bios.bin", "out", "--select", "0x" + std::to_string(0) + "x"});
      EXPECT_EQ(r.status, 2) << step;  // "0x0x" is no selector
      char selector[16];
      // For 0x6F6 this gives "0x6f6". The longest result, eight digits after the prefix, needs 11
      // bytes with its terminator.
      std::snprintf(selector, sizeof selector, "0x%x", u.signature);
      r = box.run({"--microcode-extract", "bios.bin", "out", "--select", selector});
      ASSERT_EQ(r.status, 0) << step << "\n" << r.err;
      char name[40];
      // The name is made of signature, flags and revision, for example
      // out/s000006F6_m00000001_r000000D1.fw. It always comes to 36 characters, so 40 bytes hold
      // it with the terminator.
      std::snprintf(name, sizeof name, "out/s%08X_m%08X_r%08X.fw", u.signature,
                    get_u32(u.newer, 0x18), get_u32(u.newer, 4));
      ASSERT_TRUE(box.exists(name)) << step << "\n" << r.out;
      // The extracted file must equal the update that went in, which also proves that storing it
      // in the member or the area lost nothing.
      EXPECT_EQ(box.read(name), u.newer) << step;

      const Bytes before_remove = box.read("bios.bin");
      r = box.run({"--microcode-remove", "bios.bin", selector});
      ASSERT_EQ(r.status, 0) << step << "\n" << r.err;
      EXPECT_NE(box.read("bios.bin"), before_remove);
      EXPECT_TRUE(with_signature(microcode_json(box, "bios.bin"), u.signature).empty()) << step;
      expect_sound(box, "bios.bin", step + ": removed");
    }
  }
}

TEST(Microcode, RefusalsNameTheFileTheUpdateAndTheRuleAndWriteNothing) {
  CliSandbox box;
  const Bytes image = gallery("normal-rich.bin");
  box.write("bios.bin", image);
  Bytes broken = core2(0xD1);
  // The words of a sound update sum to 0, so raising one of them by 1 gives the sum 0x00000001
  // that the message quotes. The word at 0x100 lies past the 48-byte header, so the header fields
  // stay as they were and only the sum is wrong.
  put_u32(broken, 0x100, get_u32(broken, 0x100) + 1);
  // The sound update comes first on purpose: the message must name update 2, and the first must
  // not be added on its own.
  box.write("bundle.bin", concatenated({core2(0xD0), broken}));
  box.write("good.bin", core2(0xD0));
  box.write_text("good.txt", update_text_form(pentium4(0x0F, 0xF27, 0x02)));

  // The rows share one sandbox, which works only because each of them is refused and leaves the
  // image as it was. Status 1 means the request cannot be met with this content, 2 that the
  // command line is wrong and 3 that a file cannot be read.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"--microcode-add", "bios.bin", "bundle.bin"},
       1,
       "tolvan: bundle.bin: update 2: the words sum to 0x00000001, not 0; nothing added\n"},
      {{"--microcode-add", "bios.bin", "good.bin", "missing.bin"},
       3,
       "tolvan: cannot read missing.bin: no such file, or not permitted\n"},
      {{"--microcode-add", "bios.bin", "good.bin", "--select", "0x6f6,zz"}, 2, "--select takes"},
      {{"--microcode-add", "bios.bin", "good.bin", "--to", "rom"}, 2, "--to takes area or member"},
      {{"--microcode-add", "bios.bin"}, 2, "missing operand"},
      {{"--microcode-add", "bios.bin", "good.bin", "good.txt", "--select", "0x6f7"},
       1,
       "no update in the files given fits --select 0x6F7; nothing added"},
      {{"--microcode-add", "bios.bin", "good.bin", "--to", "area"},
       1,
       "the change does not fit in the micro-code area at 0x34000: its updates need 4096 bytes, "
       "the area has 2048 (2048 free); bios.bin is left as it was"},
      {{"--microcode-remove", "bios.bin", "0x999"},
       1,
       "tolvan: no update in the image matches 0x999; bios.bin is left as it was\n"},
      {{"--microcode-remove", "bios.bin", "six"}, 2, "SIG[,PF] is hexadecimal"},
      {{"--microcode-extract", "bios.bin", "out", "--select", "0x6f6"},
       1,
       "no update in bios.bin matches --select"},
  };
  for (const auto& c : cases) {
    const RunResult r = box.run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args.back() << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args.back() << "\n" << r.err;
    EXPECT_EQ(box.read("bios.bin"), image) << c.args.back();
  }
  // The refused extractions must not leave an empty output folder behind.
  EXPECT_FALSE(box.exists("out"));

  // The text form, and an update that is there already: said once, nothing written.
  RunResult r = box.run({"--microcode-add", "bios.bin", "good.txt", "good.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes added = box.read("bios.bin");
  r = box.run({"--microcode-add", "bios.bin", "good.bin"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "tolvan: good.bin update 1 (signature 0x000006F6, flags 0x01, revision 0x000000D0): "
            "the CPU micro code member holds this revision already; left alone\n"
            "tolvan: nothing to change in bios.bin\n");
  EXPECT_EQ(box.read("bios.bin"), added);
  box.write("older.bin", core2(0xC0));
  // Revision 0xC0 is below the stored 0xD0, so without --downgrade the stored one stays. The same
  // file is then accepted with that option.
  r = box.run({"--microcode-add", "bios.bin", "older.bin"});
  EXPECT_NE(r.err.find("holds the newer revision 0x000000D0; kept"), std::string::npos) << r.err;
  EXPECT_EQ(box.read("bios.bin"), added);
  r = box.run({"--microcode-add", "bios.bin", "older.bin", "--downgrade"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("replaces revision 0x000000D0"), std::string::npos) << r.err;
  EXPECT_EQ(with_signature(microcode_json(box, "bios.bin"), 0x6F6).at(0)["revision"], 0xC0);
}

TEST(Microcode, ADryRunShowsTheChangeAndWritesNothing) {
  CliSandbox box;
  const Bytes image = gallery("normal-sysbios-first.bin");
  box.write("bios.bin", image);
  box.write("u.bin", core2(0xD0));
  const RunResult r = box.run({"--microcode-add", "bios.bin", "u.bin", "--dry-run"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The update is reported as a new member, so this image had no micro-code member for it to join.
  EXPECT_NE(r.out.find("Members added:\n  CPU micro code (4001:0000) \"CPUCODE.BIN\""),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Checksum bytes that would change:"), std::string::npos) << r.out;
  EXPECT_EQ(box.read("bios.bin"), image);
  // The exact file list also rules out a temporary or backup file left by the dry run.
  EXPECT_TRUE(box.files() == (std::vector<std::string>{"bios.bin", "u.bin"}));
  const RunResult removal = box.run({"--microcode-remove", "bios.bin", "0x6f6", "--dry-run"});
  // Had the dry run of the add stored the update after all, this removal would find it and
  // succeed.
  EXPECT_EQ(removal.status, 1);  // nothing to remove
  EXPECT_EQ(box.read("bios.bin"), image);
}

// An update added to the area and removed again gives the image back byte for byte, and the
// DOS listing of the chain stays as it is around it, its micro-code table showing the slot.
TEST(Microcode, TheDosListingAroundAnAreaChange) {
  CliSandbox box;
  const Bytes image = gallery("normal-rich.bin");
  box.write("bios.bin", image);
  box.write("p4.bin", pentium4(0x38, 0xF27, 0x02));
  const RunResult before = box.run({"bios.bin", "/D"});
  ASSERT_EQ(before.status, 0);
  ASSERT_EQ(box.run({"--microcode-add", "bios.bin", "p4.bin", "--to", "area"}).status, 0);
  const RunResult with = box.run({"bios.bin", "/D"});
  const std::string title = "** Micro Code Information **";
  // The listing is compared only up to this title, because the table under it is meant to change
  // with the new update.
  const std::size_t cut = before.out.find(title);
  ASSERT_NE(cut, std::string::npos);
  EXPECT_EQ(with.out.substr(0, cut), before.out.substr(0, cut));
  // The new update appears beside the one that was there before, so the table shows both.
  EXPECT_NE(with.out.find("MOBILE 38   0F27  |  PGA478 11   0F29"), std::string::npos) << with.out;
  ASSERT_EQ(box.run({"--microcode-remove", "bios.bin", "0xf27"}).status, 0);
  // Equality of the whole image requires the freed slot and any checksum to return to their
  // earlier bytes, not just the update to disappear.
  EXPECT_EQ(box.read("bios.bin"), image);
  EXPECT_EQ(box.run({"bios.bin", "/D"}).out, before.out);
}

TEST(Microcode, TheMemberDecodesWithLhasa) {
  // The shell returns a non-zero status when the command is not found.
  if (std::system("command -v lhasa >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "\n*** lhasa is not on PATH: the member check is SKIPPED. ***\n\n");
    GTEST_SKIP() << "lhasa not installed";
  }
  CliSandbox box;
  box.write("bios.bin", gallery("normal-rich.bin"));
  box.write("u.bin", concatenated({core2(0xD0), pentium4(0x38, 0xF27, 0x02)}));
  ASSERT_EQ(box.run({"--microcode-add", "bios.bin", "u.bin"}).status, 0);
  const Bytes image = box.read("bios.bin");
  const auto members = read_members(image);
  // Segment 0x4001 is the one the tool's reports call "CPU micro code".
  const auto cpu = std::find_if(members.begin(), members.end(),
                                [](const FoundMember& m) { return m.segment == 0x4001; });
  ASSERT_NE(cpu, members.end());
  // The member is cut out into a file of its own so that lhasa can open it as an ordinary archive.
  box.write("cpu.lzh", Bytes(image.begin() + cpu->offset,
                             image.begin() + static_cast<std::ptrdiff_t>(cpu->offset + cpu->span)));
  // Changing the folder first lets the commands below use plain file names inside the sandbox.
  const std::string dir = "cd '" + box.dir().string() + "' && ";
  EXPECT_EQ(std::system((dir + "lhasa t cpu.lzh >/dev/null 2>&1").c_str()), 0);
  // The q keeps lhasa's own messages out of the printed output, so decoded.bin holds nothing but
  // the member's data.
  ASSERT_EQ(std::system((dir + "lhasa pq cpu.lzh > decoded.bin 2>/dev/null").c_str()), 0);
  const Bytes decoded = box.read("decoded.bin");
  // The gallery's own two 2 KB updates, then the new ones.
  ASSERT_EQ(decoded.size(), 4096u + 4096u + 2048u);
  // Skipping the 4096 bytes that were there before leaves the added updates, which must follow in
  // the order of the bundle: 4096 bytes, then 2048.
  EXPECT_EQ(Bytes(decoded.begin() + 4096, decoded.end()),
            concatenated({core2(0xD0), pentium4(0x38, 0xF27, 0x02)}));
}

// The document's fields against what the schema requires, with their JSON types.
void expect_matches(const json& value, const json& schema, const std::string& where) {
  // Covers the keywords type, const, required, properties, additionalProperties and items, and
  // calls itself for nested values. The path in "where" grows on the way down, for example to
  // document.updates[3].extended, so a failure says which value is wrong.
  if (schema.contains("type")) {
    // A schema may name one type or a list of them; a single name is wrapped in an array so that
    // one loop handles both.
    const json types = schema["type"].is_array() ? schema["type"] : json::array({schema["type"]});
    bool ok = false;
    for (const json& t : types) {
      const std::string type = t;
      // A type name outside these six matches no value and is therefore reported as a mismatch.
      ok = ok || (type == "object" && value.is_object()) || (type == "array" && value.is_array()) ||
           (type == "string" && value.is_string()) ||
           (type == "integer" && value.is_number_integer()) ||
           (type == "boolean" && value.is_boolean()) || (type == "null" && value.is_null());
    }
    EXPECT_TRUE(ok) << where << " is " << value.dump() << ", not " << types.dump();
  }
  if (schema.contains("const")) {
    EXPECT_EQ(value, schema["const"]) << where;
  }
  if (value.is_object()) {
    for (const json& key : schema.value("required", json::array())) {
      EXPECT_TRUE(value.contains(key)) << where << " lacks " << key;
    }
    // The copy has to be a named variable: items() only refers to the object, so iterating over a
    // temporary would read freed memory.
    const json properties = schema.value("properties", json::object());
    for (const auto& [key, sub] : properties.items()) {
      // An absent field is passed over here, since a missing required one has already been
      // reported above.
      if (value.contains(key)) expect_matches(value[key], sub, where + "." + key);
    }
    // Without the keyword extra fields are allowed, as the default true says; only a literal false
    // closes the object.
    if (schema.value("additionalProperties", true) == false) {
      for (const auto& [key, v] : value.items()) {
        EXPECT_TRUE(properties.contains(key)) << where << " has the unlisted " << key;
      }
    }
  }
  if (value.is_array() && schema.contains("items")) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      expect_matches(value[i], schema["items"], where + "[" + std::to_string(i) + "]");
    }
  }
}

TEST(Microcode, TheJsonDocumentHoldsWhatItsSchemaRequires) {
  std::ifstream in(std::filesystem::path(TOLVAN_TEST_DATA_DIR) /
                   "../../doc/schemas/tolvan-microcode-1.schema.json");
  ASSERT_TRUE(in.good());
  const json schema = json::parse(in);
  CliSandbox box;
  box.write("bios.bin", gallery("normal-rich.bin"));
  // An update with an entry for a second signature, so that the optional "extended" part of the
  // document is filled and checked too.
  UpdatePlan extended;
  extended.signature = 0x6FB;
  extended.total_size = 4096;
  extended.extended = {{0x6FD, 0x80}};
  box.write("u.bin", concatenated({make_update(extended), pentium4(0x38, 0xF27, 0x02)}));
  ASSERT_EQ(box.run({"--microcode-add", "bios.bin", "u.bin"}).status, 0);
  box.write("p4.bin", pentium4(0x05, 0xF12, 0x01));
  ASSERT_EQ(box.run({"--microcode-add", "bios.bin", "p4.bin", "--to", "area"}).status, 0);
  const json doc = microcode_json(box, "bios.bin");
  // The image brings two updates of its own, the bundle adds two and the area takes one, which
  // makes five. The update in the area is listed first and the image's own two follow, so the one
  // with the extended entry has index 3.
  EXPECT_EQ(doc["updates"].size(), 5u);
  EXPECT_EQ(doc["updates"][3]["extended"].size(), 1u) << doc.dump(1);
  expect_matches(doc, schema, "document");
}

// Debian's intel-microcode (non-free-firmware), where it is installed.
TEST(Microcode, DebiansIntelMicrocodeFilesAreListedAndAdded) {
  const std::filesystem::path folder = "/lib/firmware/intel-ucode";
  // Both files are needed: one goes to the member and the other to the area.
  if (!std::filesystem::exists(folder / "06-0f-06") ||
      !std::filesystem::exists(folder / "0f-04-03")) {
    std::fprintf(stderr,
                 "\n*** %s/06-0f-06 or 0f-04-03 is missing (Debian's intel-microcode): this "
                 "case is SKIPPED. ***\n\n",
                 folder.c_str());
    GTEST_SKIP() << "intel-microcode is not installed";
  }
  CliSandbox box;
  box.write("bios.bin", gallery("normal-sysbios-first.bin"));
  const Bytes bundle = read_file(folder / "06-0f-06");  // three updates for 0x6F6
  const Bytes p4 = read_file(folder / "0f-04-03");
  box.write("06-0f-06", bundle);
  box.write("0f-04-03", p4);
  // The selector gives signature and flags, so one of the bundle's three updates is taken; the
  // count of 1 below shows that the other two stayed out.
  RunResult r = box.run({"--microcode-add", "bios.bin", "06-0f-06", "--select", "0x6f6,0x01"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = box.run({"--microcode-add", "bios.bin", "0f-04-03", "--to", "area"});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_sound(box, "bios.bin", "intel-microcode added");
  const json doc = microcode_json(box, "bios.bin");
  const auto core = with_signature(doc, 0x6F6);
  ASSERT_EQ(core.size(), 1u);
  EXPECT_EQ(core[0]["flags"], 0x01);
  EXPECT_EQ(core[0]["place"], "member");
  // The file name spells family, model and stepping in hexadecimal, so 0f-04-03 holds signature
  // 0xF43.
  const auto pentium = with_signature(doc, 0xF43);
  ASSERT_EQ(pentium.size(), 1u);
  EXPECT_EQ(pentium[0]["place"], "area");
  EXPECT_EQ(pentium[0]["total_size"], 2048);
  // Without --select both stored updates are written out. The expected names contain the
  // revisions, 0x05 and 0xD0, so this part depends on what the installed package ships.
  r = box.run({"--microcode-extract", "bios.bin", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(box.read("out/" + std::string("s00000F43_m0000009D_r00000005.fw")), p4);
  // The wanted update is 4096 bytes long and last in the bundle, so the tail of the file is
  // exactly that update.
  const Bytes third(bundle.end() - 4096, bundle.end());  // the 0x01 one comes last in the file
  EXPECT_EQ(box.read("out/s000006F6_m00000001_r000000D0.fw"), third);
}

}  // namespace
}  // namespace tolvan::testing
