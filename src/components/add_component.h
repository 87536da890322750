#pragma once
// The last step of every add command: one walk of the chain that removes the member the new
// one replaces, gives VGA, PCI and ISA option ROMs a free slot, and copies the new member to
// the end of the chain when the compressed area has room for it.

#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "components/run_context.h"
#include "formats/option_rom.h"

namespace tolvan::components {

struct AddRequest {
  std::uint8_t code = 0;          // option code (after the /ncr and /aha mapping)
  std::uint16_t segment = 0;      // target load segment; the slot search may move it
  Bytes member_source;            // the new member at offset 0 (a member file)
  bool store_mode = false;        // "/NoCompress": data aligned to 16 bytes in the image
  std::uint16_t isa_address = 0;  // "/isa" address operand; 0 for none
  // VGA, PCI and ISA adds: the first (at most 32,768) bytes of the option ROM and, for VGA
  // and PCI, its PCI identity read through the whole ROM (none when the ROM has no readable
  // PCI data structure).
  Bytes rom_bytes;
  std::optional<formats::PciIdentity> pci_identity;
  std::string component_name;  // for messages: the component file as typed
};

// Walks the chain from the chain start and places the new member (see add_component.cpp).
// Changes only ctx.image (within its size), ctx.slots and the work files; every refusal
// prints its message and returns Outcome::next_failed, and the caller restores the image.
Outcome add_component(RunContext& ctx, const AddRequest& request);

}  // namespace tolvan::components
