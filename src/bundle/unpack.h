#pragma once
// Unpacking an image: every member of the chain as its decoded bytes, its raw member (the
// span as it lies in the image, a one-member LZH archive) and, for logo bitmaps, a BMP, with
// the manifest that repacking reads back. File names are made here from the chain index and
// the type, never from the stored name.

#include <cstdint>
#include <string>
#include <vector>

#include "bundle/manifest.h"
#include "common/bytes.h"
#include "common/result.h"
#include "inspect/image_report.h"

namespace tolvan::bundle {

struct BundleFile {
  std::string name;
  Bytes bytes;
};

struct Bundle {
  Manifest manifest;
  std::vector<BundleFile> files;  // manifest.json not among them
};

// The bundle of an image, or why the image cannot be read (the layout's reason). The
// members are expanded up to `decode_budget` bytes in all (the budget of one inspection);
// those after it are kept raw only, with the reason as their problem.
Result<Bundle> unpack_image(ByteView image,
                            std::uint64_t decode_budget = inspect::kMaxInspectionDecode);

}  // namespace tolvan::bundle
