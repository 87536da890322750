/*
 * Splits a micro-code file into updates, checks each one and tells which processors it is for.
 * read_update_file turns the text form into bytes first, then runs update_fault at each offset and
 * steps on by update_total_size. The checks go from the header outwards, because each later read
 * relies on sizes an earlier check has accepted. update_facts repeats the size checks itself, so
 * it can also describe an update that is cut short or breaks a rule. Selecting and comparing work
 * on UpdateFacts through update_targets, and no state is kept between calls.
 */
#include "formats/microcode_update.h"

#include <algorithm>

#include "platform/format.h"

namespace tolvan::formats {
namespace {

using namespace update_field;

// The sum wraps modulo 2^32, as the format's zero-sum rule needs. One to three bytes left at the
// end are not counted; an accepted total size, a multiple of 1024, leaves none.
std::uint32_t word_sum(ByteView bytes) {
  std::uint32_t sum = 0;
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) sum += get_u32(bytes, at);
  return sum;
}

std::uint32_t data_size_of(ByteView header) {
  const std::uint32_t size = get_u32(header, kDataSize);
  return size == 0 ? kDefaultDataSize : size;
}

// The size rules; a header whose sizes break them cannot be walked.
std::optional<std::string> size_fault(ByteView header) {
  // The raw fields are needed here, since a stored 0 and a stored 2000 follow different rules:
  // data size 0 goes with total 0 or 2048 only, while 2000 may go with 3072.
  const std::uint32_t data_field = get_u32(header, kDataSize);
  const std::uint32_t total_field = get_u32(header, kTotalSize);
  if (data_field == 0 && total_field != 0 && total_field != kDefaultTotalSize) {
    return platform::format("data size 0 (2000 bytes) with a total size of %u bytes, not 0 or 2048",
                            total_field);
  }
  const std::uint32_t total = total_field == 0 ? kDefaultTotalSize : total_field;
  const std::uint32_t data = data_size_of(header);
  if (total % kTotalSizeUnit != 0) {
    return platform::format("total size %u is not a multiple of 1024", total);
  }
  if (data % 4 != 0) return platform::format("data size %u is not a multiple of 4", data);
  // The sum is taken in 64 bits: a data size of 0xFFFFFFFC plus 48 would wrap to 44 in 32 bits and
  // seem to fit. Passing this test also keeps the subtraction in extended_size_fault from going
  // below zero.
  if (std::uint64_t{data} + kUpdateHeaderSize > total) {
    return platform::format(
        "data size %u does not fit in the total size %u with the 48-byte header", data, total);
  }
  return std::nullopt;
}

// Call it only after size_fault has found nothing. With total 3072 and data 2980, 44 bytes remain,
// which is exactly a 20-byte table header and two 12-byte entries, so the count must be 2.
std::optional<std::string> extended_size_fault(ByteView update, std::uint32_t data,
                                               std::uint32_t total) {
  const std::uint32_t rest = total - static_cast<std::uint32_t>(kUpdateHeaderSize) - data;
  if (rest == 0) return std::nullopt;
  if (rest < kExtendedHeaderSize) {
    return platform::format(
        "the %u bytes after the data are too few for an extended signature table (20)", rest);
  }
  const std::uint32_t count = get_u32(update, kUpdateHeaderSize + data);
  // 64 bits again: a count of 357913942 needs 4294967304 bytes, which would wrap to 8 in 32 bits
  // and could match a small remainder.
  const std::uint64_t needs = kExtendedHeaderSize + std::uint64_t{count} * kExtendedEntrySize;
  if (needs != rest) {
    return platform::format(
        "an extended signature table of %u entries takes %llu bytes, the update has %u after "
        "its data",
        count, static_cast<unsigned long long>(needs), rest);
  }
  return std::nullopt;
}

bool is_text_byte(std::uint8_t b) {
  return b == '\t' || b == '\n' || b == '\r' || (b >= 0x20 && b < 0x7F);
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The caller must have checked the character with is_hex_digit; whatever is neither a decimal nor
// a lower-case digit is taken as upper case.
unsigned hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

// 1 to 8 hexadecimal digits, with `prefix` required ("0x") or optional.
std::optional<std::uint32_t> parse_hex_word(std::string_view text, bool prefix_required) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  } else if (prefix_required) {
    return std::nullopt;
  }
  // Eight digits fill the 32 bits, so the shifts below push no set bit out. A bare "0x" is empty
  // by now and is refused too.
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (!is_hex_digit(c)) return std::nullopt;
    value = (value << 4) | hex_value(c);
  }
  return value;
}

}  // namespace

