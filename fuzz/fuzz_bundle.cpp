// Unpack and repack on arbitrary images: the unpack's files have plain, distinct names, its
// manifest reads back as it was written, and the unchanged folder always repacks to the
// image byte for byte, whatever the image holds (damaged members are kept raw).
//
// The manifest goes through its text (written, read back, written again to the same text)
// for one input in four, chosen by a hash of the input, and the repack then reads the
// manifest as read back, as from the folder on disk; the other inputs repack from the
// manifest as the unpack made it. The text's two writes and its read cost as much as the
// unpack and the repack together, and a manifest that reads back as written repacks as it
// was made.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "bundle/manifest.h"
#include "bundle/repack.h"
#include "bundle/unpack.h"
#include "lzh/decoder.h"
#include "lzh/encoder.h"
#include "synthetic_image.h"

namespace {

using tolvan::Bytes;
namespace bundle = tolvan::bundle;
namespace fuzz = tolvan::fuzz;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Bytes image;
  fuzz::image_from_input(data, size, image);
  auto unpacked = bundle::unpack_image(image);
  if (!unpacked) return 0;
  const bundle::Bundle* b = &*unpacked;

  std::map<std::string, const Bytes*> files;
  for (const bundle::BundleFile& f : b->files) {
    if (!bundle::is_plain_file_name(f.name)) __builtin_trap();
    if (!files.emplace(f.name, &f.bytes).second) __builtin_trap();  // two entries, one file
  }
  const bundle::Manifest* manifest = &b->manifest;
  std::optional<tolvan::Result<bundle::Manifest>> parsed;
  if (fuzz::sampled(fuzz::input_hash(data, size), 2)) {
    const std::string json = bundle::manifest_to_json(b->manifest);
    parsed.emplace(bundle::parse_manifest(json));
    if (!*parsed || bundle::manifest_to_json(**parsed) != json) __builtin_trap();
    manifest = &**parsed;
  }

  const bundle::FolderReader read = [&](const std::string& name) -> std::optional<Bytes> {
    const auto it = files.find(name);
    if (it == files.end()) return std::nullopt;
    return *it->second;
  };
  static tolvan::lzh::Encoder encoder;
  static tolvan::lzh::Decoder decoder;
  const auto repacked = bundle::repack_chain(image, *manifest, read, encoder, decoder);
  if (!repacked || repacked->changed || !repacked->image.empty()) __builtin_trap();
  return 0;
}

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
  return fuzz::mutate_keeping_record(data, size, max_size, seed);
}
