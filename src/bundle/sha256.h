#pragma once
// SHA-256 of a byte string, for the hashes a bundle manifest keeps of its files.

#include <string>

#include "common/bytes.h"

namespace tolvan::bundle {

// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(ByteView bytes);

}  // namespace tolvan::bundle
