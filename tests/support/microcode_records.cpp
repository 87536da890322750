#include "support/microcode_records.h"

namespace tolvan::testing {
namespace {

constexpr std::size_t kSlotSize = 2048;

std::uint32_t dword_sum(tolvan::ByteView b, std::size_t from, std::size_t to) {
  std::uint32_t sum = 0;
  for (std::size_t at = from; at < to; at += 4) sum += tolvan::get_u32(b, at);
  return sum;
}

}  // namespace

tolvan::Bytes update_record(const UpdateFields& f, bool zero_checksum) {
  tolvan::Bytes slot(kSlotSize, 0x00);
  tolvan::put_u32(slot, 0x00, 1);  // header version
  tolvan::put_u32(slot, 0x04, 0x00000100u | f.revision);
  tolvan::put_u32(slot, 0x08, 0x07041999);  // date
  tolvan::put_u32(slot, 0x0C, f.signature);
  tolvan::put_u32(slot, 0x14, 1);  // loader revision
  tolvan::put_u32(slot, 0x18, f.platform);
  // Some payload, so that the record is no accidental bridge record.
  for (std::uint32_t at = 0x30; at < 0x80; at += 4) tolvan::put_u32(slot, at, 0x01010101u * at);
  if (zero_checksum) {
    // A payload word that brings the sum to 0 by itself leaves a checksum word of 0.
    tolvan::put_u32(slot, 0x7FC, 0);
    tolvan::put_u32(slot, 0x7FC, 0u - dword_sum(slot, 0, kSlotSize));
  } else {
    tolvan::put_u32(slot, 0x10, 0u - dword_sum(slot, 0, kSlotSize));
  }
  return slot;
}

tolvan::Bytes bridge_record(const BridgeFields& f) {
  tolvan::Bytes slot(kSlotSize, 0x00);
  tolvan::put_u32(slot, 0x00, 0x00000001);
  tolvan::put_u16(slot, 0x04, f.update_id);
  tolvan::put_u32(slot, 0x10, f.north);
  tolvan::put_u32(slot, 0x14, f.south);
  tolvan::put_u16(slot, 0x18, f.cpuid);
  for (std::uint32_t at = 0x40; at < 0x740; at += 4) tolvan::put_u32(slot, at, 0x9E3779B9u * at);
  tolvan::put_u32(slot, 0x0C, dword_sum(slot, 0x40, 0x740));
  return slot;
}

}  // namespace tolvan::testing
