/*
 * Makes processor updates whose sums hold even when other fields are deliberately odd, and renders
 * or joins them for use as input. The order in make_update matters: each checksum is taken while
 * its own field is still 0 and after the words it covers are written.
 */
#include "support/microcode_updates.h"

#include <cstdio>

namespace tolvan::testing {
namespace {

std::uint32_t word_sum(tolvan::ByteView b, std::size_t from, std::size_t to) {
  std::uint32_t sum = 0;
  for (std::size_t at = from; at + 4 <= to; at += 4) sum += tolvan::get_u32(b, at);
  return sum;
}

}  // namespace

tolvan::Bytes make_update(const UpdatePlan& plan) {
  // The table has a 20-byte head and 12 bytes per entry. Two entries take 44 bytes, so a total
  // size of 2048 leaves 2048 - 48 - 44 = 1956 for the data.
  const std::size_t table = plan.extended.empty() ? 0 : 20 + 12 * plan.extended.size();
  const std::uint32_t data =
      plan.data_size.value_or(static_cast<std::uint32_t>(plan.total_size - 48 - table));
  tolvan::Bytes u(plan.total_size, 0x00);
  tolvan::put_u32(u, 0x00, plan.header_version);
  tolvan::put_u32(u, 0x04, plan.revision);
  tolvan::put_u32(u, 0x08, plan.date);
  tolvan::put_u32(u, 0x0C, plan.signature);
  tolvan::put_u32(u, 0x14, plan.loader_revision);
  tolvan::put_u32(u, 0x18, plan.flags);
  tolvan::put_u32(u, 0x1C, plan.default_sizes ? 0 : data);
  tolvan::put_u32(u, 0x20, plan.default_sizes ? 0 : plan.total_size);
  // A payload that differs from update to update and does not compress to nothing.
  std::uint32_t x = plan.signature * 2654435761u ^ plan.revision * 40503u ^ plan.flags;
  // A data size field may claim more than the buffer holds; the payload then stops at its end.
  const std::size_t data_end = std::min<std::size_t>(48 + data, u.size());
  for (std::size_t at = 48; at + 4 <= data_end; at += 4) {
    x = x * 1664525u + 1013904223u;
    tolvan::put_u32(u, at, x);
  }
  const std::uint32_t checksum = 0u - word_sum(u, 0, data_end);
  tolvan::put_u32(u, 0x10, checksum);
  // Without room for the whole table after the data, none is written.
  if (!plan.extended.empty() && data_end + table <= u.size()) {
    const std::size_t t = 48 + data;
    tolvan::put_u32(u, t, static_cast<std::uint32_t>(plan.extended.size()));
    for (std::size_t i = 0; i < plan.extended.size(); ++i) {
      const auto [sig, flags] = plan.extended[i];
      const std::size_t at = t + 20 + 12 * i;
      tolvan::put_u32(u, at, sig);
      tolvan::put_u32(u, at + 4, flags);
      // Putting the entry's signature, flags and checksum in place of the header's three words
      // keeps the sum at 0. An entry whose signature is one higher, with equal flags, gets a
      // checksum one lower.
      tolvan::put_u32(u, at + 8, checksum + plan.signature + plan.flags - sig - flags);
    }
    tolvan::put_u32(u, t + 4, 0u - word_sum(u, t, t + table));
  }
  return u;
}

std::string update_text_form(tolvan::ByteView bytes) {
  std::string text = "/* made by the test suite */\n";
  char word[16];
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    std::snprintf(word, sizeof word, "0x%08x,", tolvan::get_u32(bytes, at));
    text += word;
    // Words 3, 7, 11 and so on end a line. Up to three bytes left over at the end are dropped.
    text += (at / 4) % 4 == 3 ? "\n" : "\t";
  }
  return text;
}

tolvan::Bytes concatenated(const std::vector<tolvan::Bytes>& updates) {
  tolvan::Bytes out;
  for (const tolvan::Bytes& u : updates) out.insert(out.end(), u.begin(), u.end());
  return out;
}

}  // namespace tolvan::testing
