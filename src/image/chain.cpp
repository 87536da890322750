#include "image/chain.h"

#include <algorithm>
#include <cstring>

#include "image/fit_rule.h"

namespace tolvan::image {
namespace {

constexpr std::uint32_t kErased = 0xFFFFFFFFu;
constexpr std::uint64_t kClassifyBytes = 11;   // header size, sum, method, compressed size
constexpr std::uint64_t kMinHeaderBytes = 22;  // up to and with the name length byte

}  // namespace

std::string stored_name_of(ByteView header) {
  const ByteView field =
      slice(header, lzh::member_field::kName, get_u8(header, lzh::member_field::kNameLength));
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  return {field.begin(), end};
}

ChainEntry chain_entry_at(ByteView image, std::uint32_t p) {
  ChainEntry e;
  e.offset = p;
  e.window = slice(image, p, lzh::kHeaderWindow);
  if (e.window.size() < kClassifyBytes) return e;  // truncated
  if (get_u32(e.window, lzh::member_field::kCompressedSize) == kErased) {
    e.kind = ChainStop::erased;
    return e;
  }
  if (!lzh::has_member_method(e.window)) {
    e.kind = ChainStop::not_member;
    return e;
  }
  const std::uint64_t header_bytes = std::uint64_t{get_u8(e.window, 0)} + 2;
  const std::uint64_t room = image.size() - p;
  const std::uint64_t member_bytes =
      header_bytes + get_u32(e.window, lzh::member_field::kCompressedSize);
  if (std::max(header_bytes, kMinHeaderBytes) > room || member_bytes > room) return e;
  e.kind = ChainStop::member;
  e.span = member_span(e.window);
  e.header = slice(image, p, header_bytes);
  return e;
}

bool chain_end_at(ByteView window) {
  return window.size() < kClassifyBytes ||
         get_u32(window, lzh::member_field::kCompressedSize) == kErased ||
         !lzh::has_member_method(window);
}

std::vector<ChainEntry> chain_members(ByteView image, std::uint32_t start, std::uint64_t bound) {
  std::vector<ChainEntry> members;
  std::uint64_t p = start;
  while (p < image.size()) {
    ChainEntry e = chain_entry_at(image, static_cast<std::uint32_t>(p));
    if (!e.is_member()) break;
    members.push_back(e);
    p = e.next();
    if (p >= bound) break;
  }
  return members;
}

Compaction remove_member(std::span<std::uint8_t> image, std::uint32_t pos, std::uint64_t span,
                         std::uint32_t area_end) {
  const std::uint64_t size = image.size();
  struct Move {
    std::uint64_t from;
    std::uint64_t count;
  };
  // The members to move, found before anything is written: each move only writes below its
  // source, so the headers read here are those the move meets.
  std::vector<Move> moves;
  std::uint64_t moved = 0;
  std::uint64_t fill_end = std::min<std::uint64_t>(area_end, size);
  const std::uint64_t reach = std::uint64_t{area_end} + kAreaEndSlack;
  // Each pass takes one whole member (span >= 3), so the loop ends at the area end.
  while (std::uint64_t{pos} + span + moved < area_end) {
    const std::uint64_t from = std::uint64_t{pos} + span + moved;
    if (from >= size) break;
    const ChainEntry next = chain_entry_at(image, static_cast<std::uint32_t>(from));
    if (next.kind == ChainStop::erased) break;
    if (next.kind != ChainStop::member) {
      // Bytes that are no whole member are not ours to move: a size field read from them
      // could shift everything up to the image end (BBSS record, boot block). They stay
      // where they are; only the gap left before them is erased.
      fill_end = from;
      break;
    }
    if (next.next() > reach) return {.done = false, .blocking_member = next.offset};
    const std::uint64_t count = std::min(next.span, size - from);
    moves.push_back({from, count});
    moved += count;
    if (count < next.span) break;  // the end-mark byte lies past the image end
  }
  std::uint64_t to = pos;
  for (const Move& m : moves) {
    std::memmove(image.data() + to, image.data() + m.from, m.count);
    to += m.count;
  }
  if (to < fill_end)
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(to),
              image.begin() + static_cast<std::ptrdiff_t>(fill_end), 0xFF);
  return {.done = true, .chain_end = to};
}

}  // namespace tolvan::image
