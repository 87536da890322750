#pragma once
// Option codes that the operations test by name (the rest are known only to the component
// type table).

#include <cstdint>

namespace tolvan {

inline constexpr std::uint8_t kCodeVga = 1;
inline constexpr std::uint8_t kCodeOther = 4;
inline constexpr std::uint8_t kCodeLogo = 5;
inline constexpr std::uint8_t kCodeDisplay = 7;
inline constexpr std::uint8_t kCodeCpucode = 8;
inline constexpr std::uint8_t kCodeEpa = 9;
inline constexpr std::uint8_t kCodeAcpi = 10;
inline constexpr std::uint8_t kCodeAcpitbl = 11;
inline constexpr std::uint8_t kCodeVsa = 12;
inline constexpr std::uint8_t kCodePci = 13;
inline constexpr std::uint8_t kCodeHpm = 14;
inline constexpr std::uint8_t kCodeHpc = 15;
inline constexpr std::uint8_t kCodeIsa = 17;
inline constexpr std::uint8_t kCodeMib = 25;
inline constexpr std::uint8_t kCodeEpa1 = 26;
inline constexpr std::uint8_t kCodeBtvga = 37;
inline constexpr std::uint8_t kCodeFlash = 50;
inline constexpr std::uint8_t kCodeGroup = 53;
inline constexpr std::uint8_t kCodeNoCompress = 54;

}  // namespace tolvan
