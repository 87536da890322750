#pragma once
// Text for an HTML page: what the image says (stored names above all) can hold markup,
// quotes, control bytes or bytes that are no UTF-8. Every such text goes through
// escape_html before it enters the page, so it always shows as text.

#include <string>
#include <string_view>

#include "common/bytes.h"

namespace tolvan::report {

// Printable ASCII stays as it is except & < > " ', which become character references;
// every other byte (controls, 0x7F, bytes of 0x80 and above) is shown as the four
// characters \xNN, so the page is valid UTF-8 and no byte can act as markup or move text.
// Safe in element content and in quoted attribute values alike.
std::string escape_html(std::string_view text);
// The same, appended to `out`.
void append_escaped_html(std::string& out, std::string_view text);

// "data:MIME;base64,..." for the bytes (standard alphabet, '=' padding).
std::string data_url(std::string_view mime, ByteView bytes);

// The bytes in base64 (standard alphabet, '=' padding, no line breaks).
std::string base64(ByteView bytes);

}  // namespace tolvan::report
