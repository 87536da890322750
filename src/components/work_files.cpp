/*
 * Runs the codec for the component operations and keeps the work files on disk in step with the
 * bytes returned. Decoding writes the expanded data first and reports codec errors afterwards.
 * Encoding checks the name, makes a temporary file, obtains the input, encodes it and renames the
 * finished file into place. Both use the run context's codec, console and work folder.
 */
#include "components/work_files.h"

#include "common/fatal.h"
#include "components/component_input.h"
#include "components/failure_note.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "platform/temporary_files.h"

namespace tolvan::components {
namespace {

// Progress dots and the code-length diagnostics go to standard error.
class ConsoleEvents : public lzh::EncodeEvents {
 public:
  explicit ConsoleEvents(platform::Console& console) : console_(console) {}
  void progress_dot() override { console_.error("."); }
  void code_too_deep() override { console_.error("17"); }

 private:
  platform::Console& console_;
};

}  // namespace

lzh::DecodeResult decode_member(RunContext& ctx, ByteView member_file) {
  lzh::DecodeResult result = ctx.codec.decoder().decode_member(member_file);
  // Written before the result's errors are looked at, so that data decoded ahead of a fatal error
  // is still left in the file.
  if (!ctx.no_work_files && !platform::write_file(ctx.work_file(kOriginalFile), result.data)) {
    note_failure(ctx.console, std::string("cannot write ") + kOriginalFile,
                 platform::last_system_error(),
                 "free space in the work folder or make it writable, then run the command again");
    fatal("Unable to write");
  }
  if (result.unknown_method) ctx.console.print_error("Unknown method: %u\n", result.method_code);
  if (result.fatal_message) fatal(*result.fatal_message);
  return result;
}

EncodedMember encode_member(RunContext& ctx, const std::string& input_path, unsigned flags,
                            const std::optional<std::string>& stored_name, const Bytes* contents) {
  EncodedMember encoded;
  const std::string name = stored_name.value_or(input_path);
  // Checked before the temporary file exists, so this return has nothing to clean up; the status
  // is still the default, refused. Without a stored name the whole input path counts towards the
  // limit.
  if (name.size() > lzh::kMaxStoredName) {
    ctx.console.print_highlighted("Stored name %s is too long (at most %zu characters)",
                                  name.c_str(), lzh::kMaxStoredName);
    return encoded;
  }
  const std::string member_file = ctx.work_file(kMemberFile);
  const std::string temp = platform::create_temporary_file(member_file);
  if (temp.empty()) {
    note_failure(ctx.console, "cannot create a temporary file beside " + member_file,
                 platform::last_system_error(),
                 "the member file is made there: run where this user may create files");
    fatal("Can't open temporary file");
  }

  // The temporary file is made first, as the encoder always made it; an input that cannot
  // be read gives it up again.
  const auto give_up = [&](EncodeStatus status) {
    platform::remove_file(temp);
    platform::release_temporary_file(temp);
    encoded.status = status;
    return encoded;
  };
  // Declared outside the branch because `contents` may point at its bytes, which must live until
  // the encoder has run.
  ComponentFile read;
  if (contents == nullptr) {
    read = read_component_file(ctx, input_path);
    if (read.status == ComponentFile::Status::missing) {
      ctx.console.print_error("Can't open %s\n", input_path.c_str());
      return give_up(EncodeStatus::input_missing);
    }
    if (read.status == ComponentFile::Status::refused) return give_up(EncodeStatus::refused);
    contents = &read.bytes;
  }
  const bool show = lzh::shows_progress(flags);
  if (show) ctx.console.print("Adding %s ", name.c_str());

  lzh::EncodeRequest request;
  request.flags = flags;
  request.stored_name = name;
  request.load_address_text = ctx.load_address_text;
  ConsoleEvents events(ctx.console);
  lzh::EncodeResult result = ctx.codec.encoder().encode_member(*contents, request, events);
  // The ratio is in tenths of a percent: 437 prints as "43.7%".
  if (show) ctx.console.print(" %u.%u%%\n", result.ratio / 10, result.ratio % 10);

  // All bytes go to the temporary file first, and the rename is tried only when that write
  // succeeded, so a failed write leaves an earlier member file as it was.
  if (!platform::write_file(temp, result.member_file) ||
      !platform::rename_file(temp, member_file)) {
    note_failure(ctx.console, "cannot write " + member_file, platform::last_system_error(),
                 "nothing was added; free space in its folder or make it writable, then run "
                 "the command again");
    fatal("Can't write");
  }
  platform::release_temporary_file(temp);
  encoded.status = EncodeStatus::encoded;
  // The size has to be read before the next statement moves the bytes out of the result.
  ctx.member_file_size = result.member_file.size();
  encoded.member_file = std::move(result.member_file);
  return encoded;
}

}  // namespace tolvan::components
