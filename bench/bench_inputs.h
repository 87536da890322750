/*
 * Builds byte buffers for the codec benchmarks in three styles: instruction-like code, word text,
 * and fills mixed with repeated records. make_input picks the generator for a kind, which appends
 * items drawn from its own fixed-seed Random until the size is reached, then cuts the last item to
 * fit exactly. The size only decides when to stop, so a smaller buffer is a prefix of a larger one
 * of the same kind. Changing a seed, a table or the number of draws changes the data, and figures
 * taken before and after no longer compare.
 */
#pragma once
// Deterministic benchmark inputs: the same bytes on every machine and every run.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace tolvan::bench {

// A new kind needs its own case in kind_name and make_input, whose default branches would
// otherwise treat it as kRepetitive, and an entry in kAllKinds.
enum class InputKind { kCode, kText, kRepetitive };

inline const char* kind_name(InputKind kind) {
  switch (kind) {
    case InputKind::kCode:
      return "code";
    case InputKind::kText:
      return "text";
    default:
      return "repetitive";
  }
}

// A 32-bit xorshift generator: the next state is computed from the last one alone, so the seed
// fixes the whole sequence. The seed must not be 0, because shifts and XORs of 0 give 0 for ever.
class Random {
 public:
  explicit Random(std::uint32_t seed) : x_(seed) {}
  std::uint32_t next() {
    x_ ^= x_ << 13;
    x_ ^= x_ >> 17;
    x_ ^= x_ << 5;
    return x_;
  }
  // Reduces a draw to 0..n-1 by remainder; n must not be 0.
  std::uint32_t below(std::uint32_t n) { return next() % n; }

 private:
  std::uint32_t x_;
};

// Real-mode x86-ish code: common opcodes with ModRM bytes, small immediates, near calls
// and jumps with varying targets, and now and then a table of words.
inline tolvan::Bytes code_like(std::size_t size) {
  static const std::vector<tolvan::Bytes> ops = {{0x55},
                                                 {0x8B, 0xEC},
                                                 {0x5D},
                                                 {0xC3},
                                                 {0x50},
                                                 {0x53},
                                                 {0x5B},
                                                 {0x58},
                                                 {0x1E},
                                                 {0x1F},
                                                 {0x8B, 0x46},
                                                 {0x89, 0x46},
                                                 {0x8B, 0x5E},
                                                 {0x3C},
                                                 {0x74},
                                                 {0x75},
                                                 {0xEB},
                                                 {0xE8},
                                                 {0xB8},
                                                 {0xBA},
                                                 {0xCD, 0x10},
                                                 {0xCD, 0x15},
                                                 {0xEE},
                                                 {0xEC},
                                                 {0x66, 0x0F, 0xB6},
                                                 {0x2E, 0x8A, 0x07},
                                                 {0x26, 0x89, 0x05},
                                                 {0xFA},
                                                 {0xFB},
                                                 {0xF3, 0xA5}};
  Random r(0xC0DE);
  tolvan::Bytes out;
  out.reserve(size + 16);
  while (out.size() < size) {
    if (r.below(64) == 0) {  // a small table of words
      const unsigned words = 4 + r.below(12);
      // The words go out low byte first and climb by 2, 4, 6 or 8, like a table of near offsets;
      // the cast lets them wrap at 16 bits.
      std::uint16_t w = static_cast<std::uint16_t>(r.next());
      for (unsigned i = 0; i < words; ++i) {
        out.push_back(static_cast<std::uint8_t>(w));
        out.push_back(static_cast<std::uint8_t>(w >> 8));
        w = static_cast<std::uint16_t>(w + 2 + r.below(4) * 2);
      }
      continue;
    }
    const tolvan::Bytes& op = ops[r.below(static_cast<std::uint32_t>(ops.size()))];
    out.insert(out.end(), op.begin(), op.end());
    // The last opcode byte decides which operand follows: one byte below 0x40, a 16-bit word, or
    // nothing. An entry added to ops whose last byte matches one of these cases gets that operand
    // too.
    switch (op.back()) {
      case 0x74:
      case 0x75:
      case 0xEB:
      case 0x3C:
      case 0x46:
      case 0x5E:
        out.push_back(static_cast<std::uint8_t>(r.below(0x40)));
        break;
      case 0xE8:
      case 0xB8:
      case 0xBA: {
        // A multiple of 4 up to 0x1FFC, low byte first: a draw of 0x123 gives 0x48C, stored as 8C
        // 04.
        const std::uint32_t v = r.below(0x800) * 4;
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        break;
      }
      default:
        break;
    }
  }
  out.resize(size);
  return out;
}

