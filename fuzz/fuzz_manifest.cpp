// Bundle manifests on arbitrary text: parsing never fails other than with a message, every
// file name it accepts stays inside the folder, and what it accepts writes back to a text
// that parses to the same manifest.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bundle/manifest.h"

using namespace tolvan::bundle;

namespace {

bool names_are_plain(const Manifest& m) {
  for (const ManifestEntry& e : m.entries) {
    for (const auto& ref : {e.data, e.raw, e.bmp}) {
      if (ref && !is_plain_file_name(ref->file)) return false;
    }
    if (e.add && !is_plain_file_name(e.add->file)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = parse_manifest({reinterpret_cast<const char*>(data), size});
  if (!parsed) return 0;
  if (!names_are_plain(*parsed)) __builtin_trap();
  const std::string text = manifest_to_json(*parsed);
  const auto again = parse_manifest(text);
  if (!again || manifest_to_json(*again) != text) __builtin_trap();
  return 0;
}
