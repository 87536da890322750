#pragma once
// 2048-byte micro-code slots for tests: update records (the words of the slot sum to 0) and
// bridge records (the words at 0x40 .. 0x73F sum to the word at 0x0C).

#include <cstdint>
#include <string>

#include "common/bytes.h"

namespace tolvan::testing {

struct UpdateFields {
  std::uint8_t revision = 0x01;          // low byte of the update revision (0x04)
  std::uint32_t signature = 0x00000686;  // processor signature (0x0C); family byte at 0x0D
  std::uint8_t platform = 0x01;          // low byte of the processor flags (0x18)
};

// An update record; its checksum word (0x10) makes the slot's word sum 0. With
// `zero_checksum` the payload is chosen so that the checksum word comes out 0.
tolvan::Bytes update_record(const UpdateFields& fields, bool zero_checksum = false);

struct BridgeFields {
  std::uint32_t north = 0x11223344;
  std::uint32_t south = 0x55667788;
  std::uint16_t update_id = 0x0012;
  std::uint16_t cpuid = 0x0683;
};

tolvan::Bytes bridge_record(const BridgeFields& fields);

// The title and the two headings of the micro-code table, as "/D" prints them (the
// 80-character rules wrap on the console).
inline const std::string kMicrocodeTitle =
    "\n                          ** Micro Code Information **\n";
inline const std::string kUpdateHeading =
    "Update ID  CPUID  |  Update ID  CPUID  |  Update ID  CPUID  |  Update ID  CPUID\n"
    "------------------+--------------------+--------------------+-------------------\n";
inline const std::string kBridgeHeading =
    "    Bridge ID                          |     Bridge ID                         \n"
    " North    South      Update ID  CPUID  |  North    South      Update ID  CPUID \n"
    "---------------------------------------+----------------------------------------\n";

}  // namespace tolvan::testing
