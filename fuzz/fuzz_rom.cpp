// Option ROM facts and mends on arbitrary bytes: the facts, their text and JSON never
// misbehave, and a mend that succeeds makes its legacy image sum to 0 by changing one byte
// (the sum mend), or that byte and the ID bytes it was given (the ID mend).

#include <cstddef>
#include <cstdint>

#include "formats/rom_facts.h"
#include "formats/rom_patch.h"
#include "inspect/rom_json.h"
#include "inspect/rom_text.h"

using namespace tolvan;

namespace {

void check_mend(const Result<formats::RomMend>& m, ByteView rom, const formats::RomFacts& facts,
                std::size_t most_changes) {
  if (!m) return;
  const formats::RomImage* legacy = facts.legacy_image();
  if (legacy == nullptr || m->rom.size() != rom.size() || m->changes.size() > most_changes) {
    __builtin_trap();
  }
  std::uint8_t sum = 0;
  for (std::size_t i = legacy->offset; i < legacy->offset + legacy->length; ++i) {
    sum = static_cast<std::uint8_t>(sum + m->rom.at(i));
  }
  if (sum != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView rom(data, size);
  const formats::RomFacts facts = formats::rom_facts(rom);
  if (facts.images.empty() || facts.size != size) __builtin_trap();
  (void)inspect::rom_text(facts);
  (void)inspect::rom_identity_line(facts);
  (void)inspect::dump_json(inspect::rom_document(facts, "x.rom", nullptr));

  const std::optional<std::uint32_t> sum_byte =
      size > 4 ? std::optional<std::uint32_t>(get_u16(rom, size - 2)) : std::nullopt;
  check_mend(formats::fix_rom_sum(rom, std::nullopt), rom, facts, 1);
  check_mend(formats::fix_rom_sum(rom, sum_byte), rom, facts, 1);
  const Result<formats::RomMend> set = formats::set_rom_id(rom, {0x8086, 0x10D3}, std::nullopt);
  check_mend(set, rom, facts, 5);
  if (set) {
    const std::uint32_t at = facts.legacy_image()->pci->offset;
    if (get_u16(set->rom, at + 4) != 0x8086 || get_u16(set->rom, at + 6) != 0x10D3) {
      __builtin_trap();
    }
  }
  return 0;
}
