#pragma once
// SHA-256 of a byte string: the hashes a bundle manifest keeps of its files, and the
// digest of a member's data that a comparison of two images trusts where CRC-16 collides.

#include <string>

#include "common/bytes.h"

namespace tolvan {

// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(ByteView bytes);

}  // namespace tolvan
