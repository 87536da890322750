#include "bundle/manifest.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "common/notation.h"
#include "platform/format.h"

namespace tolvan::bundle {
namespace {

using nlohmann::json;
using ordered = nlohmann::ordered_json;

// Each byte becomes the character of the same number, in UTF-8.
std::string bytes_to_utf8(std::string_view bytes) {
  std::string out;
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

// The reverse; nothing when a character above U+00FF (or a malformed sequence) is met.
std::optional<std::string> utf8_to_bytes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += text[i];
      continue;
    }
    if ((b & 0xFE) != 0xC2 || i + 1 >= text.size()) return std::nullopt;
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    out += static_cast<char>(((b & 0x03) << 6) | (next & 0x3F));
    ++i;
  }
  return out;
}

ordered file_ref_to_json(const FileRef& ref) {
  return {{"file", ref.file}, {"sha256", ref.sha256}};
}

ordered entry_to_json(const ManifestEntry& e) {
  if (e.add) {
    ordered add = {{"option", e.add->option}, {"file", e.add->file}};
    if (!e.add->address.empty()) add["address"] = e.add->address;
    if (e.add->group != 0) add["group"] = e.add->group;
    return {{"add", std::move(add)}};
  }
  ordered j = {{"index", e.index.value_or(0)},
               {"type", e.type},
               {"option", e.option},
               {"load_address", e.load_address},
               {"offset_in_header_sum", e.offset_in_header_sum},
               {"stored_name", bytes_to_utf8(e.stored_name)},
               {"method", bytes_to_utf8(e.method)},
               {"align16", e.align16},
               {"offset", e.offset},
               {"offset_hex", offset_text(e.offset)},
               {"span", e.span},
               {"compressed_size", e.compressed_size},
               {"original_size", e.original_size},
               {"crc_checked", e.crc_checked}};
  if (!e.problem.empty()) j["problem"] = e.problem;
  if (e.data) j["data"] = file_ref_to_json(*e.data);
  if (e.raw) j["raw"] = file_ref_to_json(*e.raw);
  if (e.bmp) j["bmp"] = file_ref_to_json(*e.bmp);
  return j;
}

struct Invalid {
  std::string message;
};

[[noreturn]] void refuse(std::string message) {
  throw Invalid{std::move(message)};
}

// The fields of one JSON object, read strictly: a field of another kind than the schema's
// (null included) is refused with its name, never taken as absent or empty; an absent field
// gives its fallback, or is refused when it has none. `where` names the object in messages
// ("entry 3: ", "image: ").
class Fields {
 public:
  Fields(const json& object, std::string where) : j_(object), where_(std::move(where)) {}

  bool has(const char* key) const { return j_.contains(key); }

  const json& object(const char* key) const { return kind(key, &json::is_object, "an object"); }
  const json& list(const char* key) const { return kind(key, &json::is_array, "a list"); }

  std::string text(const char* key, std::optional<std::string> fallback = std::nullopt) const {
    if (!has(key) && fallback) return *fallback;
    return text_ref(key);
  }

  const std::string& text_ref(const char* key) const {
    return kind(key, &json::is_string, "a text").get_ref<const std::string&>();
  }

  bool flag(const char* key, std::optional<bool> fallback = std::nullopt) const {
    if (!has(key) && fallback) return *fallback;
    return kind(key, &json::is_boolean, "true or false").get<bool>();
  }

  // A whole number in 0 .. max (fractions and other kinds are refused, never cast).
  std::uint64_t number(const char* key, std::uint64_t max,
                       std::optional<std::uint64_t> fallback = std::nullopt) const {
    if (!has(key) && fallback) return *fallback;
    const json& v = at(key);
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() > max) {
      refuse(platform::format("%s\"%s\" must be a whole number from 0 to %llu", where_.c_str(), key,
                              static_cast<unsigned long long>(max)));
    }
    return v.get<std::uint64_t>();
  }

  std::uint32_t u32(const char* key, std::optional<std::uint64_t> fallback = std::nullopt) const {
    return static_cast<std::uint32_t>(number(key, 0xFFFFFFFFu, fallback));
  }

  const std::string& where() const { return where_; }

 private:
  const json& at(const char* key) const {
    if (!has(key)) refuse(platform::format("%s\"%s\" is missing", where_.c_str(), key));
    return j_.at(key);
  }

  const json& kind(const char* key, bool (json::*is)() const noexcept, const char* name) const {
    const json& v = at(key);
    if (!(v.*is)()) refuse(platform::format("%s\"%s\" must be %s", where_.c_str(), key, name));
    return v;
  }

  const json& j_;
  std::string where_;
};

