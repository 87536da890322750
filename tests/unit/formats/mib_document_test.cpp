#include "formats/mib_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvan::formats {
namespace {

using tolvan::Bytes;
using tolvan::get_u16;

Bytes mib_of(const std::string& text) {
  return convert_text_to_mib({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// A document taken apart by its header and line table.
struct Parsed {
  std::size_t text_end = 0;
  std::vector<std::size_t> starts;
  std::vector<std::string> lines;
};

std::size_t offset_of(std::uint16_t word) {
  return (word & 0xFFFEu) + (word & 1 ? 0x10000u : 0u);
}

Parsed parse(const Bytes& doc) {
  Parsed p;
  const std::uint16_t t = get_u16(doc, 18);
  // Bit 0 is the bank flag or, for an odd text end in the first bank, part of the offset; an
  // odd text end in the second bank loses bit 0 to the flag, the table length restores it.
  p.text_end = t & 1 && doc.size() > 0xFFFF ? offset_of(t) : t;
  if ((doc.size() - p.text_end) % 2) ++p.text_end;
  for (std::size_t at = p.text_end; at + 1 < doc.size(); at += 2) {
    p.starts.push_back(offset_of(get_u16(doc, at)));
  }
  for (std::size_t i = 0; i < p.starts.size(); ++i) {
    std::string line;
    for (std::size_t at = p.starts[i]; at < p.text_end && doc[at] != 0; ++at) {
      line += static_cast<char>(doc[at]);
      // The 0 at 0xFFFF inside a line only fills the end of the first bank.
      if (at + 1 == 0xFFFF && (i + 1 == p.starts.size() || p.starts[i + 1] != 0x10000)) ++at;
    }
    p.lines.push_back(line);
  }
  return p;
}

// Every line starts at an even offset right after the previous line's one or two 0 bytes.
void expect_line_layout(const Bytes& doc, const Parsed& p) {
  for (std::size_t i = 0; i < p.starts.size(); ++i) {
    ASSERT_EQ(p.starts[i] % 2, 0u) << "line " << i;
    const std::size_t end = p.starts[i] + p.lines[i].size() +
                            (p.starts[i] <= 0xFFFF && p.starts[i] + p.lines[i].size() > 0xFFFF);
    ASSERT_EQ(doc[end], 0) << "line " << i;
    const std::size_t next = end + 1 + (end % 2 == 0 && i + 1 < p.starts.size() ? 1 : 0);
    if (i + 1 < p.starts.size()) {
      if (end % 2 == 0) {
        EXPECT_EQ(doc[end + 1], 0) << "line " << i;
      }
      EXPECT_EQ(p.starts[i + 1], next) << "line " << i;
    }
  }
}

TEST(TextToMib, WorkedExample) {
  const Bytes expected = {'-',  'M',  'I',  'B',  '-',  0x0B, 0x0C, 0x01, 0x00, 0x03,
                          0x01, 0x04, 0x4E, 0x17, 0x05, 0x01, 0x04, 0x00, 0x24, 0x00,
                          0x28, 0x00, 'A',  'B',  0,    0,    ' ',  ' ',  ' ',  ' ',
                          ' ',  ' ',  ' ',  ' ',  'C',  0,    0x16, 0x00, 0x1A, 0x00};
  EXPECT_EQ(mib_of("AB\n\tC\n"), expected);
}

TEST(TextToMib, EmptyTextHasNoLine) {
  const Bytes doc = mib_of("");
  ASSERT_EQ(doc.size(), 22u);
  EXPECT_EQ(get_u16(doc, 18), 0x16);
  EXPECT_EQ(get_u16(doc, 20), 0x16);
  EXPECT_EQ(mib_of("\xFF"
                   "abc\n"),
            doc);
}

TEST(TextToMib, LinesWrapsAndTabs) {
  const std::string a78(78, 'a');
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"78 characters", a78 + "\n", {a78}},
      {"79 characters", a78 + "b\n", {a78, "b"}},
      {"200 characters",
       std::string(200, 'c') + "\n",
       {std::string(78, 'c'), std::string(79, 'c'), std::string(43, 'c')}},
      {"200 characters, no line feed",
       std::string(200, 'c'),
       {std::string(78, 'c'), std::string(79, 'c'), std::string(43, 'c')}},
      {"tab to the next multiple of 8", "ab\tc\t\td\n", {"ab      c               d"}},
      {"tab at column 76", std::string(76, 'a') + "\tx\n", {std::string(76, 'a') + "  ", "  x"}},
      {"tab at the wrap column", a78 + "\tx\n", {a78, "  x"}},
      {"carriage returns kept", "A\r\nB\r\n", {"A\r", "B\r"}},
      {"empty lines", "\n\nz", {"", "", "z"}},
      {"0xFF ends the text",
       "AB\xFF"
       "CD\n",
       {"AB"}},
      {"control bytes are characters", "\x01\x1B\x7F\n", {"\x01\x1B\x7F"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes doc = mib_of(c.text);
    const Parsed p = parse(doc);
    EXPECT_EQ(p.lines, c.lines);
    ASSERT_EQ(p.starts.size(), c.lines.size());
    EXPECT_EQ(p.starts[0], 22u);
    expect_line_layout(doc, p);
    EXPECT_EQ(get_u16(doc, 20), doc.size());
    EXPECT_EQ(doc[p.text_end - 1], 0);
  }
}

TEST(TextToMib, SecondBankOffsetsCarryTheFlag) {
  // 910 lines of 70 characters take 72 bytes each; line 909 runs over 0xFFFF.
  std::string text;
  for (int i = 0; i < 1000; ++i) text += std::string(70, 'a') + "\n";
  const Bytes doc = mib_of(text);
  const Parsed p = parse(doc);
  ASSERT_EQ(p.lines.size(), 1000u);
  for (const auto& line : p.lines) ASSERT_EQ(line, std::string(70, 'a'));
  expect_line_layout(doc, p);
  EXPECT_EQ(doc[0xFFFF], 0);
  EXPECT_EQ(doc[0x10000], 'a');
  EXPECT_EQ(p.starts[909], 65470u);
  EXPECT_EQ(p.starts[910], 0x10006u);
  const std::size_t table = p.text_end;
  EXPECT_EQ(get_u16(doc, table + 2 * 909), 65470);   // bank flag clear
  EXPECT_EQ(get_u16(doc, table + 2 * 910), 0x0007);  // 0x10006 with the flag
  EXPECT_EQ(table, 0x10006u + 90 * 72);
  EXPECT_EQ(get_u16(doc, 18), (table & 0xFFFF) | 1);
  EXPECT_EQ(get_u16(doc, 20), ((table + 2000) & 0xFFFF) | 1);
}

TEST(TextToMib, LineEndAtTheBankEnd) {
  // A first line of 65 characters, then lines of 71: line 909's 0 byte falls on 0xFFFF.
  std::string text = std::string(65, 'b') + "\n";
  for (int i = 0; i < 909; ++i) text += std::string(71, 'a') + "\n";
  text += "z\n";
  const Bytes doc = mib_of(text);
  const Parsed p = parse(doc);
  ASSERT_EQ(p.lines.size(), 911u);
  EXPECT_EQ(p.lines[909], std::string(71, 'a'));
  EXPECT_EQ(doc[0xFFFF], 0);
  EXPECT_EQ(p.starts[910], 0x10000u);
  EXPECT_EQ(get_u16(doc, p.text_end + 2 * 910), 0x0001);
  EXPECT_EQ(p.lines[910], "z");
  expect_line_layout(doc, p);
}

TEST(TextToMib, SizeLimitsEndTheText) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"128 KB of text", std::string(200000, 'x')},
      {"128 KB of tabs", std::string(200000, '\t')},
      {"128 KB of lines",
       [] {
         std::string t;
         while (t.size() < 200000) t += "0123456789012345678901234567890\n";
         return t;
       }()},
      {"16,384 lines", std::string(20000, '\n')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes doc = mib_of(c.text);
    const Parsed p = parse(doc);
    EXPECT_LT(doc.size(), kMibMaxBytes);
    EXPECT_LE(p.starts.size(), kMibMaxLines);
    // The limit is reached: one more line or character would not have fitted.
    EXPECT_TRUE(doc.size() > kMibMaxBytes - 16 || p.starts.size() == kMibMaxLines);
    expect_line_layout(doc, p);
    EXPECT_EQ(doc[p.text_end - 1], 0);  // the last line kept is ended
    EXPECT_EQ(get_u16(doc, 20), (doc.size() & 0xFFFF) | 1 * (p.text_end >= 0x10000));
  }
  const Bytes lines = mib_of(std::string(20000, '\n'));
  EXPECT_EQ(lines.size(), 22u + 4 * kMibMaxLines);
}

}  // namespace
}  // namespace tolvan::formats
