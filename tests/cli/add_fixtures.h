#pragma once
// Inputs and checks shared by the add tests: option ROMs, a tiny BMP, an executable, and
// the members of an image decoded back to their content.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli_harness.h"
#include "lzh/decoder.h"
#include "support/bitmap_fixtures.h"
#include "support/image_builder.h"

namespace tolvan::testing {

inline const std::string kBanner = "TOLVAN V2.20 BIOS component editor\n";

// Bytes that differ from ROM to ROM (by seed) and do not compress to nothing.
inline Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes b(size);
  std::uint32_t x = 0x9E3779B9u * (seed + 1u);
  for (auto& v : b) {
    x = x * 1103515245u + 12345u;
    v = static_cast<std::uint8_t>(x >> 16);
  }
  return b;
}

// A PCI option ROM of `blocks` x 512 bytes: 55 AA, the size byte, and at 0x40 (the offset
// word at 0x18) a "PCIR" structure with the vendor and device IDs and class 03 00 (VGA).
inline Bytes pci_rom(std::uint16_t vendor, std::uint16_t device, std::uint8_t seed,
                     std::uint8_t blocks = 2) {
  Bytes rom = pattern(blocks * 512u, seed);
  rom[0] = 0x55;
  rom[1] = 0xAA;
  rom[2] = blocks;
  tolvan::put_u16(rom, 0x18, 0x40);
  rom[0x40] = 'P';
  rom[0x41] = 'C';
  rom[0x42] = 'I';
  rom[0x43] = 'R';
  tolvan::put_u16(rom, 0x44, vendor);
  tolvan::put_u16(rom, 0x46, device);
  rom[0x4D] = 0x00;
  rom[0x4E] = 0x00;  // sub-class
  rom[0x4F] = 0x03;  // base class
  return rom;
}

// An ISA ROM whose first byte2 x 512 bytes sum to 0.
inline Bytes isa_rom(std::uint8_t seed, std::uint8_t blocks = 2) {
  Bytes rom = pattern(blocks * 512u, seed);
  rom[0] = 0x55;
  rom[1] = 0xAA;
  rom[2] = blocks;
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i + 1 < rom.size(); ++i) sum = static_cast<std::uint8_t>(sum + rom[i]);
  rom.back() = static_cast<std::uint8_t>(0x100 - sum);
  return rom;
}

// An executable whose header is `paragraphs` x 16 bytes, followed by `body`.
inline Bytes executable(std::uint16_t paragraphs, const Bytes& body) {
  const std::size_t header = paragraphs * 16u;
  Bytes exe(header + body.size(), 0xEE);
  exe[0] = 'M';
  exe[1] = 'Z';
  tolvan::put_u16(exe, 8, paragraphs);
  for (std::size_t i = 0; i < body.size(); ++i) exe[header + i] = body[i];
  return exe;
}

struct Component {
  std::uint32_t offset = 0;
  std::uint16_t segment = 0;
  std::uint16_t load_offset = 0;
  std::string name;
  std::string method;
  std::uint32_t original_size = 0;
  Bytes content;  // decoded
};

// The component members of an image, each decoded (an ISA address in the load offset word
// lies outside the header sum, so the word is zeroed for the decode).
inline std::vector<Component> components_of(ByteView image) {
  std::vector<Component> out;
  lzh::Decoder decoder;
  for (const FoundMember& m : read_members(image)) {
    const ByteView bytes = tolvan::slice(image, m.offset, m.span - 1);
    Bytes member(bytes.begin(), bytes.end());
    tolvan::put_u16(member, 15, 0);
    lzh::DecodeResult r = decoder.decode_member(member);
    EXPECT_FALSE(r.fatal_message) << m.name;
    out.push_back({m.offset, m.segment, m.load_offset, m.name, m.method,
                   tolvan::get_u32(member, 11), std::move(r.data)});
  }
  return out;
}

// The `count` bytes of the image at `at`.
inline Bytes bytes_at(ByteView image, std::uint64_t at, std::uint64_t count) {
  const ByteView b = tolvan::slice(image, at, count);
  return {b.begin(), b.end()};
}

inline std::vector<std::uint16_t> segments_of(ByteView image) {
  std::vector<std::uint16_t> s;
  for (const FoundMember& m : read_members(image)) s.push_back(m.segment);
  return s;
}

inline MemberPlan member(std::uint16_t segment, const Bytes& data, std::string name = "old.bin") {
  MemberPlan m;
  m.segment = segment;
  m.data = data;
  m.name = std::move(name);
  return m;
}

// Unpacks IMAGE of the sandbox into DIR and gives the manifest a new "/oem1" entry of 2000
// pattern bytes, so that a repack of DIR adds a member (segment 0x4013).
inline void unpack_with_a_new_entry(const CliSandbox& box, const std::string& image,
                                    const std::string& dir) {
  ASSERT_EQ(box.run({"--unpack", image, dir}).status, 0);
  const Bytes manifest = box.read(dir + "/manifest.json");
  std::string text(manifest.begin(), manifest.end());
  const std::string entries = "\"entries\": [";
  text.insert(text.find(entries) + entries.size(),
              "{\"add\": {\"option\": \"/oem1\", \"file\": \"new.bin\"}}");
  box.write_text(dir + "/manifest.json", text);
  box.write(dir + "/new.bin", pattern(2000, 1));
}

}  // namespace tolvan::testing
