/*
 * Turns the results of file reads, file writes and bitmap conversion into a status the caller can
 * branch on, printing the message for a refusal or a failed write on the way. The platform's read
 * statuses are folded into three, with the bytes moved out only on success. The conversion sends
 * its logo through the same work-file writer and then returns those bytes in memory.
 */
#include "components/component_input.h"

#include "components/failure_note.h"
#include "components/work_files.h"
#include "platform/files.h"

namespace tolvan::components {

ComponentFile read_component_file(RunContext& ctx, const std::string& path, Links links) {
  platform::FileContents file =
      links == Links::follow ? platform::read_regular_file(path, platform::kMaxComponentSize)
                             : platform::read_unlinked_file(path, platform::kMaxComponentSize);
  ComponentFile out;
  switch (file.status) {
    case platform::ReadStatus::ok:
      out.status = ComponentFile::Status::ok;
      out.bytes = std::move(file.bytes);
      return out;
    case platform::ReadStatus::directory:
      ctx.console.print_highlighted("%s is a directory, not a component file", path.c_str());
      break;
    case platform::ReadStatus::not_regular:
      ctx.console.print_highlighted("%s is not a regular file", path.c_str());
      break;
    case platform::ReadStatus::link:
      ctx.console.print_highlighted("%s is a symbolic link, not read for a default file",
                                    path.c_str());
      break;
    case platform::ReadStatus::too_large:
      // The %llu conversions need arguments of exactly that type, hence the casts.
      ctx.console.print_highlighted(
          "%s has %llu bytes, more than the %llu a component file may have", path.c_str(),
          static_cast<unsigned long long>(file.size),
          static_cast<unsigned long long>(platform::kMaxComponentSize));
      break;
    // These return with the initial status, missing, and no bytes, so a locked file looks to the
    // caller like an absent one.
    case platform::ReadStatus::not_found:
    case platform::ReadStatus::locked:
    case platform::ReadStatus::failed:
      return out;
  }
  // Reached only by the cases that broke out of the switch after printing their message.
  out.status = ComponentFile::Status::refused;
  return out;
}

bool write_work_file(RunContext& ctx, const std::string& name, ByteView bytes) {
  if (platform::write_file(ctx.work_file(name), bytes)) return true;
  // Fetched before anything is printed, since console output may replace the system's last error.
  const platform::SystemError reason = platform::last_system_error();
  ctx.console.print_highlighted("Can't write %s", name.c_str());
  note_failure(ctx.console, "cannot write the work file " + name, reason, kWorkFileAdvice);
  return false;
}

ConvertedBitmap convert_bitmap(RunContext& ctx, ByteView bmp, formats::LogoMode mode,
                               std::uint8_t flags) {
  formats::LogoConversion logo = formats::convert_bmp_to_logo(bmp, mode, flags);
  if (!logo.error.empty()) {
    ctx.console.highlighted(logo.error);
    return {Outcome::end_failed, {}};
  }
  // A zero result without an error text means the colour depth was refused, so the error must be
  // tested first.
  if (logo.result == 0) {
    ctx.console.write(" !! BMP colors not support (Only support 16 & 256 colors) !!\n");
    return {Outcome::end_failed, {}};
  }
  // The write comes before the move below, which empties logo.logo.
  if (!write_work_file(ctx, kBitmapFile, logo.logo)) return {Outcome::end_failed, {}};
  return {std::nullopt, std::move(logo.logo)};
}

}  // namespace tolvan::components
