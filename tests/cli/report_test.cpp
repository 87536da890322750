// `--report` end to end: the page parses strictly, shows one map region per member at the
// member's offset and the chain again in a zoomed lane, keeps every text from the image as text,
// embeds the logo the extract writes, and is written where asked, atomically, never over the image.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/cli_harness.h"
#include "cli/xml_document.h"
#include "formats/logo_bitmap.h"
#include "report/html_text.h"
#include "support/bitmap_fixtures.h"
#include "support/image_builder.h"

namespace tolvan::testing {
namespace {

const std::string kHostileName = "<script>x</script>.bin";

Bytes logo_data() {
  return formats::convert_bmp_to_logo(tiny_bmp(), formats::LogoMode::epa, 0).logo;
}

// A normal image with a logo, a PCI ROM, an OEM block under a hostile name, an EPA member
// whose data is no logo bitmap, and a name with a control byte.
Bytes sample_image() {
  auto plan = normal_image();
  plan.members = {
      {0x4000, 0, "logo.bmp", logo_data()},
      {0x4086, 0, "pci.rom", Bytes(0x800, 0x30)},
      {0x4012, 0, kHostileName, Bytes(16, 0x40)},
      {0x4002, 0, "epa.bmp", bytes_of("not a picture")},
      {0x4003, 0, std::string("acpi\x1B[2J.bin"), Bytes(64, 0x11)},
  };
  plan.finish = true;
  return build_image(plan);
}

std::string text_of(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

std::string hex_offset(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%05X", v);
  return text;
}

void require_parser() {
  if (!xml_parser_available()) {
    GTEST_SKIP() << "SKIPPED: built without libxml2 (Debian libxml2-dev); the strict parse of "
                    "the report is not checked";
  }
}

TEST(Report, PageParsesWithOneMapRegionPerMemberAtItsOffset) {
  require_parser();
  if (::testing::Test::IsSkipped()) return;
  CliSandbox box;
  const Bytes image = sample_image();
  box.write("bios.bin", image);
  const RunResult r = box.run({"--report", "bios.bin"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("bios.bin.html"), std::string::npos);
  EXPECT_EQ(box.read("bios.bin"), image);  // the image is only read

  // The parser is strict: markup a lenient HTML parser would mend is refused.
  EXPECT_FALSE(XmlDocument("<p>x<br></p>").ok());
  EXPECT_FALSE(XmlDocument("<p a=b>&</p>").ok());
  const XmlDocument page(text_of(box.read("bios.bin.html")));
  ASSERT_TRUE(page.ok()) << page.errors();

  // System BIOS (member 0) and the five chain members, each once in the image lane, at the
  // offset and span the JSON listing gives.
  std::vector<std::string> numbers, offsets, sizes;
  for (const auto& rect :
       page.elements("//svg:svg[@class='map']//svg:rect[@data-member][@data-lane='image']")) {
    numbers.push_back(rect.at("data-member"));
    offsets.push_back(rect.at("data-offset"));
    sizes.push_back(rect.at("data-size"));
  }
  const RunResult listed = box.run({"--list", "--json", "bios.bin"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const nlohmann::json json = nlohmann::json::parse(listed.out);
  std::vector<nlohmann::json> entries = {json.at("system_bios")};
  for (const nlohmann::json& m : json.at("members")) entries.push_back(m);
  std::vector<std::string> want_numbers, want_offsets, want_sizes;
  for (const nlohmann::json& m : entries) {
    want_numbers.push_back(std::to_string(m.at("index").get<unsigned>()));
    want_offsets.push_back(std::to_string(m.at("offset").get<std::uint64_t>()));
    want_sizes.push_back(std::to_string(m.at("span").get<std::uint64_t>()));
  }
  const std::vector<FoundMember> members = read_members(image);
  EXPECT_EQ(want_numbers.size(), members.size() + 1);
  EXPECT_EQ(numbers, want_numbers);
  EXPECT_EQ(offsets, want_offsets);
  EXPECT_EQ(sizes, want_sizes);
  // The zoomed lane: the chain members again, in chain order, side by side from the lane's
  // start to its end, each wide enough to carry a label, however small it is.
  std::vector<std::string> zoomed;
  double x = 140;
  for (const auto& rect : page.elements("//svg:rect[@data-lane='chain']")) {
    zoomed.push_back(rect.at("data-member"));
    EXPECT_NEAR(std::stod(rect.at("x")), x, 0.02) << rect.at("data-member");
    EXPECT_GE(std::stod(rect.at("width")), 96.0) << rect.at("data-member");
    x = std::stod(rect.at("x")) + std::stod(rect.at("width"));
  }
  EXPECT_NEAR(x, 1190, 0.1);
  EXPECT_EQ(zoomed, std::vector<std::string>(want_numbers.begin() + 1, want_numbers.end()));
  EXPECT_EQ(page.elements("//svg:line[@class='zoom']").size(), 2u);
  const std::vector<std::string> lanes = page.texts("//svg:text[@class='lane']");
  EXPECT_EQ(lanes, (std::vector<std::string>{"Image", "Chain (zoomed)", "Layout areas"}));

  // Free space, the BBSS block, checksum page and IMD area are drawn too; a legend names
  // the colours; the free space is given in words.
  for (const char* kind :
       {"free", "bbss", "sum", "imd", "ucarea", "logo", "rom", "oem", "acpi", "bios"}) {
    EXPECT_FALSE(page.elements("//svg:rect[@data-kind='" + std::string(kind) + "']").empty())
        << kind;
  }
  EXPECT_EQ(page.texts("//ul[@class='legend']/li").size(), 11u);
  const std::vector<std::string> free = page.texts("//p[@class='free']");
  ASSERT_EQ(free.size(), 1u);
  // The same figures as the space report of "/D".
  const std::string listing = box.run({"bios.bin", "/D"}).out;
  const auto kilobytes = [&](const std::string& line) {
    const std::size_t at = listing.find(line);
    const std::size_t open = listing.find('(', at);
    return listing.substr(open + 1, listing.find('K', open) - open - 1);
  };
  EXPECT_EQ(free[0], kilobytes("Remain compress code space") + " KB free of " +
                         kilobytes("Total compress code space") + " KB");

  // The member table: a row per member with the "/D" columns and the check result.
  const auto rows = page.elements("//table[@class='members']/tr[@data-member]");
  EXPECT_EQ(rows.size(), members.size() + 1);
  const std::vector<std::string> row2 = page.texts("//tr[@data-member='2']/td");
  EXPECT_EQ(row2, (std::vector<std::string>{"2", "PCI ROM[A]", "2048", "2083", "pci.rom",
                                            hex_offset(members[1].offset), "-lh0-", "4086:0000",
                                            "sound"}));
}

TEST(Report, TextsFromTheImageStayText) {
  require_parser();
  if (::testing::Test::IsSkipped()) return;
  CliSandbox box;
  box.write("bios.bin", sample_image());
  ASSERT_EQ(box.run({"--report", "bios.bin"}).status, 0);
  const std::string html = text_of(box.read("bios.bin.html"));
  const XmlDocument page(html);
  ASSERT_TRUE(page.ok()) << page.errors();
  // Self-contained: no script, no style sheet or frame from elsewhere, every picture inline.
  EXPECT_TRUE(page.elements("//script | //link | //iframe | //object | //embed").empty());
  for (const auto& element : page.elements("//*[@src or @href]")) {
    for (const char* attribute : {"src", "href"}) {
      if (element.count(attribute) != 0) {
        EXPECT_EQ(element.at(attribute).rfind("data:image/bmp;base64,", 0), 0u);
      }
    }
  }
  EXPECT_TRUE(page.elements("//*[local-name()='script']").empty());
  EXPECT_NE(html.find(report::escape_html(kHostileName)), std::string::npos);
  // The parsed text of the name cell is the stored name itself, markup and all.
  EXPECT_EQ(page.texts("//tr[@data-member='3']/td[5]"), std::vector<std::string>{kHostileName});
  // A control byte is shown as \x1B, never sent as the byte.
  EXPECT_EQ(html.find('\x1B'), std::string::npos);
  EXPECT_EQ(page.texts("//tr[@data-member='5']/td[5]"),
            std::vector<std::string>{"acpi\\x1B[2J.bin"});
}

TEST(Report, LogoIsTheExtractedBmpAndAMemberWithoutAPictureSaysWhy) {
  require_parser();
  if (::testing::Test::IsSkipped()) return;
  CliSandbox box;
  box.write("bios.bin", sample_image());
  ASSERT_EQ(box.run({"--report", "bios.bin"}).status, 0);
  const XmlDocument page(text_of(box.read("bios.bin.html")));
  ASSERT_TRUE(page.ok()) << page.errors();
  const auto images = page.elements("//img[@class='logo']");
  ASSERT_EQ(images.size(), 1u);
  const Bytes bmp = formats::convert_logo_to_bmp(logo_data()).bmp;
  EXPECT_EQ(images[0].at("src"), report::data_url("image/bmp", bmp));
  EXPECT_EQ(images[0].at("width"), "8");
  EXPECT_EQ(images[0].at("height"), "2");
  const std::vector<std::string> captions = page.texts("//figcaption");
  ASSERT_EQ(captions.size(), 2u);
  EXPECT_NE(captions[0].find("8 \xC3\x97 2 pixels, 16 colours (4 bits per pixel)"),
            std::string::npos)
      << captions[0];
  EXPECT_NE(captions[1].find("No picture: no logo bitmap"), std::string::npos) << captions[1];
}

TEST(Report, CheckResultsAppearPerMember) {
  require_parser();
  if (::testing::Test::IsSkipped()) return;
  Bytes image = sample_image();
  const std::vector<FoundMember> members = read_members(image);
  image[members[1].offset + 40] ^= 0xFF;  // the PCI ROM's data: its CRC no longer matches
  CliSandbox box;
  box.write("bios.bin", image);
  ASSERT_EQ(box.run({"--report", "bios.bin"}).status, 0);
  const XmlDocument page(text_of(box.read("bios.bin.html")));
  ASSERT_TRUE(page.ok()) << page.errors();
  const std::vector<std::string> checks = page.texts("//table[@class='members']/tr/td[9]");
  ASSERT_EQ(checks.size(), members.size() + 1);
  for (std::size_t i = 0; i < checks.size(); ++i) {
    if (i == 2) {
      EXPECT_NE(checks[i].find("CRC"), std::string::npos) << checks[i];
    } else if (i == 4) {
      // The EPA member holds no logo bitmap: sound, with the check's warning.
      EXPECT_EQ(page.texts("//tr[@data-member='4']/td[9]/span[@class='ok']"),
                std::vector<std::string>{"sound"});
      EXPECT_NE(checks[i].find("holds no logo bitmap"), std::string::npos) << checks[i];
    } else {
      EXPECT_EQ(checks[i], "sound") << i;
    }
  }
  // The image's sums no longer hold either; the summary counts every fault, and the
  // warning, which it lists too.
  const std::vector<std::string> verdict = page.texts("//p[contains(@class,'verdict')]");
  ASSERT_EQ(verdict.size(), 1u);
  EXPECT_NE(verdict[0].find("faults found; 1 warning."), std::string::npos) << verdict[0];
  const std::vector<std::string> warned = page.texts("//body/ul[@class='warn']/li");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].find("member 4 (EPA LOGO) holds no logo bitmap"), std::string::npos);
}

TEST(Report, OutputIsWrittenWhereAskedAndNeverOverTheImage) {
  CliSandbox box;
  const Bytes image = sample_image();
  box.write("bios.bin", image);
  box.write_text("old.html", "old report");

  const RunResult named = box.run({"--report", "bios.bin", "--output", "old.html"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(text_of(box.read("old.html")).rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_FALSE(box.exists("bios.bin.html"));

  // A new report gets the mode any new file gets, not the private mode of a temporary file.
  ASSERT_EQ(box.run({"--report", "bios.bin"}).status, 0);
  const ::mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(box.path("bios.bin.html")).permissions()),
            0666u & ~static_cast<unsigned>(mask));
  std::filesystem::remove(box.path("bios.bin.html"));

  const struct {
    std::vector<std::string> args;
    int status;
    const char* message;
  } refused[] = {
      {{"--report"}, 2, "usage: tolvan --report IMAGE"},
      {{"--report", "bios.bin", "--output"}, 2, "--output needs a value"},
      {{"--report", "bios.bin", "--output", ""}, 2, "--output needs a file name"},
      {{"--report", "bios.bin", "--json"}, 2, "unknown option --json"},
      {{"--report", "bios.bin", "--output", "bios.bin"}, 2, "is the image"},
      {{"--report", "bios.bin", "--output", "./bios.bin"}, 2, "is the image"},
      {{"--report", "bios.bin", "extra"}, 2, "unexpected argument extra"},
      {{"--report", "missing.bin"}, 3, "cannot read missing.bin"},
      {{"--report", "bios.bin", "--output", "no/such/dir/r.html"}, 3, "cannot write the report"},
      {{"--report", "small.bin"}, 1, "no report written"},
  };
  box.write("small.bin", Bytes(0x1000, 0xFF));
  for (const auto& c : refused) {
    const RunResult r = box.run(c.args);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(box.read("bios.bin"), image);
  EXPECT_EQ(box.files(),
            (std::vector<std::string>{"bios.bin", "old.html", "small.bin"}));  // no temporaries
}

}  // namespace
}  // namespace tolvan::testing
