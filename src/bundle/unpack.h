#pragma once
// Unpacking an image: every member of the chain as its decoded bytes, its raw member (the
// span as it lies in the image, a one-member LZH archive) and, for logo bitmaps, a BMP, with
// the manifest that repacking reads back. File names are made here from the chain index and
// the type, never from the stored name.

#include <string>
#include <variant>
#include <vector>

#include "bundle/manifest.h"
#include "lzh/bytes.h"

namespace tolvan::bundle {

struct BundleFile {
  std::string name;
  lzh::Bytes bytes;
};

struct Bundle {
  Manifest manifest;
  std::vector<BundleFile> files;  // manifest.json not among them
};

// The bundle of an image, or why the image cannot be read (the layout's reason).
std::variant<Bundle, std::string> unpack_image(lzh::ByteView image);

}  // namespace tolvan::bundle
