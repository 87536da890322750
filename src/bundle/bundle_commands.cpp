/*
 * Moves an image's chain out to a folder of files and back, and turns each way this can end into
 * messages and an exit status. Unpacking gets the members from unpack_image, opens the folder
 * through one OutputFolder and writes the manifest after the files it names. Repacking reads the
 * manifest first, rebuilds the chain with repack_chain, lets add_entries work on that result in
 * memory and finishes the checksums last. Neither direction writes an image file: the rebuilt
 * bytes go back to the caller.
 */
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
  // Taken straight after the read, because the link test or the printing of a message below could
  // replace the system's last error.
  const platform::SystemError reason = platform::last_system_error();
  switch (file.status) {
    case platform::ReadStatus::ok:
      return std::move(file.bytes);
    case platform::ReadStatus::directory:
    case platform::ReadStatus::not_regular:
      // These two statuses do not say whether the name is a link, so the path is asked again. The
      // answer only picks the wording: the file is refused either way.
      if (platform::is_symbolic_link(path)) {
        messages.message(
            "%s is a symbolic link: symbolic links in the folder are not followed (the "
            "folder may come from someone else); put the file itself there",
            path.c_str());
      } else {
        messages.message("%s: not a regular file", path.c_str());
      }
      break;
    case platform::ReadStatus::link:
      messages.message(
          "%s is a symbolic link: symbolic links in the folder are not followed (the "
          "folder may come from someone else); put the file itself there",
          path.c_str());
      break;
    case platform::ReadStatus::too_large:
      messages.message("%s has %llu bytes, more than the %llu it may have", path.c_str(),
                       static_cast<unsigned long long>(file.size),
                       static_cast<unsigned long long>(limit));
      break;
    case platform::ReadStatus::not_found:
    case platform::ReadStatus::locked:
    case platform::ReadStatus::failed:
      messages.message("cannot read %s: %s", path.c_str(), reason.text.c_str());
      break;
  }
  return std::nullopt;
}

}  // namespace

int unpack_to_folder(ByteView image, const std::string& image_name, const std::string& folder,
                     platform::Console& messages) {
  // The image is unpacked in memory before the folder is opened, so an image that is refused
  // leaves no new folder behind.
  auto unpacked = unpack_image(image);
  if (!unpacked) {
    messages.message("%s: %s", image_name.c_str(), unpacked.message().c_str());
    return unpacked.error().status;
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
      messages.message(
          "%s: cannot create the folder: %s; unpack into a folder that can be made "
          "there, or make it first",
          folder.c_str(), opened.text.c_str());
      return kExitFile;
    // A folder that is refused for what it is gives kExitFailed; kExitFile is kept for a failure
    // to create or write.
    case platform::OutputFolder::Opened::not_empty:
      messages.message("%s: the folder is not empty; unpack into a new or empty folder",
                       folder.c_str());
      return kExitFailed;
    case platform::OutputFolder::Opened::not_a_folder:
      messages.message("%s: not a folder", folder.c_str());
      return kExitFailed;
    case platform::OutputFolder::Opened::link:
      messages.message(
          "%s: a symbolic link, which an unpack does not follow; name the folder itself",
          folder.c_str());
      return kExitFailed;
  }
  const Bundle& bundle = *unpacked;
  const std::string json = manifest_to_json(bundle.manifest);
  // A view into `json`, which must stay alive and unchanged until the manifest is written.
  const ByteView json_bytes(reinterpret_cast<const std::uint8_t*>(json.data()), json.size());
  // On any failure what this run made goes again, so that the next unpack into the folder
  // is not refused as "not empty".
  const auto write = [&](const std::string& name, ByteView bytes) {
    if (out.write(name, bytes)) return true;
    // Fetched before remove_made, whose own system calls could replace the reason the write
    // failed.
    const platform::SystemError reason = platform::last_system_error();
    out.remove_made();
    messages.message("%s: cannot write %s: %s; %s", folder.c_str(), name.c_str(),
                     reason.text.c_str(), kUnpackAgain);
    return false;
  };
  for (const BundleFile& file : bundle.files) {
    if (!write(file.name, file.bytes)) return kExitFile;
  }
  // Written last, so a run cut short among the members leaves no manifest, and repack_from_folder
  // stops at its first read.
  if (!write(kManifestFile, json_bytes)) return kExitFile;
  for (const ManifestEntry& e : bundle.manifest.entries) {
    // A member with a problem is only warned about: the unpack still ends with kExitOk.
    if (e.problem.empty()) continue;
    messages.message("warning: member %u (%s) at 0x%05X: %s; its raw member is kept as it is",
                     *e.index, e.type.c_str(), e.offset, e.problem.c_str());
  }
  messages.message("%zu members unpacked into %s", bundle.manifest.entries.size(), folder.c_str());
  return kExitOk;
}

