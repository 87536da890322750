#include "bundle/add_entries.h"

#include "bundle/repack.h"
#include "components/load_target.h"
#include "components/prepare_component.h"
#include "image/component_types.h"
#include "image/image_layout.h"
#include "image/option_codes.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/format.h"
#include "platform/input.h"
#include "platform/system_error.h"

namespace tolvan::bundle {
namespace {

// The command's load segment and load-address text, as the DOS command loop sets them;
// false (with a message) for an option that adds no member of the chain.
bool select_load_address(const AddSpec& add, components::Command& command, std::string& text,
                         platform::Console& messages) {
  command.code = components::add_code(image::option_code_of(add.option));
  const image::ComponentType* row = image::component_type(command.code);
  if (row == nullptr || row->load_source == image::LoadSource::none) {
    messages.message("new entry %s: %s is not an option that adds a member",
                     platform::excerpt(add.file).c_str(), platform::quoted(add.option).c_str());
    return false;
  }
  const bool other = command.code == kCodeOther;
  const auto target = other && add.address.empty()
                          ? std::nullopt
                          : components::load_target(command.code, add.address, add.group);
  if (!target && other) {
    messages.message("new entry %s: \"/other\" needs an address such as 8000:0",
                     platform::excerpt(add.file).c_str());
    return false;
  }
  if (!target) {
    messages.message("new entry %s: group %d is outside 0 to 27",
                     platform::excerpt(add.file).c_str(), add.group);
    return false;
  }
  if (command.code == kCodeGroup) command.group_number = static_cast<std::int16_t>(add.group);
  if (command.code == kCodeIsa && !add.address.empty()) command.next_argument = add.address;
  text = target->text;
  command.segment = target->segment;
  return true;
}

}  // namespace

AddOutcome add_entries(const std::string& image_name, const std::string& folder,
                       const Manifest& manifest, const FolderReader& read, Bytes& image,
                       components::Codec& codec, platform::Console& messages) {
  AddOutcome outcome;
  bool any = false;
  for (const ManifestEntry& e : manifest.entries) any = any || e.add.has_value();
  if (!any) return outcome;

  // The adds' work files ("bios.rom", "original.tmp", ...) go into a private folder, as a
  // dry run's do; the component files are read from the folder and passed on in memory.
  const auto work_folder = platform::create_private_folder("tolvan-repack-");
  if (!work_folder) {
    const platform::SystemError reason = platform::last_system_error();
    messages.message(
        "cannot make a private folder for the add commands: %s; set TMPDIR to a "
        "folder this user may write",
        reason.text.c_str());
    return {kExitFile, 0};
  }
  // Removed with what it holds however the adds end (a fatal codec error included).
  const struct Removal {
    const std::string& folder;
    ~Removal() { platform::remove_folder(folder); }
  } removal{*work_folder};
  const auto layout_read = image::read_image_layout(image);
  const image::ImageLayout& layout = layout_read.value();
  components::RunContext ctx(messages, platform::Input::standard(), image_name, image, layout);
  ctx.work_folder = *work_folder;
  ctx.codec = std::move(codec);

  for (const ManifestEntry& e : manifest.entries) {
    if (!e.add) continue;
    const AddSpec& add = *e.add;
    const auto bytes = read(add.file);
    if (!bytes) {
      messages.message("new entry %s: cannot read it from %s", platform::excerpt(add.file).c_str(),
                       folder.c_str());
      outcome.status = kExitFile;
      break;
    }
    components::Command command;
    command.option = add.option;
    // The component file's name is the stored name an add gives it.
    command.operand = add.file;
    if (!select_load_address(add, command, ctx.load_address_text, messages)) {
      outcome.status = kExitFailed;
      break;
    }
    ctx.captured_microcode = {};
    command.contents = &*bytes;  // read from the folder: no file of that name is looked at
    const components::Outcome result = components::prepare_component(ctx, command);
    messages.flush();
    if (result != components::Outcome::next) {
      messages.error("\n");  // ends the line of the add's own message
      messages.message("new entry %s (%s) could not be added", platform::excerpt(add.file).c_str(),
                       platform::excerpt(add.option).c_str());
      messages.error(largest_members_report(image, 5));
      outcome.status = kExitFailed;
      break;
    }
    ++outcome.added;
  }
  codec = std::move(ctx.codec);
  return outcome;
}

}  // namespace tolvan::bundle
