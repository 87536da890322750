// --make-logo PICTURE OUT.bmp and --set-logo IMAGE PICTURE: a logo from any picture. The
// picture is decoded, fitted, quantised with the palette entries the BIOS keeps held, and
// dithered into the BMP that "/logo" (or "/epa") takes; --set-logo then adds that BMP
// exactly as "IMAGE /logo NAME.bmp" would, in a private folder.
#include <charconv>
#include <string>

#include "cli/modern_commands.h"
#include "cli/write_back.h"
#include "common/fatal.h"
#include "components/load_target.h"
#include "components/prepare_component.h"
#include "formats/logo_from_picture.h"
#include "formats/logo_preview.h"
#include "formats/picture_decode.h"
#include "image/image_checksums.h"
#include "image/image_layout.h"
#include "image/option_codes.h"
#include "inspect/change_report.h"
#include "inspect/check.h"
#include "inspect/image_report.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/input.h"
#include "platform/system_error.h"
#include "report/logo_picture.h"

namespace tolvan::cli {
namespace {

constexpr std::uint16_t kLogoSegment = 0x4000;
constexpr std::uint16_t kEpaSegment = 0x4002;

constexpr FlagSpec kMakeFlags[] = {{"--epa", false}, {"--colours", true}, {"--size", true},
                                   {"--fit", true},  {"--dither", true},  {"--preview", true}};
constexpr FlagSpec kSetFlags[] = {{"--epa", false},    {"--colours", true}, {"--size", true},
                                  {"--fit", true},     {"--dither", true},  {"--preview", true},
                                  {"--dry-run", false}};

// "640x480" (each side 1 to 65535).
bool parse_size(const std::string& text, std::uint32_t& w, std::uint32_t& h) {
  const auto x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  auto number = [](std::string_view s, std::uint32_t& v) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size() && v >= 1 &&
           v <= 0xFFFF;
  };
  return number(std::string_view(text).substr(0, x), w) &&
         number(std::string_view(text).substr(x + 1), h);
}

std::uint32_t round_up8(std::uint32_t v) {
  return (v + 7) / 8 * 8;
}

// What the current logo (or EPA logo) of the image is: its size and colour count.
struct LogoDefaults {
  std::uint32_t width = 0, height = 0;
  unsigned colours = 0;  // 0: no logo member whose picture reads
  std::uint64_t span = 0;
};

LogoDefaults current_logo(ByteView image, const inspect::ImageReport& report,
                          std::uint16_t segment) {
  LogoDefaults d;
  for (const inspect::MemberFacts& m : report.members) {
    if (m.load_segment != segment) continue;
    d.span = m.span;
    const ByteView member = image.subspan(
        m.offset,
        static_cast<std::size_t>(std::min<std::uint64_t>(m.span, image.size() - m.offset)));
    const report::LogoPicture p = report::logo_picture(member);
    if (p.error.empty() && (p.bits_per_pixel == 4 || p.bits_per_pixel == 8)) {
      d.width = p.width;
      d.height = p.height;
      d.colours = p.bits_per_pixel == 4 ? 16 : 256;
    }
  }
  return d;
}

// The options of the command line over the defaults; false after a usage message.
bool read_options(ModernRun& run, const LogoDefaults& current, const formats::Picture& picture,
                  formats::LogoOptions& o) {
  o.mode = run.has_flag("--epa") ? formats::LogoMode::epa : formats::LogoMode::logo;
  o.colours = current.colours != 0 ? current.colours : 16;
  if (const auto c = run.flag_value("--colours")) {
    if (*c == "16") {
      o.colours = 16;
    } else if (*c == "256") {
      o.colours = 256;
    } else {
      run.message("--colours takes 16 or 256, not %s", c->c_str());
      return false;
    }
  }
  if (const auto s = run.flag_value("--size")) {
    if (!parse_size(*s, o.width, o.height)) {
      run.message("--size takes WIDTHxHEIGHT in pixels (640x480), not %s", s->c_str());
      return false;
    }
  } else if (current.colours != 0) {
    o.width = current.width, o.height = current.height;
  } else {
    o.width = picture.width, o.height = picture.height;
  }
  // A size the user did not give is brought to what the colour count needs.
  if (!run.flag_value("--size") && o.colours == 256) o.width = round_up8(o.width);
  if (const auto f = run.flag_value("--fit")) {
    const auto fit = formats::parse_fit_mode(*f);
    if (!fit) {
      run.message("--fit takes scale, pad or crop, not %s", f->c_str());
      return false;
    }
    o.fit = *fit;
  }
  if (const auto d = run.flag_value("--dither")) {
    const auto dither = formats::parse_dither_mode(*d);
    if (!dither) {
      run.message("--dither takes fs or none, not %s", d->c_str());
      return false;
    }
    o.dither = *dither;
  }
  return true;
}

// The picture file, decoded; nothing after a message (exit code in `status`).
std::optional<formats::Picture> read_picture(ModernRun& run, const std::string& name, int& status) {
  const platform::FileContents file =
      platform::read_regular_file(name, formats::kMaxPictureFileBytes);
  const platform::SystemError reason = platform::last_system_error();
  if (file.status == platform::ReadStatus::too_large) {
    run.message("%s: %llu bytes, more than the 16 MB a picture may have (%s pictures are taken)",
                name.c_str(), static_cast<unsigned long long>(file.size), formats::kPictureKinds);
    status = kExitFailed;
    return std::nullopt;
  }
  if (file.status != platform::ReadStatus::ok) {
    run.message("cannot read %s: %s", name.c_str(),
                file.status == platform::ReadStatus::not_found ? read_failure(file, reason).c_str()
                                                               : "not a regular file");
    status = kExitFile;
    return std::nullopt;
  }
  Result<formats::Picture> picture = formats::decode_picture(file.bytes);
  if (!picture) {
    run.message("%s: %s (%s pictures up to 16 MB and 4096 x 4096 pixels are taken)", name.c_str(),
                picture.message().c_str(), formats::kPictureKinds);
    status = kExitFailed;
    return std::nullopt;
  }
  return std::move(*picture);
}

// Makes the logo; writes the preview when asked. Nothing after a message.
std::optional<formats::MadeLogo> make_logo(ModernRun& run, const formats::Picture& picture,
                                           const formats::LogoOptions& o, const std::string& name,
                                           int& status) {
  Result<formats::MadeLogo> made = formats::make_logo_bmp(picture, o);
  if (!made) {
    run.message("%s: %s", name.c_str(), made.message().c_str());
    status = kExitFailed;
    return std::nullopt;
  }
  if (const auto preview = run.flag_value("--preview")) {
    const Result<Bytes> png = formats::logo_preview_png(made->logo);
    if (!png) {
      run.message("cannot write %s: %s", preview->c_str(), png.message().c_str());
      status = kExitFile;
      return std::nullopt;
    }
    if (!platform::write_file(*preview, *png)) {
      const platform::SystemError reason = platform::last_system_error();
      run.message("cannot write %s: %s", preview->c_str(), reason.text.c_str());
      status = kExitFile;
      return std::nullopt;
    }
  }
  return std::move(*made);
}

std::string describe(const formats::LogoOptions& o) {
  return std::to_string(o.width) + " x " + std::to_string(o.height) + ", " +
         std::to_string(o.colours) + " colours";
}

// The name the BMP is added under (the member's stored name): the picture's file name with
// ".bmp" for its extension.
std::string bmp_name(const std::string& picture_path) {
  std::string base = picture_path.substr(picture_path.find_last_of("/\\") + 1);
  if (base.empty() || base == "." || base == "..") base = "logo";
  const auto dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base + ".bmp";
}

}  // namespace

