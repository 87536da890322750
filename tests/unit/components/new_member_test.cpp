#include "components/new_member.h"

#include <gtest/gtest.h>

#include <string>

#include "lzh/member_header.h"

namespace tolvan::components {
namespace {

using tolvan::Bytes;

// A member file: a member with `name` and `data`, then the end mark.
Bytes member_file(const std::string& name, const Bytes& data, char method = '0',
                  std::uint16_t segment = 0x4045) {
  lzh::NewMemberHeader h;
  h.method_digit = method;
  h.compressed_size = static_cast<std::uint32_t>(data.size());
  h.original_size = h.compressed_size;
  h.load_address = {segment, 0};
  h.name = name;
  Bytes file = lzh::write_member_header(h);
  file.insert(file.end(), data.begin(), data.end());
  file.push_back(0x00);
  return file;
}

Bytes written(const Bytes& source, const NewMember& m) {
  Bytes out(static_cast<std::size_t>(m.length));
  copy_new_member(out, source, m);
  return out;
}

std::uint8_t sum_of(const Bytes& header) {
  return lzh::header_sum_of(tolvan::ByteView(header).subspan(2, header[0]));
}

TEST(StoredMember, PadsTheHeaderSoThatTheDataIsAligned) {
  const Bytes data = {1, 2, 3, 4, 5};
  const Bytes source = member_file("comp.bin", data);  // H = 33, L = 35
  struct Case {
    std::uint64_t p;
    std::size_t pad;
  };
  // The worked example: (0x2C3F6 + 35) mod 16 = 9, so 7 bytes of padding and data at
  // 0x2C420; then an aligned position and the largest padding.
  const Case cases[] = {{0x2C3F6, 7}, {0x2C3FD, 0}, {0x2C3FE, 15}};
  for (const Case& t : cases) {
    const NewMember m = stored_member_at(source, t.p);
    ASSERT_FALSE(m.padding_does_not_fit);
    const Bytes out = written(source, m);
    EXPECT_EQ(m.length, 35 + t.pad + data.size() + t.pad) << t.p;
    EXPECT_EQ((t.p + 35 + t.pad) % 16, 0u);
    EXPECT_EQ(out[0], 33 + t.pad);
    EXPECT_EQ(out[21], 8 + t.pad);
    EXPECT_EQ(tolvan::get_u32(out, 7), data.size() + t.pad);
    EXPECT_EQ(tolvan::get_u32(out, 11), data.size());
    EXPECT_EQ(sum_of(out), out[1]);
    EXPECT_EQ(Bytes(out.begin() + 35 + static_cast<long>(t.pad),
                    out.begin() + 35 + static_cast<long>(t.pad + data.size())),
              data);
    if (t.pad == 0) {
      EXPECT_EQ(Bytes(out.begin(), out.begin() + 35), Bytes(source.begin(), source.begin() + 35));
      continue;
    }
    EXPECT_EQ(out[30], 0);  // the byte after the stored name
    for (std::size_t i = 35; i < 35 + t.pad; ++i) EXPECT_EQ(out[i], 0xFF) << i;
    // The data, the end mark of the member file, then 0xFF where the source ends.
    const std::size_t after = 35 + t.pad + data.size();
    EXPECT_EQ(out[after], 0x00);
    for (std::size_t i = after + 1; i < out.size(); ++i) EXPECT_EQ(out[i], 0xFF) << i;
  }
}

TEST(StoredMember, RefusesPaddingTheHeaderCannotHold) {
  const Bytes source = member_file(std::string(222, 'n'), {7, 7});  // H = 247, L = 249
  // p + 249 aligned: no padding, the header stays as it is.
  EXPECT_FALSE(stored_member_at(source, 7).padding_does_not_fit);
  EXPECT_FALSE(stored_member_at(source, 15).padding_does_not_fit);  // pad 8: H = 255
  EXPECT_TRUE(stored_member_at(source, 14).padding_does_not_fit);   // pad 9: H = 256
}

TEST(RelabelledMember, NewSegmentAndIsaAddressOutsideTheSum) {
  for (const std::size_t name_length : {std::size_t{5}, std::size_t{100}}) {
    // A long name puts the header past 64 bytes; it is relabelled whole.
    const std::string name(name_length, 'r');
    for (const char method : {'0', '5'}) {
      const Bytes source = member_file(name, Bytes(40, 0x11), method, 0x40A0);
      const NewMember m = relabelled_member(source, 0x40A2, 0xC800);
      const Bytes out = written(source, m);
      EXPECT_EQ(tolvan::get_u16(out, 17), 0x40A2);
      EXPECT_EQ(tolvan::get_u16(out, 15), 0xC800);
      EXPECT_EQ(std::string(out.begin() + 22, out.begin() + 22 + static_cast<long>(name_length)),
                name);
      Bytes zeroed = out;
      tolvan::put_u16(zeroed, 15, 0);
      EXPECT_EQ(sum_of(zeroed), out[1]) << name_length << method;
      // "-lh0-": the member without the byte after it; other methods with the end mark.
      const std::size_t member_bytes = name_length + 27 + 40;
      EXPECT_EQ(m.length, method == '0' ? member_bytes : member_bytes + 1);
      EXPECT_EQ(Bytes(out.begin() + 27 + static_cast<long>(name_length), out.end()),
                Bytes(source.begin() + 27 + static_cast<long>(name_length),
                      source.begin() + static_cast<long>(m.length)));
    }
  }
}

TEST(PlainMember, BytesPastTheSourceAreErased) {
  // Cut short: the last data bytes and the end mark are missing.
  const Bytes full = member_file("p.bin", Bytes(10, 0x22), '5');
  const tolvan::ByteView cut = tolvan::slice(full, 0, full.size() - 4);
  const Bytes source(cut.begin(), cut.end());
  const NewMember m = plain_member(source);
  EXPECT_EQ(m.length, 5 + 27 + 10 + 1u);
  const Bytes out = written(source, m);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(source.size())), source);
  EXPECT_EQ(Bytes(out.begin() + static_cast<long>(source.size()), out.end()), Bytes(4, 0xFF));
}

TEST(HoldsMemberHeader, NeedsTheMethodAndTheWholeHeader) {
  const Bytes whole = member_file("name.bin", {1});
  EXPECT_TRUE(holds_member_header(whole));
  EXPECT_FALSE(holds_member_header(Bytes(whole.begin(), whole.begin() + 30)));  // H + 2 = 35
  Bytes no_method = whole;
  no_method[3] = 'L';
  EXPECT_FALSE(holds_member_header(no_method));
  EXPECT_FALSE(holds_member_header({}));
}

}  // namespace
}  // namespace tolvan::components