// English-like text from a fixed vocabulary, with punctuation and line ends.
inline tolvan::Bytes text(std::size_t size) {
  static const char* const words[] = {
      "the",     "image", "option",     "ROM",    "is",     "a",      "component", "of",
      "BIOS",    "flash", "checksum",   "block",  "member", "header", "segment",   "load",
      "address", "and",   "compressed", "stored", "logo",   "table",  "micro",     "code",
      "update",  "board", "boot",       "to",     "in",     "with",   "size",      "bytes",
      "each",    "slot",  "from",       "chain",  "end"};
  constexpr std::uint32_t kWords = sizeof(words) / sizeof(words[0]);
  Random r(0x7E57);
  tolvan::Bytes out;
  out.reserve(size + 16);
  unsigned line = 0;
  while (out.size() < size) {
    // The remainder is below the second draw plus 1, so low indexes come up more often: 20 % 7
    // picks word 6, while the last word, index 36, needs 36 % 37, one pair of draws in 1369.
    const char* w = words[r.below(kWords) % (1 + r.below(kWords))];  // skewed toward early words
    out.insert(out.end(), w, w + std::strlen(w));
    // Counts the word and the separator after it, but not a comma. Once the count passes 70, a
    // full stop and a line end replace the space.
    line += static_cast<unsigned>(std::strlen(w)) + 1;
    if (r.below(12) == 0) out.push_back(',');
    if (line > 70) {
      out.push_back('.');
      out.push_back('\n');
      line = 0;
    } else {
      out.push_back(' ');
    }
  }
  out.resize(size);
  return out;
}

// Erased-flash fill, padding runs and repeated records, as BIOS images are full of.
inline tolvan::Bytes repetitive(std::size_t size) {
  Random r(0x5EED);
  tolvan::Bytes out;
  // The longest item is a fill of 575 bytes, so the spare 600 cover the overshoot of the last one
  // without a reallocation.
  out.reserve(size + 600);
  tolvan::Bytes record(48);
  for (auto& b : record) b = static_cast<std::uint8_t>(r.next());
  while (out.size() < size) {
    switch (r.below(3)) {
      case 0:
        out.insert(out.end(), 64 + r.below(512), r.below(2) ? 0xFF : 0x00);
        break;
      case 1:
        // The record keeps its changes from one use to the next, so each copy differs from the one
        // before in at most one byte and offers a long match with a small break.
        record[r.below(48)] = static_cast<std::uint8_t>(r.next());
        out.insert(out.end(), record.begin(), record.end());
        break;
      default:
        // Sixteen fresh random bytes break up the runs and records with data that hardly
        // compresses.
        for (unsigned i = 0; i < 16; ++i) out.push_back(static_cast<std::uint8_t>(r.next()));
        break;
    }
  }
  out.resize(size);
  return out;
}

inline tolvan::Bytes make_input(InputKind kind, std::size_t size) {
  switch (kind) {
    case InputKind::kCode:
      return code_like(size);
    case InputKind::kText:
      return text(size);
    default:
      return repetitive(size);
  }
}

constexpr InputKind kAllKinds[] = {InputKind::kCode, InputKind::kText, InputKind::kRepetitive};
constexpr std::size_t kAllSizes[] = {64 * 1024, 256 * 1024, 1024 * 1024};

}  // namespace tolvan::bench
