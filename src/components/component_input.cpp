#include "components/component_input.h"

#include "components/work_files.h"
#include "platform/files.h"

namespace tolvan::components {

bool write_work_file(RunContext& ctx, const std::string& name, lzh::ByteView bytes) {
  if (platform::write_file(ctx.work_file(name), bytes)) return true;
  ctx.console.print_highlighted("Can't write %s", name.c_str());
  return false;
}

std::optional<Outcome> convert_bitmap(RunContext& ctx, lzh::ByteView bmp, formats::LogoMode mode,
                                      std::uint8_t flags) {
  const formats::LogoConversion logo = formats::convert_bmp_to_logo(bmp, mode, flags);
  if (!logo.error.empty()) {
    ctx.console.highlighted(logo.error);
    return Outcome::end_failed;
  }
  if (logo.result == 0) {
    ctx.console.write(" !! BMP colors not support (Only support 16 & 256 colors) !!\n");
    return Outcome::end_failed;
  }
  if (!write_work_file(ctx, kBitmapFile, logo.logo)) return Outcome::end_failed;
  return std::nullopt;
}

EncodedMember encode_component(RunContext& ctx, const std::string& input_path, unsigned flags,
                               const std::optional<std::string>& stored_name) {
  EncodedMember result;
  std::string input = input_path;  // encode_member empties it when it cannot open it
  if (!encode_member(ctx, input, flags, stored_name)) {
    result.status = input.empty() ? EncodeStatus::input_missing : EncodeStatus::refused;
    return result;
  }
  auto member_file = platform::read_file(ctx.member_file_name);
  if (!member_file) {
    ctx.console.print_highlighted("Can't read %s", ctx.member_file_name.c_str());
    return result;
  }
  result.status = EncodeStatus::encoded;
  result.member_file = std::move(*member_file);
  return result;
}

}  // namespace tolvan::components