// A file name that must stay inside the folder.
std::string plain_file_name(const std::string& name, std::size_t n) {
  if (!is_plain_file_name(name)) {
    refuse(platform::format("entry %zu: %s is not a file name inside the folder", n,
                            platform::quoted(name).c_str()));
  }
  return name;
}

std::optional<FileRef> file_ref_of(const Fields& entry, const char* key, std::size_t n) {
  if (!entry.has(key)) return std::nullopt;
  const Fields r(entry.object(key), entry.where() + "\"" + key + "\": ");
  return FileRef{plain_file_name(r.text("file"), n), r.text("sha256", std::string())};
}

// No member header holds a longer stored name or method: its size is one byte.
constexpr std::size_t kMostHeaderText = 255;

// A byte string from its JSON form (each character U+0000 .. U+00FF one byte).
std::string bytes_of_text(const Fields& f, const char* key, const char* what) {
  const std::string& text = f.text_ref(key);
  // Each byte takes one or two characters of UTF-8.
  std::optional<std::string> bytes;
  if (text.size() <= 2 * kMostHeaderText) bytes = utf8_to_bytes(text);
  if (!bytes && text.size() <= 2 * kMostHeaderText) {
    refuse(f.where() + "the " + what + " holds a character above U+00FF");
  }
  if (!bytes || bytes->size() > kMostHeaderText) {
    refuse(platform::format("%sthe %s %s is longer than a member header holds (%zu bytes)",
                            f.where().c_str(), what, platform::quoted(text).c_str(),
                            kMostHeaderText));
  }
  return *bytes;
}

ManifestEntry entry_of(const json& j, std::size_t n) {
  if (!j.is_object()) refuse(platform::format("entry %zu must be an object", n));
  const Fields f(j, platform::format("entry %zu: ", n));
  ManifestEntry e;
  if (f.has("add")) {
    const Fields a(f.object("add"), f.where() + "\"add\": ");
    AddSpec add{a.text("option"), plain_file_name(a.text("file"), n),
                a.text("address", std::string()), static_cast<int>(a.number("group", 1000, 0))};
    e.add = add;
    return e;
  }
  e.index = f.u32("index");
  e.type = f.text("type", std::string());
  e.option = f.text("option", std::string());
  e.load_address = f.text("load_address");
  e.offset_in_header_sum = f.flag("offset_in_header_sum", true);
  e.stored_name = bytes_of_text(f, "stored_name", "stored name");
  e.method = bytes_of_text(f, "method", "method");
  e.align16 = f.flag("align16", false);
  e.offset = f.u32("offset", 0);
  e.span = f.number("span", UINT64_MAX, 0);
  e.compressed_size = f.u32("compressed_size", 0);
  e.original_size = f.u32("original_size", 0);
  e.crc_checked = f.flag("crc_checked", false);
  e.problem = f.text("problem", std::string());
  e.data = file_ref_of(f, "data", n);
  e.raw = file_ref_of(f, "raw", n);
  e.bmp = file_ref_of(f, "bmp", n);
  return e;
}

// The JSON text parsed, with a key that an object holds twice refused: which of the two a
// reader takes is a matter of the library, and the second "entries" of a manifest released
// every member.
json parse_strictly(std::string_view text) {
  std::vector<std::vector<std::string>> keys;  // of each object open at this point
  std::optional<std::string> twice;
  const json::parser_callback_t note = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      keys.emplace_back();
    } else if (event == json::parse_event_t::object_end && !keys.empty()) {
      keys.pop_back();
    } else if (event == json::parse_event_t::key && !keys.empty() && !twice) {
      std::vector<std::string>& seen = keys.back();
      const std::string& key = parsed.get_ref<const std::string&>();
      if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
        twice = key;
      } else {
        seen.push_back(key);
      }
    }
    return true;
  };
  json j = json::parse(text, note);
  if (twice) refuse("the key " + platform::quoted(*twice) + " appears twice in one object");
  return j;
}

// The start of the token that ends at `at`: the parser stops after a whole string, or at the
// byte that ended a word or number, before it sees that the token cannot stand there.
std::size_t token_start(std::string_view text, std::size_t at) {
  const auto word = [](char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
           ch == '-' || ch == '+' || ch == '.';
  };
  if (text[at] == '"') {
    for (std::size_t i = at; i-- > 0;) {
      if (text[i] == '"' && (i == 0 || text[i - 1] != '\\')) return i;
    }
    return at;
  }
  // A word or number is read up to the first byte that cannot go on with it.
  std::size_t start = at;
  while (start > 0 && word(text[start - 1])) --start;
  return start;
}

