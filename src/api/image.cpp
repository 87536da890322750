// The Image object: opening, the facts, the check, extract, release, unpack and repack, the
// finish, the bytes and save(). The add is in add_in_memory.cpp.
#include <mutex>

#include "api/image_state.h"
#include "bundle/manifest.h"
#include "bundle/repack.h"
#include "bundle/unpack.h"
#include "cli/write_back.h"
#include "common/fatal.h"
#include "components/run_context.h"
#include "image/chain.h"
#include "image/image_checksums.h"
#include "image/image_layout.h"
#include "inspect/check.h"
#include "inspect/image_report.h"
#include "inspect/member_choice.h"
#include "inspect/report_json.h"
#include "platform/files.h"

namespace tolvan::api {
namespace {

// Each line gets a newline, the last one too, so more text can be appended directly.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Copies the facts into the public type, so callers need none of the inspect headers and the
// result outlives the report.
Member member_of(const inspect::MemberFacts& m) {
  Member out;
  out.index = m.index;
  out.offset = m.offset;
  out.span = m.span;
  out.method = m.method;
  out.compressed_size = m.compressed_size;
  out.original_size = m.original_size;
  out.load_segment = m.load_segment;
  out.load_offset = m.load_offset;
  out.type = m.item_name;
  out.option = m.option;
  out.kind = inspect::member_choice_name(m);
  out.name = m.stored_name_text;
  out.crc_stored = m.crc_stored;
  out.crc_computed = m.crc_computed;
  out.crc_ok = m.crc_matches();
  out.decode = inspect::decode_status_name(m.decode);
  return out;
}

image::ImageLayout layout_or_fail(const Image::State& state) {
  auto layout = image::read_image_layout(state.bytes);
  // fail() throws, so the layout below is read only when there is one.
  if (!layout) fail(state, state.name + ": " + layout.message());
  return *layout;
}

// The member `text` names, or Error with choose_member's reason.
const inspect::MemberFacts& chosen(const Image::State& state, const inspect::ImageReport& report,
                                   std::string_view text) {
  // The reference returned points into report, not into the image: the caller must keep the report
  // alive while using it.
  const Result<const inspect::MemberFacts*> choice = inspect::choose_member(report, text);
  if (!choice) fail(state, state.name + ": " + choice.message());
  return **choice;
}

// The file system's temporary-file list is the one state that saves share.
std::mutex& save_lock() {
  // One lock for the whole process, so saves of different images to different paths also take
  // turns.
  static std::mutex lock;
  return lock;
}

}  // namespace

// Puts what the operation has said so far before the reason: with CAUTION: a.rom file is not BIOS
// ROM in the messages and a.rom not added as text, the Error has both lines. When the messages
// already contain the text, the Error is the text alone, so it is not said twice.
void fail(const Image::State& state, const std::string& text) {
  std::string what = text;
  if (!state.messages.empty() && state.messages.find(text) == std::string::npos) {
    what = state.messages;
    if (what.back() != '\n') what += '\n';
    what += text;
  }
  throw Error(what);
}

// The last step of add, release and repack: brings the checksums of the changed copy up to date,
// asks the write guard, and only then lets the copy become the image. When the guard refuses, the
// old bytes stay.
void commit(Image::State& state, Bytes next) {
  // Read from the image as it was before the change. The callers have already read this layout
  // with success, which is what makes value() below valid.
  const auto layout = image::read_image_layout(state.bytes);
  // Before the guard, so that it judges the bytes the image would really have.
  image::finish_image(next, layout.value());
  cli::ImageWriteBack guard(state.name, state.bytes, cli::ImageWriteBack::Target::other_file);
  if (guard.write_back(next, false) == cli::ImageWriteBack::Result::refused) {
    // Added to the messages first, so that both the callback and the Error carry the operation's
    // earlier lines along with the refusal.
    state.messages += joined(cli::refusal_lines(state.name, guard.refused_for()));
    state.said();
    throw Error(state.messages);
  }
  state.bytes = std::move(next);
}

Image::Image(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defined here because State is complete here; the header only
// declares it, and unique_ptr needs the full type to delete it. An Image that was moved from has
// no state and may only be assigned to or destroyed.
Image::Image(Image&&) noexcept = default;
Image& Image::operator=(Image&&) noexcept = default;
Image::~Image() = default;

Image Image::open(ByteSpan bytes, std::string name) {
  // The size is the one thing checked on opening. The layout is first read by the operations that
  // need it, and they report one that cannot be read.
  if (bytes.size() > platform::kMaxImageSize) {
    throw Error(name + ": " + std::to_string(bytes.size()) + " bytes, more than the " +
                std::to_string(platform::kMaxImageSize) + " bytes an image may have");
  }
  auto state = std::make_unique<State>();
  // Moved only now, since the Error above still needs the name.
  state->name = std::move(name);
  state->bytes.assign(bytes.begin(), bytes.end());
  return Image(std::move(state));
}

Image Image::open_file(const std::string& path) {
  platform::FileContents file = platform::read_regular_file(path, platform::kMaxImageSize);
  // Each status but ok throws, so past the switch the file's bytes are there.
  switch (file.status) {
    case platform::ReadStatus::ok:
      break;
    case platform::ReadStatus::directory:
      throw Error(path + ": is a directory, not an image file");
    case platform::ReadStatus::not_regular:
    case platform::ReadStatus::link:
      throw Error(path + ": not a regular file");
    case platform::ReadStatus::locked:
      throw Error(path + ": still in use by another run");
    case platform::ReadStatus::too_large:
      throw Error(path + ": " + std::to_string(file.size) + " bytes, more than the " +
                  std::to_string(platform::kMaxImageSize) + " bytes an image may have");
    case platform::ReadStatus::not_found:
    case platform::ReadStatus::failed:
      throw Error(path + " file not found");
  }
  auto state = std::make_unique<State>();
  // The path becomes the name, and the write guard in commit() is given it too.
  state->name = path;
  state->bytes = std::move(file.bytes);
  return Image(std::move(state));
}

const std::string& Image::name() const {
  return state_->name;
}

std::string Image::layout() const {
  // The facts are worked out from the bytes on each call and not kept, so they cannot lag behind a
  // change.
  const inspect::ImageReport report = inspect::inspect_image(state_->bytes);
  // An unreadable layout gives this word, not an Error.
  if (report.layout_error) return "unreadable";
  return inspect::layout_name(report.layout);
}

std::vector<Member> Image::members() const {
  const inspect::ImageReport report = inspect::inspect_image(state_->bytes);
  std::vector<Member> out;
  // The System BIOS member goes first, so place and index agree when the image has one. Without it
  // the list starts with member 1 in place 0.
  if (report.system_bios) out.push_back(member_of(*report.system_bios));
  for (const inspect::MemberFacts& m : report.members) out.push_back(member_of(m));
  return out;
}

std::vector<Fault> Image::check() const {
  std::vector<Fault> out;
  for (const inspect::Fault& f : inspect::check_image(state_->bytes)) {
    // Filled by position, so the order must be that of the fields of Fault. type, what and line
    // are strings, and two of them swapped would still compile.
    out.push_back({inspect::fault_kind_name(f.kind), f.member, f.type, f.offset, f.what, f.line()});
  }
  return out;
}

std::string Image::to_json() const {
  return inspect::dump_json(
      inspect::list_json(inspect::inspect_image(state_->bytes), state_->name));
}

std::string Image::check_json() const {
  const inspect::ImageReport report = inspect::inspect_image(state_->bytes);
  // Faults and warnings come from one report, so they describe the same reading. check() gives the
  // faults without the warnings.
  return inspect::dump_json(inspect::check_json(inspect::check_report(report, state_->bytes),
                                                state_->name,
                                                inspect::check_warnings(report, state_->bytes)));
}

Bytes Image::extract(std::string_view member) const {
  const inspect::ImageReport report = inspect::inspect_image(state_->bytes);
  // Without a layout there is no chain to choose a member from.
  if (report.layout_error) fail(*state_, state_->name + ": " + *report.layout_error);
  const inspect::MemberFacts& m = chosen(*state_, report, member);
  std::vector<std::optional<Bytes>> data = inspect::decoded_members(state_->bytes, report);
  // The decoded data has a place for the System BIOS member only when there is one: member 3 is in
  // place 3 with it and in place 2 without it.
  const std::size_t slot = report.system_bios ? m.index : m.index - 1;
  // An empty place means that the member did not decode. The reason is the decoder's message, or
  // the name of the status when it left none.
  if (slot >= data.size() || !data[slot]) {
    const std::string why =
        m.decode_message.empty() ? inspect::decode_status_name(m.decode) : m.decode_message;
    fail(*state_,
         state_->name + ": member " + std::to_string(m.index) + " does not decode: " + why);
  }
  // The list is local and ends here, so the data is moved out, not copied.
  return std::move(*data[slot]);
}

void Image::release(std::string_view member) {
  state_->begin();
  const image::ImageLayout layout = layout_or_fail(*state_);
  const inspect::ImageReport report = inspect::inspect_image(state_->bytes);
  const inspect::MemberFacts& m = chosen(*state_, report, member);
  // Index 0 is the System BIOS member, which is not a component to take out.
  if (m.index == 0) fail(*state_, state_->name + ": the System BIOS member is not released");
  // As "/KIND release" takes a member out: only below the area end, and only when what
  // follows it can move up.
  if (m.offset >= layout.area_end) {
    fail(*state_, state_->name + ": member " + std::to_string(m.index) +
                      " lies past the end of the compressed area; not released");
  }
  // The removal works on a copy: when it cannot be done, the copy is dropped and the image keeps
  // its bytes.
  Bytes next = state_->bytes;
  // The span to cut is read from the chain at the member's offset. Both values go to
  // remove_member, which moves what follows up within the area end.
  const image::ChainEntry e = image::chain_entry_at(next, m.offset);
  const image::Compaction c = image::remove_member(next, e.offset, e.span, layout.area_end);
  if (!c.done) {
    fail(*state_, state_->name + ": member " + std::to_string(m.index) +
                      " not released: a member after it runs too far past the area end");
  }
  commit(*state_, std::move(next));
  state_->said();
}

Bundle Image::unpack() const {
  auto unpacked = bundle::unpack_image(state_->bytes);
  if (!unpacked) fail(*state_, state_->name + ": " + unpacked.message());
  bundle::Bundle& b = *unpacked;
  Bundle out;
  out.manifest = bundle::manifest_to_json(b.manifest);
  // The bytes are moved out of the local bundle, so large members are not copied again.
  for (bundle::BundleFile& f : b.files) out.files[f.name] = std::move(f.bytes);
  return out;
}

void Image::repack(const Bundle& folder) {
  state_->begin();
  // Called for its check alone: a layout that cannot be read ends the repack here, and commit()
  // relies on that later.
  layout_or_fail(*state_);
  auto parsed = bundle::parse_manifest(folder.manifest);
  if (!parsed) fail(*state_, std::string(bundle::kManifestFile) + ": " + parsed.message());
  const bundle::Manifest& manifest = *parsed;
  for (const bundle::ManifestEntry& e : manifest.entries) {
    // Looked for before the chain is rebuilt, so a manifest with a new entry changes nothing.
    if (e.add) {
      fail(*state_,
           "the manifest has a new entry (" + e.add->file + "): add new components with Image.add");
    }
  }
  // Stands in for a folder on disk. A name the bundle lacks gives nothing instead of an Error, and
  // repack_chain decides what that means.
  const bundle::FolderReader read = [&](const std::string& name) -> std::optional<Bytes> {
    const auto it = folder.files.find(name);
    if (it == folder.files.end()) return std::nullopt;
    return it->second;
  };
  // Made anew for each repack, so no encoder or decoder state is carried over from an earlier one.
  components::Codec codec;
  try {
    auto repacked =
        bundle::repack_chain(state_->bytes, manifest, read, codec.encoder(), codec.decoder());
    if (!repacked) fail(*state_, repacked.message());
    auto& chain = *repacked;
    // Before the commit, so that these lines are also in the Error when the guard refuses.
    for (const std::string& line : chain.encoded) state_->messages += line + "\n";
    // A chain that came out the same leaves the image alone, checksums included.
    if (chain.changed) commit(*state_, std::move(chain.image));
  } catch (const FatalError& error) {
    // A FatalError from the tool's code becomes the library's Error, the type callers are told to
    // catch.
    fail(*state_, error.what());
  }
  state_->said();
}

bool Image::finish() {
  const image::ImageLayout layout = layout_or_fail(*state_);
  Bytes next = state_->bytes;
  // The checksums are worked out on a copy, and comparing it with the image tells whether they
  // held.
  image::finish_image(next, layout);
  if (next == state_->bytes) return false;
  state_->bytes = std::move(next);
  return true;
}

const Bytes& Image::bytes() const {
  // A reference to the image's own bytes, not a copy: its content is replaced by the next change.
  return state_->bytes;
}

void Image::save(const std::string& path) const {
  // Held from reading the present file to writing the new one, so another save in this process
  // cannot come between them.
  const std::lock_guard<std::mutex> hold(save_lock());
  // The guard compares with what the file holds now, as the tool's write-back does; a file
  // that holds no image yet (or none) blocks nothing.
  platform::FileContents on_disk = platform::read_regular_file(path, platform::kMaxImageSize);
  if (on_disk.status == platform::ReadStatus::ok) {
    // The library holds no run's lock: the file is written as an output is.
    cli::ImageWriteBack guard(path, on_disk.bytes, cli::ImageWriteBack::Target::other_file);
    const cli::ImageWriteBack::Result result = guard.write_back(state_->bytes);
    // Each result returns or throws, so the plain write below is not reached after a guarded one.
    switch (result) {
      case cli::ImageWriteBack::Result::written:
        return;
      case cli::ImageWriteBack::Result::refused:
        throw Error(joined(cli::refusal_lines(path, guard.refused_for())));
      case cli::ImageWriteBack::Result::cannot_write:
        throw Error("Can't write " + path);
      case cli::ImageWriteBack::Result::name_changed:
      case cli::ImageWriteBack::Result::held_back:
        throw Error(cli::unwritten_reason(guard, result));
    }
  }
  // Reached when nothing could be read from the path, as for a file that is not there yet: the
  // guard has no content to compare with.
  if (!platform::write_file_atomic(path, state_->bytes)) throw Error("Can't write " + path);
}

const std::string& Image::messages() const {
  return state_->messages;
}
void Image::on_message(MessageCallback callback) {
  // Replaces the callback set before; an empty one ends the messages to it, while messages() still
  // has the text.
  state_->callback = std::move(callback);
}

const char* version() {
  return TOLVAN_VERSION;
}

}  // namespace tolvan::api
