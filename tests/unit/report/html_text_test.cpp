// Escaping of texts from the image and the base64 data URLs of embedded pictures.
#include "report/html_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvan::report {
namespace {

TEST(EscapeHtml, MarkupQuotesAndControlBytesShowAsText) {
  const struct {
    std::string raw;
    std::string escaped;
  } cases[] = {
      {"logo.bmp", "logo.bmp"},
      {"<script>x</script>.bin", "&lt;script&gt;x&lt;/script&gt;.bin"},
      {"a&b\"c'd", "a&amp;b&quot;c&#39;d"},
      {"&amp;", "&amp;amp;"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1B[2J\r\n\x7F", "\\x1B[2J\\x0D\\x0A\\x7F"},
      {"\xC3\xA9\xFF", "\\xC3\\xA9\\xFF"},  // no byte of 0x80 or above reaches the page
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_html(c.raw), c.escaped) << c.escaped;
  // Appended, each after what the page holds already.
  std::string page = "<p>";
  std::string expected = page;
  for (const auto& c : cases) {
    append_escaped_html(page, c.raw);
    expected += c.escaped;
  }
  EXPECT_EQ(page, expected);
}

TEST(Base64, StandardVectorsAndTheLastLetters) {
  const struct {
    std::string raw;
    std::string coded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    const tolvan::Bytes bytes(c.raw.begin(), c.raw.end());
    EXPECT_EQ(base64(bytes), c.coded) << c.raw;
  }
  // Bytes 0xFB 0xFF 0xBF use the two last letters of the alphabet.
  EXPECT_EQ(base64(tolvan::Bytes{0xFB, 0xFF, 0xBF, 0x00}), "+/+/AA==");
  EXPECT_EQ(data_url("image/bmp", tolvan::Bytes{'B', 'M'}), "data:image/bmp;base64,Qk0=");
}

}  // namespace
}  // namespace tolvan::report