// Where a JSON syntax error lies, and what is there, in our words: "line 3, column 5: ...".
std::string syntax_error(std::string_view text, std::size_t byte) {
  // The parser counts the bytes it read; the last one ends the token it stopped at.
  std::size_t at = byte == 0 ? 0 : std::min(byte - 1, text.size());
  std::string problem;
  if (at >= text.size()) {
    problem = "the text ends before the manifest is complete";
  } else {
    const std::size_t start = token_start(text, at);
    const std::string_view token = text.substr(start, at - start + 1);
    const auto first = static_cast<unsigned char>(token.front());
    std::string shown;
    if (first < 0x20 || first >= 0x7F) {
      shown = platform::format("the byte 0x%02X", first);
    } else if (first == '"' && token.size() >= 2) {
      shown = platform::quoted(token.substr(1, token.size() - 2));  // a string, as it reads
    } else {
      shown = platform::quoted(token);
    }
    problem = "this is not JSON: " + shown + " cannot stand here";
    at = start;
  }
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return platform::format("line %zu, column %zu: %s", line, column, problem.c_str());
}

}  // namespace

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char ch : name) {
    const auto b = static_cast<unsigned char>(ch);
    if (ch == '/' || ch == '\\' || ch == ':' || b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

std::string load_address_text(std::uint16_t segment, std::uint16_t offset) {
  return tolvan::load_address_text(segment, offset);
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> parse_load_address_text(
    std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto hex = [](std::string_view digits) -> std::optional<std::uint16_t> {
    if (digits.empty() || digits.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (const char ch : digits) {
      unsigned d = 0;
      if (ch >= '0' && ch <= '9') {
        d = static_cast<unsigned>(ch - '0');
      } else if (ch >= 'a' && ch <= 'f') {
        d = static_cast<unsigned>(ch - 'a' + 10);
      } else if (ch >= 'A' && ch <= 'F') {
        d = static_cast<unsigned>(ch - 'A' + 10);
      } else {
        return std::nullopt;
      }
      value = value * 16 + d;
    }
    return static_cast<std::uint16_t>(value);
  };
  const auto segment = hex(text.substr(0, colon));
  const auto offset = hex(text.substr(colon + 1));
  if (!segment || !offset) return std::nullopt;
  return std::pair{*segment, *offset};
}

std::string manifest_to_json(const Manifest& m) {
  ordered entries = ordered::array();
  for (const ManifestEntry& e : m.entries) entries.push_back(entry_to_json(e));
  ordered image = {{"size", m.image.size},
                   {"layout", m.image.layout},
                   {"chain_start", m.image.chain_start},
                   {"chain_start_hex", offset_text(m.image.chain_start)},
                   {"area_end", m.image.area_end},
                   {"area_end_hex", offset_text(m.image.area_end)},
                   {"first_member", m.image.first_member},
                   {"first_member_hex", offset_text(m.image.first_member)}};
  if (m.image.members) image["members"] = *m.image.members;
  const ordered j = {
      {"schema", kManifestSchema}, {"image", std::move(image)}, {"entries", std::move(entries)}};
  return j.dump(2) + "\n";
}

Result<Manifest> parse_manifest(std::string_view text) {
  try {
    const json j = parse_strictly(text);
    if (!j.is_object() || !j.contains("schema") || !j.at("schema").is_string() ||
        j.at("schema").get<std::string>() != kManifestSchema) {
      return Error{std::string("not a manifest of schema ") + kManifestSchema};
    }
    const Fields top(j, "");
    Manifest m;
    const Fields image(top.object("image"), "image: ");
    m.image.size = image.u32("size");
    m.image.layout = image.text("layout", std::string());
    m.image.chain_start = image.u32("chain_start");
    m.image.area_end = image.u32("area_end");
    m.image.first_member = image.u32("first_member", 0);
    if (image.has("members")) m.image.members = image.u32("members");
    std::size_t n = 0;
    for (const json& e : top.list("entries")) m.entries.push_back(entry_of(e, n++));
    return m;
  } catch (const Invalid& invalid) {
    return Error{invalid.message};
  } catch (const json::parse_error& error) {
    return Error{syntax_error(text, error.byte)};
  } catch (const json::exception&) {
    // Every field is read through the checks of Fields; this is a last guard.
    return Error{"a field holds a value of another kind than the manifest's"};
  }
}

}  // namespace tolvan::bundle
