#include "bundle/bundle_commands.h"

#include "bundle/add_entries.h"
#include "bundle/manifest.h"
#include "bundle/repack.h"
#include "bundle/unpack.h"
#include "common/fatal.h"
#include "components/run_context.h"
#include "image/image_checksums.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/format.h"
#include "platform/system_error.h"

namespace tolvan::bundle {
namespace {

constexpr const char* kUnpackAgain = "nothing is left of this unpack: free space, and unpack again";

std::string in_folder(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

// A file of the folder by its plain name: a regular file of at most `limit` bytes, never
// read through a symbolic link (the folder may come from someone else). A refusal other
// than a missing file is said here; the caller says what it wanted the file for.
std::optional<Bytes> read_in_folder(const std::string& folder, const std::string& name,
                                    std::uint64_t limit, platform::Console& messages) {
  const std::string path = in_folder(folder, name);
  platform::FileContents file = platform::read_unlinked_file(path, limit);
  const platform::SystemError reason = platform::last_system_error();
  switch (file.status) {
    case platform::ReadStatus::ok:
      return std::move(file.bytes);
    case platform::ReadStatus::directory:
    case platform::ReadStatus::not_regular:
      if (platform::is_symbolic_link(path)) {
        messages.print_error(
            "tolvan: %s is a symbolic link: symbolic links in the folder are not followed (the "
            "folder may come from someone else); put the file itself there\n",
            path.c_str());
      } else {
        messages.print_error("tolvan: %s: not a regular file\n", path.c_str());
      }
      break;
    case platform::ReadStatus::link:
      messages.print_error(
          "tolvan: %s is a symbolic link: symbolic links in the folder are not followed (the "
          "folder may come from someone else); put the file itself there\n",
          path.c_str());
      break;
    case platform::ReadStatus::too_large:
      messages.print_error("tolvan: %s has %llu bytes, more than the %llu it may have\n",
                           path.c_str(), static_cast<unsigned long long>(file.size),
                           static_cast<unsigned long long>(limit));
      break;
    case platform::ReadStatus::not_found:
    case platform::ReadStatus::locked:
    case platform::ReadStatus::failed:
      messages.print_error("tolvan: cannot read %s: %s\n", path.c_str(), reason.text.c_str());
      break;
  }
  return std::nullopt;
}

}  // namespace

int unpack_to_folder(ByteView image, const std::string& image_name, const std::string& folder,
                     platform::Console& messages) {
  auto unpacked = unpack_image(image);
  if (const auto* reason = std::get_if<std::string>(&unpacked)) {
    messages.print_error("tolvan: %s: %s\n", image_name.c_str(), reason->c_str());
    return kExitFailed;
  }
  // The folder is opened once and every file is written relative to it, never through a
  // link: a folder name swapped for a link meanwhile cannot send the files elsewhere.
  platform::OutputFolder out(folder);
  const platform::SystemError opened = platform::last_system_error();
  switch (out.opened()) {
    case platform::OutputFolder::Opened::made:
    case platform::OutputFolder::Opened::empty:
      break;
    case platform::OutputFolder::Opened::cannot_create:
      messages.print_error(
          "tolvan: %s: cannot create the folder: %s; unpack into a folder that can be made "
          "there, or make it first\n",
          folder.c_str(), opened.text.c_str());
      return kExitFile;
    case platform::OutputFolder::Opened::not_empty:
      messages.print_error(
          "tolvan: %s: the folder is not empty; unpack into a new or empty folder\n",
          folder.c_str());
      return kExitFailed;
    case platform::OutputFolder::Opened::not_a_folder:
      messages.print_error("tolvan: %s: not a folder\n", folder.c_str());
      return kExitFailed;
    case platform::OutputFolder::Opened::link:
      messages.print_error(
          "tolvan: %s: a symbolic link, which an unpack does not follow; name the folder "
          "itself\n",
          folder.c_str());
      return kExitFailed;
  }
  const Bundle& bundle = std::get<Bundle>(unpacked);
  const std::string json = manifest_to_json(bundle.manifest);
  const ByteView json_bytes(reinterpret_cast<const std::uint8_t*>(json.data()), json.size());
  // On any failure what this run made goes again, so that the next unpack into the folder
  // is not refused as "not empty".
  const auto write = [&](const std::string& name, ByteView bytes) {
    if (out.write(name, bytes)) return true;
    const platform::SystemError reason = platform::last_system_error();
    out.remove_made();
    messages.print_error("tolvan: %s: cannot write %s: %s; %s\n", folder.c_str(), name.c_str(),
                         reason.text.c_str(), kUnpackAgain);
    return false;
  };
  for (const BundleFile& file : bundle.files) {
    if (!write(file.name, file.bytes)) return kExitFile;
  }
  if (!write(kManifestFile, json_bytes)) return kExitFile;
  for (const ManifestEntry& e : bundle.manifest.entries) {
    if (e.problem.empty()) continue;
    messages.print_error(
        "tolvan: warning: member %u (%s) at 0x%05X: %s; its raw member is kept as it is\n",
        *e.index, e.type.c_str(), e.offset, e.problem.c_str());
  }
  messages.print_error("tolvan: %zu members unpacked into %s\n", bundle.manifest.entries.size(),
                       folder.c_str());
  return kExitOk;
}

Repacked repack_from_folder(ByteView image, const inspect::ImageReport& facts,
                            const std::string& image_name, const std::string& folder,
                            platform::Console& messages) {
  const auto manifest_text =
      read_in_folder(folder, kManifestFile, platform::kMaxImageSize, messages);
  if (!manifest_text) {
    messages.print_error("tolvan: %s: cannot read %s\n", folder.c_str(), kManifestFile);
    return {kExitFile, std::nullopt};
  }
  auto parsed = parse_manifest(std::string_view(
      reinterpret_cast<const char*>(manifest_text->data()), manifest_text->size()));
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    messages.print_error("tolvan: %s/%s: %s\n", folder.c_str(), kManifestFile,
                         platform::printable(*error).c_str());
    return {kExitFailed, std::nullopt};
  }
  const Manifest& manifest = std::get<Manifest>(parsed);
  const FolderReader read = [&](const std::string& name) {
    return read_in_folder(folder, name, platform::kMaxImageSize, messages);
  };
  // A new entry's file is a component file, read as an add reads one.
  const FolderReader read_component = [&](const std::string& name) {
    return read_in_folder(folder, name, platform::kMaxComponentSize, messages);
  };

