#include "lzh/crc16.h"

#include <bit>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#define TOLVAN_CRC16_CLMUL 1
#endif

namespace tolvan::lzh {

namespace {

constexpr unsigned kSlices = 16;
using Tables = std::array<std::array<std::uint16_t, 256>, kSlices>;

const Tables& slicing_tables() {
  static const Tables tables = [] {
    Tables t{};
    for (unsigned i = 0; i < 256; ++i) {
      unsigned r = i;
      for (int k = 0; k < 8; ++k) r = (r & 1U) ? (r >> 1) ^ 0xA001U : r >> 1;
      t[0][i] = static_cast<std::uint16_t>(r);
    }
    for (unsigned k = 1; k < kSlices; ++k) {
      for (unsigned i = 0; i < 256; ++i) {
        const unsigned prev = t[k - 1][i];
        t[k][i] = static_cast<std::uint16_t>(t[0][prev & 0xFF] ^ (prev >> 8));
      }
    }
    return t;
  }();
  return tables;
}

std::uint64_t load_le64(const std::uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);  // one load
    return v;
  } else {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < 8; ++i) v |= std::uint64_t{p[i]} << (8 * i);
    return v;
  }
}

std::uint16_t crc16_tables(std::uint16_t crc, const std::uint8_t* p, std::size_t n) {
  const Tables& t = slicing_tables();
  unsigned c = crc;
  for (; n >= 16; n -= 16, p += 16) {
    const std::uint64_t v = load_le64(p) ^ c;
    const std::uint64_t w = load_le64(p + 8);
    c = t[15][v & 0xFF] ^ t[14][(v >> 8) & 0xFF] ^ t[13][(v >> 16) & 0xFF] ^
        t[12][(v >> 24) & 0xFF] ^ t[11][(v >> 32) & 0xFF] ^ t[10][(v >> 40) & 0xFF] ^
        t[9][(v >> 48) & 0xFF] ^ t[8][v >> 56] ^ t[7][w & 0xFF] ^ t[6][(w >> 8) & 0xFF] ^
        t[5][(w >> 16) & 0xFF] ^ t[4][(w >> 24) & 0xFF] ^ t[3][(w >> 32) & 0xFF] ^
        t[2][(w >> 40) & 0xFF] ^ t[1][(w >> 48) & 0xFF] ^ t[0][w >> 56];
  }
  for (; n != 0; --n, ++p) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return static_cast<std::uint16_t>(c);
}

#ifdef TOLVAN_CRC16_CLMUL
// Carry-less multiplication folds the data 64 bytes per step in four 16-byte lanes. The
// bytes are read as polynomials with the first bit as the highest power (the CRC is
// bit-reflected), so a 16-byte block B stands for B(x) of degree below 128, and a lane L
// moves on over n more bits as L(x) * x^n, reduced modulo the polynomial P = x^16 + x^15 +
// x^2 + 1 only as far as needed to keep it within 128 bits: with L = H * x^64 + G (H the
// first 8 bytes), L * x^n = H * (x^(n+64) mod P) + G * (x^n mod P). The folded lanes thus
// keep the residue of the data modulo P, which is all the CRC depends on, and the table
// routine finishes over the last 16-byte remainder and the tail.

// x^n mod P as a constant for _mm_clmulepi64_si128 on reflected operands: the product of
// two 64-bit reflected values comes out one bit lower than the block layout, which the
// constant makes up for by one power less; reflected into the top 16 of 64 bits.
std::uint64_t fold_constant(unsigned n) {
  unsigned r = 1;  // x^0, bit d the coefficient of x^d
  for (unsigned i = 0; i < n - 1; ++i) {
    r <<= 1;
    if (r & 0x10000U) r ^= 0x18005U;
  }
  std::uint64_t reflected = 0;
  for (unsigned d = 0; d < 16; ++d) {
    if (r & (1U << d)) reflected |= std::uint64_t{1} << (63 - d);
  }
  return reflected;
}

struct FoldConstants {
  __m128i by512, by128;  // {x^(n+64), x^n} for n = 512 and 128, as above
};

__attribute__((target("pclmul,sse2"))) const FoldConstants& fold_constants() {
  static const FoldConstants k = [] {
    FoldConstants f;
    f.by512 = _mm_set_epi64x(static_cast<long long>(fold_constant(512)),
                             static_cast<long long>(fold_constant(576)));
    f.by128 = _mm_set_epi64x(static_cast<long long>(fold_constant(128)),
                             static_cast<long long>(fold_constant(192)));
    return f;
  }();
  return k;
}

// lane * x^n + next, kept within 128 bits; k = {x^(n+64), x^n} (low, high).
__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i lane, __m128i k, __m128i next) {
  const __m128i hi = _mm_clmulepi64_si128(lane, k, 0x00);  // first 8 bytes * x^(n+64)
  const __m128i lo = _mm_clmulepi64_si128(lane, k, 0x11);  // last 8 bytes * x^n
  return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

__attribute__((target("pclmul,sse2"))) std::uint16_t crc16_clmul(std::uint16_t crc,
                                                                 const std::uint8_t* p,
                                                                 std::size_t n) {
  const FoldConstants& k = fold_constants();
  const auto load = [](const std::uint8_t* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  };
  // The running CRC enters as the first two data bytes do.
  __m128i l0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(crc));
  __m128i l1 = load(p + 16), l2 = load(p + 32), l3 = load(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; n -= 64, p += 64) {
    l0 = fold(l0, k.by512, load(p));
    l1 = fold(l1, k.by512, load(p + 16));
    l2 = fold(l2, k.by512, load(p + 32));
    l3 = fold(l3, k.by512, load(p + 48));
  }
  __m128i v = fold(fold(fold(l0, k.by128, l1), k.by128, l2), k.by128, l3);
  for (; n >= 16; n -= 16, p += 16) v = fold(v, k.by128, load(p));
  alignas(16) std::uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), v);
  return crc16_tables(crc16_tables(0, rest, 16), p, n);
}

bool have_clmul() {
  static const bool yes = [] {
    __builtin_cpu_init();  // the CRC may run before the run-time library's own initialisation
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  }();
  return yes;
}
#endif

}  // namespace

const std::array<std::uint16_t, 256>& crc16_table() {
  return slicing_tables()[0];
}

std::uint16_t crc16_update(std::uint16_t crc, std::span<const std::uint8_t> bytes) {
#ifdef TOLVAN_CRC16_CLMUL
  if (bytes.size() >= 128 && have_clmul()) return crc16_clmul(crc, bytes.data(), bytes.size());
#endif
  return crc16_tables(crc, bytes.data(), bytes.size());
}

}  // namespace tolvan::lzh
