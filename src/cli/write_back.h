#pragma once
// The write-back of an image, the one place where both interfaces put an image back on disk:
// first the check guard (a fault the image on disk does not have stops the write; the image
// stays as it is), then a look for the backup of an in-place write that was cut short (while
// one is there, nothing is written), then the atomic write.

#include <string>
#include <vector>

#include "common/bytes.h"
#include "inspect/check.h"

namespace tolvan::cli {

class ImageWriteBack {
 public:
  enum class Result {
    written,
    refused,       // the guard found new faults (refused_for)
    cannot_write,  // the write failed; the file is as it was
    name_changed,  // the image's name no longer leads to the file this run read and locked
    held_back,     // a backup of a write that was cut short is there (backups)
  };
  // What the path is: the image this run read and locked (the write goes to that file only),
  // or another file the user named (an output).
  enum class Target { locked_image, other_file };

  // `on_disk`: the image as the file holds it now; its faults never block a write. `source`:
  // the image that was read, when it is not `path` (an output's image). The backups beside
  // both are looked for here, once.
  ImageWriteBack(std::string path, ByteView on_disk, Target target, std::string source = {});
  // The same with the image on disk checked already (its facts gathered once per command).
  ImageWriteBack(std::string path, inspect::CheckedImage on_disk, Target target,
                 std::string source = {});

  // Guards `next` and writes it to the path (with `write` false, as a dry run does, only the
  // guard and the backup look run). A written (or, in a dry run, accepted) image becomes the
  // one on disk.
  Result write_back(ByteView next, bool write = true);

  // The faults of the image on disk when the write-back was made: an edit that goes ahead
  // on an image that has faults says so.
  const std::vector<inspect::Fault>& faults_before() const { return before_; }
  // The faults that refused the last write.
  const std::vector<inspect::Fault>& refused_for() const { return refused_; }
  // The backups of writes cut short beside the image or the output (they hold every write).
  const std::vector<std::string>& backups() const { return backups_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  Target target_;
  std::string source_;
  inspect::CheckedImage on_disk_;
  std::vector<inspect::Fault> before_;
  std::vector<inspect::Fault> refused_;
  std::vector<std::string> backups_;
};

// The lines that explain a refused write: what is wrong, and that the image was kept.
std::vector<std::string> refusal_lines(const std::string& path,
                                       const std::vector<inspect::Fault>& faults);

// Why a write that did not happen (cannot_write, name_changed, held_back) did not, in one
// line for standard error, without the "tolvan: " prefix.
std::string unwritten_reason(const ImageWriteBack& writer, ImageWriteBack::Result result);

// What a run says when it finds the backups of interrupted writes of `image` (one line each,
// without the prefix): which file holds the old image, and that nothing is written until it
// is restored or removed.
std::vector<std::string> interrupted_write_lines(const std::string& image,
                                                 const std::vector<std::string>& backups);

}  // namespace tolvan::cli
