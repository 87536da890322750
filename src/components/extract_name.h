#pragma once
// The file name an extract writes to. A name typed at the prompt is the user's own choice
// and is used whole. The stored name comes from the image and is not trusted: only its last
// path component is used, so that an extract never writes outside the current directory.

#include <optional>
#include <string>
#include <string_view>

namespace tolvan::components {

// The default extract name of a stored name: the part after the last '/' or '\', without a
// drive prefix such as "C:". Nothing when that is empty, "." or "..", or holds a control
// byte (below 0x20, or 0x7F; NUL included): the user then types the name.
std::optional<std::string> default_extract_name(std::string_view stored_name);

// True when the name can be handed to the file system whole (not empty, no NUL byte).
bool usable_file_name(std::string_view name);

}  // namespace tolvan::components
