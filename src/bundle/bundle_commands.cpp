#include "bundle/bundle_commands.h"

#include "bundle/add_entries.h"
#include "bundle/manifest.h"
#include "bundle/repack.h"
#include "bundle/unpack.h"
#include "image/image_checksums.h"
#include "inspect/check.h"
#include "lzh/fatal.h"
#include "platform/directories.h"
#include "platform/files.h"

namespace tolvan::bundle {
namespace {

std::string in_folder(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

}  // namespace

int unpack_command(const std::string& image_path, const std::string& folder,
                   platform::Console& messages) {
  const auto image = platform::read_file(image_path);
  if (!image) {
    messages.print_error("%s: cannot read the image\n", image_path.c_str());
    return kStatusFileError;
  }
  switch (platform::folder_state(folder)) {
    case platform::FolderState::missing:
      if (!platform::make_folder(folder)) {
        messages.print_error("%s: cannot create the folder\n", folder.c_str());
        return kStatusFileError;
      }
      break;
    case platform::FolderState::empty:
      break;
    case platform::FolderState::not_empty:
      messages.print_error("%s: the folder is not empty; unpack into a new or empty folder\n",
                           folder.c_str());
      return kStatusFailed;
    case platform::FolderState::not_a_folder:
      messages.print_error("%s: not a folder\n", folder.c_str());
      return kStatusFailed;
  }
  auto unpacked = unpack_image(*image);
  if (const auto* reason = std::get_if<std::string>(&unpacked)) {
    messages.print_error("%s: %s\n", image_path.c_str(), reason->c_str());
    return kStatusFailed;
  }
  const Bundle& bundle = std::get<Bundle>(unpacked);
  for (const BundleFile& file : bundle.files) {
    if (!platform::write_file(in_folder(folder, file.name), file.bytes)) {
      messages.print_error("%s: cannot write %s\n", folder.c_str(), file.name.c_str());
      return kStatusFileError;
    }
  }
  const std::string json = manifest_to_json(bundle.manifest);
  const lzh::ByteView json_bytes(reinterpret_cast<const std::uint8_t*>(json.data()), json.size());
  if (!platform::write_file(in_folder(folder, kManifestFile), json_bytes)) {
    messages.print_error("%s: cannot write %s\n", folder.c_str(), kManifestFile);
    return kStatusFileError;
  }
  std::size_t problems = 0;
  for (const ManifestEntry& e : bundle.manifest.entries) {
    if (e.problem.empty()) continue;
    ++problems;
    messages.print_error("warning: member %u (%s) at %05Xh: %s; its raw member is kept as it is\n",
                         *e.index, e.type.c_str(), e.offset, e.problem.c_str());
  }
  messages.print_error("%zu members unpacked into %s\n", bundle.manifest.entries.size(),
                       folder.c_str());
  return kStatusDone;
}

int repack_command(const std::string& image_path, const std::string& folder,
                   const std::optional<std::string>& output, platform::Console& messages) {
  const auto image = platform::read_file(image_path);
  if (!image) {
    messages.print_error("%s: cannot read the image\n", image_path.c_str());
    return kStatusFileError;
  }
  const auto manifest_text = platform::read_file(in_folder(folder, kManifestFile));
  if (!manifest_text) {
    messages.print_error("%s: cannot read %s\n", folder.c_str(), kManifestFile);
    return kStatusFileError;
  }
  auto parsed = parse_manifest(std::string_view(
      reinterpret_cast<const char*>(manifest_text->data()), manifest_text->size()));
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    messages.print_error("%s/%s: %s\n", folder.c_str(), kManifestFile, error->c_str());
    return kStatusFailed;
  }
  const Manifest& manifest = std::get<Manifest>(parsed);
  const FolderReader read = [&](const std::string& name) {
    return platform::read_file(in_folder(folder, name));
  };

  components::Codec codec;
  RepackedChain chain;
  try {
    auto repacked = repack_chain(*image, manifest, read, codec.encoder(), codec.decoder());
    if (const auto* error = std::get_if<RepackError>(&repacked)) {
      messages.error(error->message);
      messages.print_error("%s is unchanged\n", (output ? *output : image_path).c_str());
      return kStatusFailed;
    }
    chain = std::move(std::get<RepackedChain>(repacked));
    const AddOutcome added =
        add_entries(image_path, folder, manifest, chain.image, codec, messages);
    if (!added.ok) {
      messages.print_error("%s is unchanged\n", (output ? *output : image_path).c_str());
      return added.file_error ? kStatusFileError : kStatusFailed;
    }
    chain.changed = chain.changed || added.added > 0;
  } catch (const lzh::FatalError& error) {
    messages.print_error("%s\n%s is unchanged\n", error.what(),
                         (output ? *output : image_path).c_str());
    return kStatusFailed;
  }

  for (const std::string& line : chain.encoded) messages.print_error("%s\n", line.c_str());
  for (const std::uint32_t index : chain.released) {
    messages.print_error("member %u released\n", index);
  }
  if (chain.changed) {
    const auto layout = std::get<image::ImageLayout>(image::read_image_layout(*image));
    image::finish_image(chain.image, layout);
  }
  if (!output && !chain.changed) {
    messages.print_error("%s is unchanged: the folder holds the image's chain as it is\n",
                         image_path.c_str());
    return kStatusDone;
  }
  const std::string& target = output ? *output : image_path;
  // The write guard: nothing is written that breaks what held in the image before.
  const auto faults = inspect::new_faults(inspect::checked(*image), inspect::checked(chain.image));
  if (!faults.empty()) {
    for (const inspect::Fault& fault : faults) messages.print_error("%s\n", fault.line().c_str());
    messages.print_error("the repacked image would have these new faults; %s is unchanged\n",
                         target.c_str());
    return kStatusFailed;
  }
  if (!platform::write_file_atomic(target, chain.image)) {
    messages.print_error("%s: cannot write the image\n", target.c_str());
    return kStatusFileError;
  }
  messages.print_error("%s written\n", target.c_str());
  return kStatusDone;
}

}  // namespace tolvan::bundle