// 0x000106A5 has family 6, model 0xA and extended model 1, so the model becomes 0x1A (26) with
// stepping 5. 0x00800F12 has family 15 and extended family 8, which add up to 23.
DecodedSignature decode_signature(std::uint32_t signature) {
  DecodedSignature d;
  d.stepping = signature & 0xF;
  const unsigned model = (signature >> 4) & 0xF;
  const unsigned family = (signature >> 8) & 0xF;
  d.type = (signature >> 12) & 0x3;
  const unsigned extended_model = (signature >> 16) & 0xF;
  const unsigned extended_family = (signature >> 20) & 0xFF;
  d.family = family == 0xF ? family + extended_family : family;
  d.model = (family == 0x6 || family == 0xF) ? model + (extended_model << 4) : model;
  return d;
}

std::vector<unsigned> platform_ids(std::uint32_t flags) {
  std::vector<unsigned> ids;
  for (unsigned id = 0; id < 8; ++id) {
    if (flags & (1u << id)) ids.push_back(id);
  }
  return ids;
}

std::optional<std::string> update_date_text(std::uint32_t date) {
  for (unsigned shift = 0; shift < 32; shift += 4) {
    if (((date >> shift) & 0xF) > 9) return std::nullopt;
  }
  // BCD digits printed as hexadecimal read as the decimal number, so no conversion is needed. The
  // loop above checks digits only, not the range of month or day.
  return platform::format("%04X-%02X-%02X", date & 0xFFFF, date >> 24, (date >> 16) & 0xFF);
}

std::uint32_t update_total_size(ByteView bytes) {
  if (bytes.size() < kUpdateHeaderSize) return 0;
  // A data size of 0 settles the total at 2048 whatever the total field holds; size_fault is what
  // refuses a field that disagrees.
  if (get_u32(bytes, kDataSize) == 0) return kDefaultTotalSize;
  const std::uint32_t total = get_u32(bytes, kTotalSize);
  return total == 0 ? kDefaultTotalSize : total;
}

UpdateFacts update_facts(ByteView bytes) {
  UpdateFacts f;
  f.header_version = get_u32(bytes, kHeaderVersion);
  f.revision = get_u32(bytes, kRevision);
  f.date = get_u32(bytes, kDate);
  f.signature = get_u32(bytes, kSignature);
  f.checksum = get_u32(bytes, kChecksum);
  f.loader_revision = get_u32(bytes, kLoaderRevision);
  f.flags = get_u32(bytes, kFlags);
  f.data_size = data_size_of(bytes);
  f.total_size = update_total_size(bytes);
  // On the early returns the later fields keep their defaults: sum_ok false if the sum was not
  // reached, no extended entries, and extended_sum_ok true. A total of 0 means the header itself
  // is incomplete.
  if (bytes.size() < f.total_size || f.total_size == 0) return f;
  const ByteView update = bytes.first(f.total_size);
  f.sum_ok = word_sum(update) == 0;
  // This must come before the table is read: it proves that count entries exactly fill the rest,
  // so the loop below stays inside the update.
  if (size_fault(update) || extended_size_fault(update, f.data_size, f.total_size)) return f;
  const std::size_t table = kUpdateHeaderSize + f.data_size;
  if (table == f.total_size) return f;
  const std::uint32_t count = get_u32(update, table);
  f.extended_sum_ok = word_sum(update.subspan(table)) == 0;
  // Putting another signature and flags in the header keeps the whole sum at 0 only if checksum +
  // signature + flags stays the same. With checksum 0x100, signature 0x6F6 and flags 1 the base is
  // 0x7F7, so an entry for 0x6F7 with flags 1 must carry 0xFF. Wrapping is harmless, as the sum is
  // modulo 2^32 too.
  const std::uint32_t base = f.checksum + f.signature + f.flags;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = table + kExtendedHeaderSize + i * kExtendedEntrySize;
    ExtendedSignature e;
    e.signature = get_u32(update, at);
    e.flags = get_u32(update, at + 4);
    e.checksum = get_u32(update, at + 8);
    e.checksum_ok = e.checksum == base - e.signature - e.flags;
    f.extended.push_back(e);
  }
  return f;
}

