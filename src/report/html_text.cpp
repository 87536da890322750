/*
 * Turns raw bytes into text a page can hold: escaped text for names, base64 in a data URL for
 * pictures. Escaping checks each byte against a table built at compile time, copies plain
 * stretches whole and leaves the other bytes to append_reference.
 */
#include "report/html_text.h"

#include <array>
#include <cstdint>

namespace tolvan::report {

namespace {

// The bytes that go into a page as they are: printable ASCII but & < > " '.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (unsigned b = 0x20; b < 0x7F; ++b) plain[b] = true;
  for (const char c : {'&', '<', '>', '"', '\''}) plain[static_cast<unsigned char>(c)] = false;
  return plain;
}();

// Expects only bytes that kPlain rejects. The default case writes visible hex, so 0x0A becomes the
// four characters \x0A.
void append_reference(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  switch (b) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&#39;";
      break;
    default:
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
  }
}

}  // namespace

// For "a<b" it appends "a", then the reference, then "b" from the last line. The text must not be
// a view into `out`, whose buffer can move as it grows.
void append_escaped_html(std::string& out, std::string_view text) {
  // Runs of plain bytes go in whole.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (kPlain[b]) continue;
    out.append(text.substr(run, i - run));
    append_reference(out, b);
    run = i + 1;
  }
  out.append(text.substr(run));
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped_html(out, text);
  return out;
}

std::string base64(ByteView bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One or two bytes are left over and are padded with zero bits: the single byte 0x4D gives
  // "TQ==", and 0x4D 0x61 gives "TWE=".
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string data_url(std::string_view mime, ByteView bytes) {
  std::string out = "data:";
  out += mime;
  out += ";base64,";
  out += base64(bytes);
  return out;
}

}  // namespace tolvan::report
