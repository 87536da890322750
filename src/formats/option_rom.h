#pragma once
// Checks and identities of option ROMs (VGA, PCI and ISA adapter ROMs): the 0x55 0xAA
// signature, the ISA byte sum, and the PCI identity that tells two adapters apart.
//
// An option ROM starts 55 AA, byte 2 gives its length in 512-byte blocks, and the 16-bit
// word at offset 0x18 points to its PCI data structure, whose vendor ID, device ID,
// sub-class and base class lie at structure offsets 4..7, 0x0E and 0x0F.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/bytes.h"

namespace tolvan::formats {

// The leading ROM bytes that take part in a comparison between an add and the image.
inline constexpr std::size_t kRomBytesCompared = 32768;
inline constexpr std::size_t kRomBlockSize = 512;

using PciIdentity = std::array<std::uint8_t, 6>;

// True when the ROM starts with 0x55 0xAA.
bool has_rom_signature(ByteView rom);

// True when the 8-bit sum of the ROM's first byte2 x 512 bytes (as far as `rom` goes) is 0.
bool isa_rom_sum_is_zero(ByteView rom);

// Vendor ID, device ID, sub-class and base class through the offset word at 0x18. Nothing
// when the structure's bytes lie past the end of `rom`: such a ROM has no identity and
// matches no other.
std::optional<PciIdentity> pci_identity_of(ByteView rom);

// An ISA member matches when its content starts with all of the ROM bytes of the add.
bool isa_content_matches(ByteView content, ByteView rom_bytes);

}  // namespace tolvan::formats
