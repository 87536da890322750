// Adds without a component file: the default source of each type, and its messages when
// the source is missing.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "cli/add_fixtures.h"
#include "cli/cli_harness.h"
#include "formats/logo_bitmap.h"

namespace tolvan::testing {
namespace {

using Files = std::map<std::string, Bytes>;

TEST(AddDefaults, MissingSourcesFailAndTheRunGoesOn) {
  struct Case {
    std::string option;
    std::string message;  // before the empty line
    std::string short_name;
  };
  const Case cases[] = {
      {"/logo", "Not found i:\\eprom\\D4LOGO.BMP file !!!", "Logo"},
      {"/vsa", "Not found i:\\eprom\\vsa66.bin file !!!", "VSA"},
      {"/acpi", "Not found ACPITBL.BIN file !!!", "ACPI"},
      {"/hpm", "Not found SMI.BIN file !!!", "HPM"},
      {"/epa", "ORVINEPA.EXE file open error !!!\n", "EPA"},
      {"/cpucode", "CPUCODE.EXE file open error !!!\n", "CPUCODE"},
      {"/hpc", "HPM.EXE file open error !!!\n", "HPC"},
      {"/acpitbl", "ACPITBL.EXE file open error !!!\n", "ACPI"},
  };
  for (const Case& t : cases) {
    CliSandbox box;
    const Bytes before = build_image(normal_image());
    box.write("b.bin", before);
    box.write("raw.bin", pattern(100, 1));
    // The next command still runs.
    const RunResult r = box.run({"b.bin", t.option, "/oem0", "raw.bin", "/err"});
    EXPECT_EQ(r.status, 1) << t.option;
    EXPECT_EQ(r.out.substr(0, kBanner.size() + t.message.size() + 1), kBanner + t.message + "\n")
        << t.option << "\n"
        << r.out;
    EXPECT_NE(r.out.find("Adding raw.bin "), std::string::npos) << t.option;
    EXPECT_NE(r.out.find("!!! Combine " + t.short_name + " have some error.\n"), std::string::npos)
        << t.option;
    EXPECT_EQ(segments_of(box.read("b.bin")), std::vector<std::uint16_t>{0x4012}) << t.option;
  }
}

TEST(AddDefaults, EachDefaultSource) {
  const Bytes logo_data = pattern(900, 1), table = pattern(20000, 2), dsdt = pattern(3000, 3);
  const Bytes smi = pattern(600, 4), bmp = tiny_bmp();
  Bytes table_and_dsdt = table;
  table_and_dsdt.insert(table_and_dsdt.end(), dsdt.begin(), dsdt.end());
  const Bytes old_table = pattern(40000, 6);  // more than 32 KB: joined whole all the same
  Bytes old_table_and_dsdt = old_table;
  old_table_and_dsdt.insert(old_table_and_dsdt.end(), dsdt.begin(), dsdt.end());
  const Bytes logo_member = make_member_file(member(0x4000, logo_data, "d4logo.bin"));
  const Bytes vsa_member = make_member_file(member(0x4004, logo_data, "vsa.bin"));
  struct Case {
    std::string option;
    Files files;
    std::uint16_t segment;
    std::string stored_name;
    Bytes content;
    std::string combined;  // the name in the "Combine" line
    std::optional<std::pair<std::string, Bytes>> kept = std::nullopt;
  };
  // On POSIX the fixed sources "i:\eprom\..." are files of that literal name in the folder;
  // on Windows they are paths on drive I:, which the tests cannot provide.
  const auto literal_drive_name = [](const Case& t) {
    return t.files.begin()->first.starts_with("i:\\");
  };
  bool left_out = false;
  const std::vector<Case> cases = {
      {"/logo",
       {{"i:\\eprom\\D4LOGO.BMP", logo_member}},
       0x4000,
       "d4logo.bin",
       logo_data,
       "i:\\eprom\\D4LOGO.BMP"},
      // A member file is added with the header it has.
      {"/vsa",
       {{"i:\\eprom\\vsa66.bin", vsa_member}},
       0x4004,
       "vsa.bin",
       logo_data,
       "i:\\eprom\\vsa66.bin"},
      {"/acpi", {{"ACPITBL.BIN", table}}, 0x4003, "ACPITBL.BIN", table, "ACPITBL.BIN"},
      {"/hpm", {{"SMI.BIN", smi}}, 0x4005, "SMI.BIN", smi, "SMI.BIN"},
      {"/hpc",
       {{"HPM.EXE", executable(4, smi)}},
       0x4006,
       "HPM.BIN",
       smi,
       "HPM.BIN",
       std::pair{std::string("HPM.BIN"), smi}},
      // No executable: an empty component.
      {"/cpucode",
       {{"CPUCODE.EXE", pattern(50, 5)}},
       0x4001,
       "CPUCODE.BIN",
       {},
       "CPUCODE.BIN",
       std::pair{std::string("CPUCODE.BIN"), Bytes{}}},
      // The load image is a bitmap: EPA conversion with flags 0.
      {"/epa",
       {{"ORVINEPA.EXE", executable(2, bmp)}},
       0x4002,
       "OrvinBmp.bmp",
       formats::convert_bmp_to_logo(bmp, formats::LogoMode::epa, 0).logo,
       "ORVINEPA.BIN",
       std::pair{std::string("ORVINEPA.BIN"), bmp}},
      {"/acpitbl",
       {{"ACPITBL.EXE", executable(2, table)}, {"DSDT.AML", dsdt}},
       0x4003,
       "ACPITBL.BIN",
       table_and_dsdt,
       "ACPITBL.BIN",
       std::pair{std::string("ACPITBL.BIN"), table_and_dsdt}},
      // No executable: the existing table is kept and the DSDT appended to it.
      {"/acpitbl",
       {{"ACPITBL.EXE", pattern(50, 6)}, {"DSDT.AML", dsdt}, {"ACPITBL.BIN", old_table}},
       0x4003,
       "ACPITBL.BIN",
       old_table_and_dsdt,
       "ACPITBL.BIN",
       std::pair{std::string("ACPITBL.BIN"), old_table_and_dsdt}},
  };
  for (const Case& t : cases) {
    if (testing_windows_build() && literal_drive_name(t)) {
      left_out = true;
      continue;
    }
    CliSandbox box;
    box.write("b.bin", build_image(normal_image()));
    for (const auto& [name, bytes] : t.files) box.write(name, bytes);
    // "/vsa" cannot be the only command; "/ncr" without a file just prints an empty line.
    const RunResult r = box.run({"b.bin", "/ncr", t.option});
    EXPECT_EQ(r.status, 0) << t.option;
    EXPECT_NE(r.out.find("Combine " + t.combined + " file to b.bin...\n"), std::string::npos)
        << t.option << "\n"
        << r.out;
    const std::vector<Component> found = components_of(box.read("b.bin"));
    ASSERT_EQ(found.size(), 1u) << t.option;
    EXPECT_EQ(found[0].segment, t.segment) << t.option;
    EXPECT_EQ(found[0].name, t.stored_name) << t.option;
    EXPECT_EQ(found[0].original_size, t.content.size()) << t.option;
    EXPECT_TRUE(found[0].content == t.content) << t.option;
    if (t.kept) {
      EXPECT_TRUE(box.read(t.kept->first) == t.kept->second) << t.option;
    }
    EXPECT_FALSE(box.exists("OrvinBmp.bmp")) << t.option;
  }
  if (left_out)
    GTEST_SKIP() << "POSIX only: /logo and /vsa read i:\\eprom\\..., on Windows drive I:";
}

}  // namespace
}  // namespace tolvan::testing