Repacked repack_from_folder(ByteView image, const inspect::ImageReport& facts,
                            const std::string& image_name, const std::string& folder,
                            platform::Console& messages) {
  const auto manifest_text =
      read_in_folder(folder, kManifestFile, platform::kMaxImageSize, messages);
  if (!manifest_text) {
    messages.message("%s: cannot read %s", folder.c_str(), kManifestFile);
    return {kExitFile, std::nullopt};
  }
  auto parsed = parse_manifest(std::string_view(
      reinterpret_cast<const char*>(manifest_text->data()), manifest_text->size()));
  if (!parsed) {
    // The parser's messages can quote the manifest, whose text comes from the folder, so they are
    // made printable first.
    messages.message("%s/%s: %s", folder.c_str(), kManifestFile,
                     platform::printable(parsed.message()).c_str());
    return {parsed.error().status, std::nullopt};
  }
  const Manifest& manifest = *parsed;
  // Both readers refuse the same kinds of file and differ only in the size limit.
  const FolderReader read = [&](const std::string& name) {
    return read_in_folder(folder, name, platform::kMaxImageSize, messages);
  };
  // A new entry's file is a component file, read as an add reads one.
  const FolderReader read_component = [&](const std::string& name) {
    return read_in_folder(folder, name, platform::kMaxComponentSize, messages);
  };

  // One codec serves both steps: repack_chain uses its encoder and decoder, then add_entries, when
  // there are entries to add, moves it into its run context and back. After an exception it may be
  // left moved-from, so nothing past the try block may rely on it.
  components::Codec codec;
  RepackedChain chain;
  try {
    auto repacked = repack_chain(image, facts, manifest, read, codec.encoder(), codec.decoder());
    if (!repacked) {
      // The error's lines each end in a line end; the printer gives the last one.
      std::string text = repacked.message();
      // Only the last line end goes: "a\nb\n" becomes "a\nb", still two lines.
      if (!text.empty() && text.back() == '\n') text.pop_back();
      messages.message("%s", text.c_str());
      return {repacked.error().status, std::nullopt};
    }
    chain = std::move(*repacked);
    // The adds need a whole image to work on, even when the folder changed no member. If nothing
    // is added, this copy is dropped below.
    if (!chain.changed) chain.image.assign(image.begin(), image.end());  // new entries go here
    const AddOutcome added =
        add_entries(image_name, folder, manifest, read_component, chain.image, codec, messages);
    if (added.status != kExitOk) return {added.status, std::nullopt};
    // An untouched chain with two new entries gives false || 2 > 0, so the image is still
    // returned.
    chain.changed = chain.changed || added.added > 0;
  } catch (const FatalError& error) {
    messages.message("%s", error.what());
    return {kExitFailed, std::nullopt};
  }

  // Said only after the adds have succeeded, so a failed repack does not report members of an
  // image that is then dropped.
  for (const std::string& line : chain.encoded) {
    messages.message("%s", line.c_str());
  }
  for (const std::uint32_t index : chain.released) {
    messages.message("member %u released", index);
  }
  if (!chain.changed) {
    messages.message("the folder holds the chain of %s as it is", image_name.c_str());
    // Success without an image: the caller must test `image` as well as the status before it
    // writes anything.
    return {kExitOk, std::nullopt};
  }
  // The layout is read from the input image, not from the rebuilt one. The checksums come after
  // the last add, since any later change to the bytes could make them stale.
  const image::ImageLayout layout = image::read_image_layout(image).value();
  image::finish_image(chain.image, layout);
  return {kExitOk, std::move(chain.image)};
}

}  // namespace tolvan::bundle
