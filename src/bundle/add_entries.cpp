#include "bundle/add_entries.h"

#include "bundle/repack.h"
#include "components/prepare_component.h"
#include "formats/address_operand.h"
#include "image/component_types.h"
#include "image/image_layout.h"
#include "image/option_codes.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/input.h"

namespace tolvan::bundle {
namespace {

// The command's load segment and load-address text, as the DOS command loop sets them;
// false (with a message) for an option that adds no member of the chain.
bool select_load_address(const AddSpec& add, components::Command& command, std::string& text,
                         platform::Console& messages) {
  command.code = image::option_code_of(add.option);
  if (command.code == 2 || command.code == 3) command.code = kCodePci;  // "/ncr", "/aha"
  const image::ComponentType* row = image::component_type(command.code);
  if (row == nullptr || row->load_source == image::LoadSource::none) {
    messages.print_error("tolvan: new entry %s: \"%s\" is not an option that adds a member\n",
                         add.file.c_str(), add.option.c_str());
    return false;
  }
  if (command.code == kCodeOther) {
    const auto segment = formats::parse_other_address(add.address);
    if (add.address.empty() || !segment) {
      messages.print_error("tolvan: new entry %s: \"/other\" needs an address such as 8000:0\n",
                           add.file.c_str());
      return false;
    }
    text = add.address;
    command.segment = *segment;
    return true;
  }
  if (command.code == kCodeGroup) {
    const auto group_text = image::group_load_text(add.group);
    if (!group_text) {
      messages.print_error("tolvan: new entry %s: group %d is outside 0 to 27\n", add.file.c_str(),
                           add.group);
      return false;
    }
    text = std::string(*group_text);
    command.segment = static_cast<std::uint16_t>(image::kGroupBaseSegment + add.group);
    command.group_number = static_cast<std::int16_t>(add.group);
    return true;
  }
  if (command.code == kCodeIsa && !add.address.empty()) command.next_argument = add.address;
  text = std::string(row->load_text);
  command.segment = row->load_segment;
  return true;
}

}  // namespace

AddOutcome add_entries(const std::string& image_name, const std::string& folder,
                       const Manifest& manifest, lzh::Bytes& image, components::Codec& codec,
                       platform::Console& messages) {
  AddOutcome outcome;
  // The component files are read before the private folder becomes the current directory.
  std::vector<std::pair<const AddSpec*, lzh::Bytes>> files;
  for (const ManifestEntry& e : manifest.entries) {
    if (!e.add) continue;
    auto bytes = platform::read_file(folder + "/" + e.add->file);
    if (!bytes) {
      messages.print_error("tolvan: new entry %s: cannot read it from %s\n", e.add->file.c_str(),
                           folder.c_str());
      return {false, true, 0};
    }
    files.emplace_back(&*e.add, std::move(*bytes));
  }

  if (files.empty()) return outcome;
  const auto layout_read = image::read_image_layout(image);
  const auto& layout = std::get<image::ImageLayout>(layout_read);
  components::RunContext ctx{messages,   platform::Input::standard(),
                             image_name, image_name,
                             image,      layout,
                             {},         "bios.rom",
                             "7000:0",   {}};
  ctx.codec = std::move(codec);

  const bool ran = platform::run_in_private_folder("tolvan-repack-", [&] {
    for (const auto& [spec, bytes] : files) {
      const AddSpec& add = *spec;
      components::Command command;
      command.option = add.option;
      command.operand = add.file;
      if (!select_load_address(add, command, ctx.load_address_text, messages)) {
        outcome.ok = false;
        return;
      }
      // The component file goes into the private folder under its own name, which is the
      // stored name an add gives it.
      if (!platform::write_file(add.file, bytes)) {
        messages.print_error("tolvan: new entry %s: cannot write it into the private folder\n",
                             add.file.c_str());
        outcome.ok = false;
        outcome.file_error = true;
        return;
      }
      ctx.member_file_name = "bios.rom";
      const components::Outcome result = components::prepare_component(ctx, command);
      messages.flush();
      if (result != components::Outcome::next) {
        messages.print_error("\ntolvan: new entry %s (%s) could not be added\n", add.file.c_str(),
                             add.option.c_str());
        messages.error(largest_members_report(image, 5));
        outcome.ok = false;
        return;
      }
      platform::remove_file(add.file);
      ++outcome.added;
    }
  });
  codec = std::move(ctx.codec);
  if (!ran) {
    messages.print_error("tolvan: cannot make a private folder for the add commands\n");
    outcome.ok = false;
    outcome.file_error = true;
  }
  return outcome;
}

}  // namespace tolvan::bundle