bool plausible_update_header(ByteView bytes) {
  return bytes.size() >= kUpdateHeaderSize && get_u32(bytes, kHeaderVersion) == 1 &&
         get_u32(bytes, kLoaderRevision) == 1 && !size_fault(bytes) &&
         !extended_size_fault(bytes, data_size_of(bytes), update_total_size(bytes));
}

std::optional<std::string> update_fault(ByteView bytes) {
  if (bytes.size() < kUpdateHeaderSize) {
    return platform::format("truncated: the header takes 48 bytes, %zu are there", bytes.size());
  }
  if (const std::uint32_t v = get_u32(bytes, kHeaderVersion); v != 1) {
    return platform::format("header version is %u, not 1", v);
  }
  if (const std::uint32_t v = get_u32(bytes, kLoaderRevision); v != 1) {
    return platform::format("loader revision is %u, not 1", v);
  }
  if (auto fault = size_fault(bytes)) return fault;
  const std::uint32_t total = update_total_size(bytes);
  // The bytes must be known to be present before the table's count is read and the words are
  // summed.
  if (bytes.size() < total) {
    return platform::format("truncated: the total size is %u bytes, %zu are there", total,
                            bytes.size());
  }
  const std::uint32_t data = data_size_of(bytes);
  if (auto fault = extended_size_fault(bytes, data, total)) return fault;
  const ByteView update = bytes.first(total);
  if (const std::uint32_t sum = word_sum(update); sum != 0) {
    return platform::format("the words sum to 0x%08X, not 0", sum);
  }
  // The size checks have passed, so update_facts gets as far as the table, if there is one, and
  // its extended results can be relied on below.
  const UpdateFacts f = update_facts(update);
  if (!f.extended_sum_ok) {
    return platform::format("the extended signature table's words sum to 0x%08X, not 0",
                            word_sum(update.subspan(kUpdateHeaderSize + data)));
  }
  for (std::size_t i = 0; i < f.extended.size(); ++i) {
    const ExtendedSignature& e = f.extended[i];
    if (e.checksum_ok) continue;
    return platform::format(
        "extended entry %zu (signature 0x%08X, flags 0x%02X) has the checksum 0x%08X; an update "
        "with them carries 0x%08X",
        i + 1, e.signature, e.flags, e.checksum,
        f.checksum + f.signature + f.flags - e.signature - e.flags);
  }
  return std::nullopt;
}

Result<Bytes> parse_update_text(std::string_view text) {
  Bytes bytes;
  unsigned line = 1;
  bool in_comment = false;
  std::string token;
  unsigned token_line = 1;
  const auto flush = [&]() -> std::optional<std::string> {
    if (token.empty()) return std::nullopt;
    const auto word = parse_hex_word(token, true);
    if (!word) {
      return platform::format("line %u: \"%s\" is not a word of the form 0x........", token_line,
                              token.c_str());
    }
    bytes.resize(bytes.size() + 4);
    put_u32(bytes, bytes.size() - 4, *word);
    token.clear();
    return std::nullopt;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (in_comment) {
      if (c == '*' && next == '/') {
        in_comment = false;
        ++i;
      } else if (c == '\n') {
        ++line;
      }
      continue;
    }
    if (c == '/' && (next == '*' || next == '/')) {
      if (auto error = flush()) return Error{*error};
      if (next == '*') {
        in_comment = true;
        ++i;
      } else {
        while (i < text.size() && text[i] != '\n') ++i;
        // The inner loop stops on the line feed and the for loop then steps past it, so it has to
        // be counted here.
        if (i < text.size()) ++line;
      }
      continue;
    }
    if (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (auto error = flush()) return Error{*error};
      if (c == '\n') ++line;
      continue;
    }
    if (token.empty()) token_line = line;
    token.push_back(c);
  }
  if (auto error = flush()) return Error{*error};
  if (in_comment) return Error{platform::format("line %u: a comment that is never closed", line)};
  return bytes;
}

