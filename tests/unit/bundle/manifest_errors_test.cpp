#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "bundle/manifest.h"

namespace tolvan::bundle {
namespace {

// Text that is no JSON is named by line and column, with what stands there, in our words:
// never with the JSON library's own message.
TEST(ManifestErrors, TextThatIsNoJsonIsNamedByLineAndColumn) {
  const std::string head = "{\"schema\": \"tolvan-bundle/1\",\n";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {head + "  \"image\": {,}", "line 2, column 13: this is not JSON: \",\" cannot stand here"},
      {head + "  \"image\": {", "line 2, column 13: the text ends before the manifest is complete"},
      {head + "\x01", "line 2, column 1: this is not JSON: the byte 0x01 cannot stand here"},
      // The parser stops after a whole token: the column is where the token starts.
      {head + "  \"x\" \"image\": {}",
       "line 2, column 7: this is not JSON: \"image\" cannot stand here"},
      {head + "  \"image\": tru }",
       "line 2, column 12: this is not JSON: \"tru \" cannot stand here"},
      {"not json", "line 1, column 1: this is not JSON: \"no\" cannot stand here"},
      // A long token is quoted by its first 64 bytes and its length.
      {head + "  \"entries\": [\"x\" \"" + std::string(200, 'a') + "\"]",
       "line 2, column 19: this is not JSON: \"" + std::string(64, 'a') +
           "...\" (200 bytes) cannot stand here"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_manifest(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    const std::string& message = parsed.message();
    EXPECT_EQ(message, c.message) << c.text;
    EXPECT_EQ(message.find("json"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace tolvan::bundle
