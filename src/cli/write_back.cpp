#include "cli/write_back.h"

#include "platform/files.h"

namespace tolvan::cli {

ImageWriteBack::ImageWriteBack(std::string path, ByteView on_disk)
    : ImageWriteBack(std::move(path), inspect::checked(on_disk)) {}

ImageWriteBack::ImageWriteBack(std::string path, inspect::CheckedImage on_disk)
    : path_(std::move(path)), on_disk_(std::move(on_disk)), before_(on_disk_.faults) {}

ImageWriteBack::Result ImageWriteBack::write_back(ByteView next, bool write) {
  inspect::CheckedImage checked = inspect::checked(next);
  refused_ = inspect::new_faults(on_disk_, checked, next);
  if (!refused_.empty()) return Result::refused;
  if (write && !platform::write_file_atomic(path_, next)) return Result::cannot_write;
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

}  // namespace tolvan::cli
