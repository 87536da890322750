#pragma once
// The write-back of an image, the one place where both interfaces put an image back on disk:
// first the check guard (a fault the image on disk does not have stops the write; the image
// stays as it is), then the atomic write.

#include <string>
#include <vector>

#include "common/bytes.h"
#include "inspect/check.h"

namespace tolvan::cli {

class ImageWriteBack {
 public:
  enum class Result { written, refused, cannot_write };

  // `on_disk`: the image as the file holds it now; its faults never block a write.
  ImageWriteBack(std::string path, ByteView on_disk);
  // The same with the image on disk checked already (its facts gathered once per command).
  ImageWriteBack(std::string path, inspect::CheckedImage on_disk);

  // Guards `next` and writes it to the path (with `write` false, as a dry run does, only the
  // guard runs). A written (or, in a dry run, accepted) image becomes the one on disk.
  Result write_back(ByteView next, bool write = true);

  // The faults of the image on disk when the write-back was made: an edit that goes ahead
  // on an image that has faults says so.
  const std::vector<inspect::Fault>& faults_before() const { return before_; }
  // The faults that refused the last write.
  const std::vector<inspect::Fault>& refused_for() const { return refused_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  inspect::CheckedImage on_disk_;
  std::vector<inspect::Fault> before_;
  std::vector<inspect::Fault> refused_;
};

// The lines that explain a refused write: what is wrong, and that the image was kept.
std::vector<std::string> refusal_lines(const std::string& path,
                                       const std::vector<inspect::Fault>& faults);

}  // namespace tolvan::cli
