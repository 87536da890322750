/*
 * Guards an image before it goes back to disk and words the outcome for the user. The constructor
 * fixes the baseline faults and the list of leftover backups; each write_back call then compares
 * the new bytes with the baseline, stops if a backup was found, and writes. An accepted image
 * becomes the next baseline, so successive calls build on one another. The free functions turn
 * faults, results and backups into message lines and print nothing themselves.
 */
#include "cli/write_back.h"

#include "platform/files.h"
#include "platform/run_lock.h"

namespace tolvan::cli {

ImageWriteBack::ImageWriteBack(std::string path, ByteView on_disk, Target target,
                               std::string source)
    : ImageWriteBack(std::move(path), inspect::checked(on_disk), target, std::move(source)) {}

// The initializers lean on the members' declaration order: source_ falls back to path_, which must
// already be set, and before_ copies the faults out of on_disk_ once that has been moved in. The
// copy keeps faults_before() steady when a later write replaces on_disk_.
ImageWriteBack::ImageWriteBack(std::string path, inspect::CheckedImage on_disk, Target target,
                               std::string source)
    : path_(std::move(path)),
      target_(target),
      source_(source.empty() ? path_ : std::move(source)),
      on_disk_(std::move(on_disk)),
      before_(on_disk_.faults) {
  // Looked for once: only a run that is gone leaves one, and no run that is going can make
  // one while this run holds the image.
  backups_ = platform::interrupted_write_backups(source_);
  // With no separate source both names are equal, and a second search would list the same backups
  // twice.
  if (source_ != path_) {
    for (std::string& b : platform::interrupted_write_backups(path_)) backups_.push_back(b);
  }
}

ImageWriteBack::Result ImageWriteBack::write_back(ByteView next, bool write) {
  inspect::CheckedImage checked = inspect::checked(next);
  // Assigned on every call, so an accepted image also clears the faults of an earlier refusal.
  refused_ = inspect::new_faults(on_disk_, checked, next);
  if (!refused_.empty()) return Result::refused;
  // The image read may be torn by the write that was cut short; a file written over in place
  // would lose the backup's meaning.
  if (!backups_.empty()) return Result::held_back;
  if (write) {
    if (target_ == Target::other_file) {
      if (!platform::write_file_atomic(path_, next)) return Result::cannot_write;
    } else {
      switch (platform::write_locked_image(path_, next)) {
        case platform::WriteBack::written:
          break;
        case platform::WriteBack::failed:
          return Result::cannot_write;
        case platform::WriteBack::name_changed:
          return Result::name_changed;
      }
    }
  }
  // Reached by a dry run too, so the next call is judged against this image; every earlier return
  // leaves the old baseline in place.
  on_disk_ = std::move(checked);
  return Result::written;
}

std::vector<std::string> refusal_lines(const std::string& path,
                                       const std::vector<inspect::Fault>& faults) {
  std::vector<std::string> lines;
  lines.push_back(path + " is not written: the change would damage the image:");
  for (const inspect::Fault& f : faults) lines.push_back("  " + f.line());
  lines.push_back("The image is left as it was.");
  return lines;
}

// For held_back the writer must have at least one backup, since front() is read; write_back gives
// that result only then.
std::string unwritten_reason(const ImageWriteBack& writer, ImageWriteBack::Result result) {
  const std::string& path = writer.path();
  switch (result) {
    case ImageWriteBack::Result::name_changed:
      return path +
             " is not written: the name no longer leads to the image this run read and locked "
             "(it was replaced, removed or made a link meanwhile); both files are left as they "
             "are";
    case ImageWriteBack::Result::held_back:
      return path + " is not written: " + writer.backups().front() +
             " holds an image as it was before a write that was cut short; restore it or remove "
             "it first";
    case ImageWriteBack::Result::written:
    case ImageWriteBack::Result::refused:
    case ImageWriteBack::Result::cannot_write:
      break;
  }
  return "cannot write " + path;
}

// An empty list of backups gives no lines.
std::vector<std::string> interrupted_write_lines(const std::string& image,
                                                 const std::vector<std::string>& backups) {
  std::vector<std::string> lines;
  for (const std::string& backup : backups) {
    lines.push_back("warning: " + backup + " is the backup of a write of " + image +
                    " that was cut short: it holds the image as it was before that write, and " +
                    image + " may be torn. Nothing is written until the backup is restored " +
                    "(copied over " + image + ", then removed) or removed.");
  }
  return lines;
}

}  // namespace tolvan::cli
