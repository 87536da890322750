#include "formats/mib_document.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tolvan::formats {
namespace {

// Tag and fixed bytes; the two header words follow at offsets 18 and 20.
constexpr std::array<std::uint8_t, 18> kMibHead = {'-',  'M',  'I',  'B',  '-',  0x0B,
                                                   0x0C, 0x01, 0x00, 0x03, 0x01, 0x04,
                                                   0x4E, 0x17, 0x05, 0x01, 0x04, 0x00};
constexpr std::size_t kBank = 0x10000;
// The last byte of the first bank is always 0; text reaching it goes on at kBank.
constexpr std::size_t kBankEnd = kBank - 1;
constexpr int kWrapColumn = 78;
constexpr std::uint8_t kEndOfText = 0xFF;

// An offset as the document stores it: the low 16 bits, bit 0 set in the second bank.
std::uint16_t offset_word(std::size_t value, bool second_bank) {
  return static_cast<std::uint16_t>((value & 0xFFFF) | (second_bank ? 1 : 0));
}

class MibWriter {
 public:
  MibWriter() : doc_(kMibHead.begin(), kMibHead.end()) {
    doc_.resize(kMibTextStart, 0);
    starts_.push_back(kMibTextStart);
  }

  // Takes one text byte; false (and nothing changed) when the finished document would then
  // no longer fit its size or line-table limit.
  bool add(std::uint8_t c) {
    const std::size_t size = doc_.size();
    const std::size_t lines = starts_.size();
    const int column = column_;
    const std::uint8_t last = last_;
    take(c);
    if (fits()) return true;
    doc_.resize(size);
    starts_.resize(lines);
    column_ = column;
    last_ = last;
    return false;
  }

  Bytes finish() {
    if (last_ != 0) doc_.push_back(0);
    if (starts_.back() == doc_.size()) starts_.pop_back();
    const std::size_t text_end = doc_.size();
    for (const std::size_t start : starts_) {
      const std::uint16_t entry = offset_word(start, start >= kBank);
      doc_.push_back(static_cast<std::uint8_t>(entry));
      doc_.push_back(static_cast<std::uint8_t>(entry >> 8));
    }
    const bool second_bank = text_end >= kBank;
    put_u16(doc_, 18, offset_word(text_end, second_bank));
    put_u16(doc_, 20, offset_word(text_end + 2 * starts_.size(), second_bank));
    return std::move(doc_);
  }

 private:
  void take(std::uint8_t c) {
    if (c == '\t') {
      // Spaces up to the next multiple of 8; a wrap on the way carries the rest over.
      const int spaces = (column_ | 7) - column_ + 1;
      for (int i = 0; i < spaces; ++i) put_char(' ');
    } else if (c == '\n') {
      end_line();
      column_ = 0;
    } else {
      put_char(c);
    }
  }

  void put_char(std::uint8_t c) {
    if (column_ >= kWrapColumn) {
      end_line();
      column_ = -1;
    }
    if (doc_.size() == kBankEnd) doc_.push_back(0);
    store(c);
    ++column_;
  }

  // A 0 byte, and a second one when the first lies at an even offset, so that the next line
  // starts at an even offset.
  void end_line() {
    const bool even = doc_.size() % 2 == 0;
    store(0);
    if (even) store(0);
    starts_.push_back(doc_.size());
  }

  void store(std::uint8_t c) {
    doc_.push_back(c);
    last_ = c;
  }

  // The size and line count the document would have if the text ended here.
  bool fits() const {
    const std::size_t text_end = doc_.size() + (last_ != 0 ? 1 : 0);
    const std::size_t lines = starts_.size() - (starts_.back() == doc_.size() ? 1 : 0);
    return lines <= kMibMaxLines && text_end + 2 * lines < kMibMaxBytes;
  }

  Bytes doc_;
  std::vector<std::size_t> starts_;  // line starts; the last one may still be empty
  int column_ = 0;                   // -1 right after a wrap
  std::uint8_t last_ = 0;            // the last byte stored in the text
};

}  // namespace

Bytes convert_text_to_mib(ByteView text) {
  MibWriter writer;
  for (const std::uint8_t c : text) {
    if (c == kEndOfText || !writer.add(c)) break;
  }
  return writer.finish();
}

}  // namespace tolvan::formats
