#include "bundle/manifest.h"

#include <nlohmann/json.hpp>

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
    return {{"add", add}};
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

// A whole number field in 0 .. max (fractions and other kinds are refused, never cast).
std::uint64_t number_of(const json& j, const char* key, std::uint64_t max,
                        std::optional<std::uint64_t> fallback = std::nullopt) {
  if (!j.contains(key) && fallback) return *fallback;
  const json& v = j.at(key);
  if (!v.is_number_unsigned() || v.get<std::uint64_t>() > max) {
    throw Invalid{platform::format("\"%s\" must be a whole number from 0 to %llu", key,
                                   static_cast<unsigned long long>(max))};
  }
  return v.get<std::uint64_t>();
}

std::uint32_t u32_of(const json& j, const char* key,
                     std::optional<std::uint64_t> fallback = std::nullopt) {
  return static_cast<std::uint32_t>(number_of(j, key, 0xFFFFFFFFu, fallback));
}

std::optional<FileRef> file_ref_of(const json& j, const char* key, std::size_t n) {
  if (!j.contains(key)) return std::nullopt;
  const json& r = j.at(key);
  FileRef ref{r.at("file").get<std::string>(), r.value("sha256", std::string())};
  if (!is_plain_file_name(ref.file)) {
    throw Invalid{platform::format("entry %zu: \"%s\" is not a file name inside the folder", n,
                                   ref.file.c_str())};
  }
  return ref;
}

ManifestEntry entry_of(const json& j, std::size_t n) {
  ManifestEntry e;
  if (j.contains("add")) {
    const json& a = j.at("add");
    AddSpec add{a.at("option").get<std::string>(), a.at("file").get<std::string>(),
                a.value("address", std::string()),
                static_cast<int>(number_of(a, "group", 1000, 0))};
    if (!is_plain_file_name(add.file)) {
      throw Invalid{platform::format("entry %zu: \"%s\" is not a file name inside the folder", n,
                                     add.file.c_str())};
    }
    e.add = add;
    return e;
  }
  e.index = u32_of(j, "index");
  e.type = j.value("type", std::string());
  e.option = j.value("option", std::string());
  e.load_address = j.at("load_address").get<std::string>();
  e.offset_in_header_sum = j.value("offset_in_header_sum", true);
  const auto name = utf8_to_bytes(j.at("stored_name").get<std::string>());
  if (!name) {
    throw Invalid{platform::format("entry %zu: the stored name holds a character above U+00FF", n)};
  }
  e.stored_name = *name;
  const auto method = utf8_to_bytes(j.at("method").get<std::string>());
  if (!method) {
    throw Invalid{platform::format("entry %zu: the method holds a character above U+00FF", n)};
  }
  e.method = *method;
  e.align16 = j.value("align16", false);
  e.offset = u32_of(j, "offset", 0);
  e.span = number_of(j, "span", UINT64_MAX, 0);
  e.compressed_size = u32_of(j, "compressed_size", 0);
  e.original_size = u32_of(j, "original_size", 0);
  e.crc_checked = j.value("crc_checked", false);
  e.problem = j.value("problem", std::string());
  e.data = file_ref_of(j, "data", n);
  e.raw = file_ref_of(j, "raw", n);
  e.bmp = file_ref_of(j, "bmp", n);
  return e;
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
  return platform::format("%04X:%X", segment, offset);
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
  const ordered j = {{"schema", kManifestSchema},
                     {"image",
                      {{"size", m.image.size},
                       {"layout", m.image.layout},
                       {"chain_start", m.image.chain_start},
                       {"area_end", m.image.area_end},
                       {"first_member", m.image.first_member}}},
                     {"entries", entries}};
  return j.dump(2) + "\n";
}

std::variant<Manifest, std::string> parse_manifest(std::string_view text) {
  try {
    const json j = json::parse(text);
    if (!j.is_object() || j.value("schema", std::string()) != kManifestSchema) {
      return std::string("not a manifest of schema ") + kManifestSchema;
    }
    Manifest m;
    const json& image = j.at("image");
    m.image.size = u32_of(image, "size");
    m.image.layout = image.value("layout", std::string());
    m.image.chain_start = u32_of(image, "chain_start");
    m.image.area_end = u32_of(image, "area_end");
    m.image.first_member = u32_of(image, "first_member", 0);
    std::size_t n = 0;
    for (const json& e : j.at("entries")) m.entries.push_back(entry_of(e, n++));
    return m;
  } catch (const Invalid& invalid) {
    return invalid.message;
  } catch (const json::exception& error) {
    return std::string(error.what());
  }
}

}  // namespace tolvan::bundle