int modern_make_logo(ModernRun& run) {
  int status = kExitOk;
  const std::string& name = run.operands[0];
  const auto picture = read_picture(run, name, status);
  if (!picture) return status;
  formats::LogoOptions o;
  if (!read_options(run, {}, *picture, o)) return kExitUsage;
  const auto made = make_logo(run, *picture, o, name, status);
  if (!made) return status;
  if (!platform::write_file(run.operands[1], made->bmp)) {
    const platform::SystemError reason = platform::last_system_error();
    run.message("cannot write %s: %s", run.operands[1].c_str(), reason.text.c_str());
    return kExitFile;
  }
  run.message("%s: %s", run.operands[1].c_str(), describe(o).c_str());
  return kExitOk;
}

int modern_set_logo(ModernRun& run) {
  const auto layout_read = image::read_image_layout(run.image);
  if (!layout_read) {
    run.message("%s: the image's layout cannot be read; nothing changed", run.image_path.c_str());
    return kExitFailed;
  }
  const image::ImageLayout& layout = *layout_read;
  const bool epa = run.has_flag("--epa");
  const inspect::ImageReport& report = run.facts();
  const LogoDefaults current = current_logo(run.image, report, epa ? kEpaSegment : kLogoSegment);

  int status = kExitOk;
  const std::string& name = run.operands[1];
  const auto picture = read_picture(run, name, status);
  if (!picture) return status;
  formats::LogoOptions o;
  o.flags = layout.logo_flags;
  if (!read_options(run, current, *picture, o)) return kExitUsage;
  const auto made = make_logo(run, *picture, o, name, status);
  if (!made) return status;

  // The add of "IMAGE /logo NAME.bmp" (or "/epa"), on a copy of the image, its work files in
  // a private folder, its messages on standard error.
  const std::uint8_t code = epa ? kCodeEpa : kCodeLogo;
  const auto target = components::load_target(code, "", 0);
  const std::string added_name = bmp_name(name);
  Bytes next = run.image;
  platform::Console messages(stderr, stderr, false);
  components::RunContext ctx(messages, platform::Input::standard(), run.image_path, next, layout);
  ctx.load_address_text = target->text;
  // The BMP goes to the add in memory; the add's work files into a private folder.
  const auto folder = platform::create_private_folder("tolvan-logo-");
  if (!folder) {
    const platform::SystemError reason = platform::last_system_error();
    run.message("cannot make a private folder for the add: %s; %s is left as it was",
                reason.text.c_str(), run.image_path.c_str());
    return kExitFile;
  }
  const struct Removal {
    const std::string& folder;
    ~Removal() { platform::remove_folder(folder); }
  } removal{*folder};
  ctx.work_folder = *folder;
  components::Outcome outcome = components::Outcome::end_failed;
  try {
    components::Command command;
    command.code = code;
    command.segment = target->segment;
    command.option = epa ? "/epa" : "/logo";
    command.operand = added_name;
    command.contents = &made->bmp;
    outcome = components::prepare_component(ctx, command);
  } catch (const FatalError& error) {
    run.message("%s; %s is left as it was", error.what(), run.image_path.c_str());
    return kExitFailed;
  }
  messages.flush();
  if (messages.cursor() != 0) std::fputc('\n', stderr);
  if (outcome != components::Outcome::next) {
    // Room for the new member: from the chain's end, once the old logo is gone, to the area
    // end and the 63 bytes the fit test lets a member pass it.
    const std::uint64_t end =
        report.chain_end_offset >= current.span ? report.chain_end_offset - current.span : 0;
    const std::uint64_t limit = std::uint64_t{layout.area_end} + image::kAreaEndSlack - 1;
    const std::uint64_t room = limit > end ? limit - end : 0;
    const std::uint64_t member_length = ctx.member_file_size;
    if (member_length > room) {
      run.message("the logo (%s) needs %llu bytes and %llu are free; %s is left as it was",
                  describe(o).c_str(), static_cast<unsigned long long>(member_length),
                  static_cast<unsigned long long>(room), run.image_path.c_str());
    } else {
      run.message("the logo could not be added; %s is left as it was", run.image_path.c_str());
    }
    return kExitFailed;
  }
  image::finish_image(next, layout);
  run.message("%s: %s logo %s (%s)", run.image_path.c_str(), epa ? "EPA" : "OEM",
              added_name.c_str(), describe(o).c_str());
  if (!run.has_flag("--dry-run")) {
    run.new_image = std::move(next);
    return kExitOk;
  }
  // The image is inspected once, for the guard and for the report.
  ImageWriteBack guard(run.image_path, inspect::checked(run.facts(), run.image),
                       ImageWriteBack::Target::locked_image);
  const ImageWriteBack::Result checked = guard.write_back(next, false);
  if (checked == ImageWriteBack::Result::refused) {
    for (const std::string& line : refusal_lines(run.image_path, guard.refused_for())) {
      run.message("%s", line.c_str());
    }
    return kExitFailed;
  }
  // As the real run: held back by the backup of a write that was cut short.
  if (checked == ImageWriteBack::Result::held_back) {
    run.message("%s", unwritten_reason(guard, checked).c_str());
    return kExitFile;
  }
  std::fputs(inspect::change_report(run.image, run.facts(), next, {}).c_str(), run.out);
  return kExitOk;
}

const ModernCommand kMakeLogoCommand{
    .name = "--make-logo",
    .usage =
        "--make-logo PICTURE OUT.bmp [--epa] [--colours 16|256] [--size WxH] "
        "[--fit scale|pad|crop] [--dither fs|none] [--preview OUT.png]",
    .help = "make the BMP that /logo takes from a PNG, JPEG, GIF or BMP picture",
    .operands = 2,
    .flags = kMakeFlags,
    .run = modern_make_logo,
};

const ModernCommand kSetLogoCommand{
    .name = "--set-logo",
    .usage =
        "--set-logo IMAGE PICTURE [--epa] [--colours 16|256] [--size WxH] "
        "[--fit scale|pad|crop] [--dither fs|none] [--preview OUT.png] [--dry-run]",
    .help = "make a logo from a PNG, JPEG, GIF or BMP picture and add it as /logo adds a BMP",
    .operands = 2,
    .reads_image = true,
    .modifies_image = true,
    .flags = kSetFlags,
    .run = modern_set_logo,
};

}  // namespace tolvan::cli
