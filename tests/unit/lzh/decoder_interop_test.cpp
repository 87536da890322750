// Streams from an independent LZH compressor (Debian's jlha-utils) must decode to the
// original files. The fixtures and how they were made: tests/data/lzh/README.md.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "lzh/crc16.h"
#include "lzh/decoder.h"
#include "lzh/member_header.h"

namespace tolvan::lzh {
namespace {

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first member of a level-0 archive, rewritten as one of our member files: same data,
// sizes and CRC under the header our encoder writes, then the end mark.
Bytes member_file_from_level0_archive(const Bytes& archive) {
  const std::size_t h = get_u8(archive, 0);
  const std::size_t n = get_u8(archive, 21);
  EXPECT_EQ(std::string(archive.begin() + 2, archive.begin() + 7), "-lh5-");
  EXPECT_EQ(get_u8(archive, 20), 0) << "not a level-0 header";
  NewMemberHeader header;
  header.method_digit = '5';
  header.compressed_size = get_u32(archive, 7);
  header.original_size = get_u32(archive, 11);
  header.load_address = parse_load_address("4000:0");
  header.name.assign(archive.begin() + 22, archive.begin() + 22 + static_cast<std::ptrdiff_t>(n));
  header.crc = get_u16(archive, 22 + n);
  Bytes member = write_member_header(header);
  const ByteView data = slice(archive, h + 2, header.compressed_size);
  member.insert(member.end(), data.begin(), data.end());
  member.push_back(0);
  return member;
}

TEST(DecoderInteropTest, JlhaArchivesDecodeToTheOriginals) {
  const std::string dir = std::string(TOLVAN_TEST_DATA_DIR) + "/lzh/";
  Decoder decoder;  // one decoder for all, as in a run
  for (const char* name : {"text.txt", "code.bin", "table.txt", "erased.bin"}) {
    SCOPED_TRACE(name);
    const Bytes original = read_file(dir + name);
    const Bytes member = member_file_from_level0_archive(read_file(dir + name + ".lzh"));
    const DecodeResult r = decoder.decode_member(member);
    EXPECT_FALSE(r.fatal_message.has_value()) << *r.fatal_message;
    EXPECT_EQ(r.header.original_size, original.size());
    EXPECT_TRUE(r.data == original);
    EXPECT_EQ(r.crc, crc16(original));
    EXPECT_EQ(r.crc, r.header.crc);
  }
}

}  // namespace
}  // namespace tolvan::lzh