  components::Codec codec;
  RepackedChain chain;
  try {
    auto repacked = repack_chain(image, facts, manifest, read, codec.encoder(), codec.decoder());
    if (const auto* error = std::get_if<RepackError>(&repacked)) {
      messages.error("tolvan: " + error->message);
      return {error->file_error ? kExitFile : kExitFailed, std::nullopt};
    }
    chain = std::move(std::get<RepackedChain>(repacked));
    const AddOutcome added =
        add_entries(image_name, folder, manifest, read_component, chain.image, codec, messages);
    if (!added.ok) return {added.file_error ? kExitFile : kExitFailed, std::nullopt};
    chain.changed = chain.changed || added.added > 0;
  } catch (const FatalError& error) {
    messages.print_error("tolvan: %s\n", error.what());
    return {kExitFailed, std::nullopt};
  }

  for (const std::string& line : chain.encoded) {
    messages.print_error("tolvan: %s\n", line.c_str());
  }
  for (const std::uint32_t index : chain.released) {
    messages.print_error("tolvan: member %u released\n", index);
  }
  if (!chain.changed) {
    messages.print_error("tolvan: the folder holds the chain of %s as it is\n", image_name.c_str());
    return {kExitOk, std::nullopt};
  }
  const auto layout = std::get<image::ImageLayout>(image::read_image_layout(image));
  image::finish_image(chain.image, layout);
  return {kExitOk, std::move(chain.image)};
}

}  // namespace tolvan::bundle
