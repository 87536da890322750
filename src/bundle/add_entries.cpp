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

namespace tolvan::bundle {
namespace {

// The command's load segment and load-address text, as the DOS command loop sets them;
// false (with a message) for an option that adds no member of the chain.
bool select_load_address(const AddSpec& add, components::Command& command, std::string& text,
                         platform::Console& messages) {
  command.code = components::add_code(image::option_code_of(add.option));
  const image::ComponentType* row = image::component_type(command.code);
  if (row == nullptr || row->load_source == image::LoadSource::none) {
    messages.print_error("tolvan: new entry %s: %s is not an option that adds a member\n",
                         platform::excerpt(add.file).c_str(), platform::quoted(add.option).c_str());
    return false;
  }
  const bool other = command.code == kCodeOther;
  const auto target = other && add.address.empty()
                          ? std::nullopt
                          : components::load_target(command.code, add.address, add.group);
  if (!target && other) {
    messages.print_error("tolvan: new entry %s: \"/other\" needs an address such as 8000:0\n",
                         platform::excerpt(add.file).c_str());
    return false;
  }
  if (!target) {
    messages.print_error("tolvan: new entry %s: group %d is outside 0 to 27\n",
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
  const auto layout_read = image::read_image_layout(image);
  const auto& layout = std::get<image::ImageLayout>(layout_read);
  components::RunContext ctx(messages, platform::Input::standard(), image_name, image, layout);
  ctx.codec = std::move(codec);

  for (const ManifestEntry& e : manifest.entries) {
    if (!e.add) continue;
    const AddSpec& add = *e.add;
    // The component file is read while the folder's name still holds (it may be relative),
    // then the add runs in a private folder of its own.
    auto bytes = read(add.file);
    if (!bytes) {
      messages.print_error("tolvan: new entry %s: cannot read it from %s\n",
                           platform::excerpt(add.file).c_str(), folder.c_str());
      outcome = {false, true, outcome.added};
      break;
    }
    const bool ran = platform::run_in_private_folder("tolvan-repack-", [&] {
      components::Command command;
      command.option = add.option;
      command.operand = add.file;
      if (!select_load_address(add, command, ctx.load_address_text, messages)) {
        outcome.ok = false;
        return;
      }
      // The component file goes into the private folder under its own name, which is the
      // stored name an add gives it.
      if (!platform::write_file(add.file, *bytes)) {
        messages.print_error("tolvan: new entry %s: cannot write it into the private folder\n",
                             platform::excerpt(add.file).c_str());
        outcome.ok = false;
        outcome.file_error = true;
        return;
      }
      ctx.member_file_name = "bios.rom";
      const components::Outcome result = components::prepare_component(ctx, command);
      messages.flush();
      if (result != components::Outcome::next) {
        messages.print_error("\ntolvan: new entry %s (%s) could not be added\n",
                             platform::excerpt(add.file).c_str(),
                             platform::excerpt(add.option).c_str());
        messages.error(largest_members_report(image, 5));
        outcome.ok = false;
        return;
      }
      ++outcome.added;
    });
    if (!ran) {
      messages.print_error("tolvan: cannot make a private folder for the add commands\n");
      outcome.ok = false;
      outcome.file_error = true;
    }
    if (!outcome.ok) break;
  }
  codec = std::move(ctx.codec);
  return outcome;
}

}  // namespace tolvan::bundle