Result<std::vector<FileUpdate>> read_update_file(ByteView file) {
  if (file.empty()) return Error{"the file is empty"};
  Bytes text_bytes;
  ByteView bytes = file;
  // A single byte outside the text set makes the whole file binary.
  const bool text = get_u32(file, 0) != 1 && std::all_of(file.begin(), file.end(), is_text_byte);
  if (text) {
    auto parsed = parse_update_text(
        std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    if (!parsed) return parsed.error();
    // text_bytes lives outside this block because bytes goes on viewing it in the loop below.
    text_bytes = std::move(*parsed);
    if (text_bytes.empty()) return Error{"the text holds no words"};
    bytes = text_bytes;
  }
  std::vector<FileUpdate> updates;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const unsigned index = static_cast<unsigned>(updates.size()) + 1;
    const ByteView rest = bytes.subspan(at);
    // An update without fault has a total size of at least 1024 that fits in the rest, so the loop
    // moves on and ends. Stray bytes after the last update are checked as another update, and one
    // fault refuses the whole file.
    if (auto fault = update_fault(rest)) {
      return Error{platform::format("update %u: %s", index, fault->c_str())};
    }
    const std::uint32_t total = update_total_size(rest);
    updates.push_back({index, at, Bytes(rest.begin(), rest.begin() + total)});
    at += total;
  }
  return updates;
}

std::optional<UpdateSelector> parse_update_selector(std::string_view text) {
  UpdateSelector s;
  const std::size_t comma = text.find(',');
  // Without a comma, substr takes the whole text. "0x6f6," is refused, since its flags part is
  // empty.
  const auto signature = parse_hex_word(text.substr(0, comma), false);
  if (!signature) return std::nullopt;
  s.signature = *signature;
  if (comma != std::string_view::npos) {
    const auto flags = parse_hex_word(text.substr(comma + 1), false);
    if (!flags) return std::nullopt;
    s.flags = *flags;
  }
  return s;
}

std::string selector_text(const UpdateSelector& s) {
  // Absent flags differ from flags of 0, which are printed; parse_update_selector reads either
  // form back to the same selector.
  if (!s.flags) return platform::format("0x%X", s.signature);
  return platform::format("0x%X,0x%X", s.signature, *s.flags);
}

bool flags_overlap(std::uint32_t a, std::uint32_t b) {
  // The equality matters only for 0 and 0, which share no bit. 0x03 and 0x02 overlap, 0x01 and
  // 0x02 do not, nor do 0 and 0x01.
  return (a & b) != 0 || a == b;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> update_targets(const UpdateFacts& f) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> targets{{f.signature, f.flags}};
  for (const ExtendedSignature& e : f.extended) targets.emplace_back(e.signature, e.flags);
  return targets;
}

bool update_matches(const UpdateFacts& f, const UpdateSelector& s) {
  for (const auto& [signature, flags] : update_targets(f)) {
    // Signature and flags must match within one target; a signature from one entry and flags from
    // another do not count.
    if (signature == s.signature && (!s.flags || flags_overlap(flags, *s.flags))) return true;
  }
  return false;
}

bool updates_overlap(const UpdateFacts& a, const UpdateFacts& b) {
  for (const auto& [sa, fa] : update_targets(a)) {
    for (const auto& [sb, fb] : update_targets(b)) {
      if (sa == sb && flags_overlap(fa, fb)) return true;
    }
  }
  return false;
}

std::string update_file_name(const UpdateFacts& f) {
  // Updates that share signature, flags and revision get the same name, even if their data differ.
  return platform::format("s%08X_m%08X_r%08X.fw", f.signature, f.flags, f.revision);
}

std::string update_label(const UpdateFacts& f) {
  return platform::format("signature 0x%08X, flags 0x%02X, revision 0x%08X", f.signature, f.flags,
                          f.revision);
}

}  // namespace tolvan::formats
