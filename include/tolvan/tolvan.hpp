#pragma once
// libtolvan: one system BIOS flash image in memory. Open it from bytes, read its facts (the
// ones `tolvan IMAGE --list --json` gives), check it, take a member's data out, add or
// replace a component, release one, unpack the chain and repack it, and get the result as
// bytes. Every change runs the tool's own operations and its write guard, so the bytes are
// the bytes the command line gives for the same change; nothing is written to disk but by
// save(), no current directory is used and nothing is printed: what an operation says is
// kept as text (messages()) and handed to the message callback.
//
// One Image per object: objects share no state, so different threads may work on different
// images at the same time. One Image is not to be used by two threads at once.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::api {

// What went wrong, in the tool's words ("no member is pci:C: ...", "Can't found ...").
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

// One member of the chain (index 0: the System BIOS member), as --list --json gives it.
struct Member {
  unsigned index = 0;
  std::uint32_t offset = 0;
  std::uint64_t span = 0;
  std::string method;  // "-lh5-", "-lh0-"
  std::uint32_t compressed_size = 0;
  std::uint32_t original_size = 0;
  std::uint16_t load_segment = 0;
  std::uint16_t load_offset = 0;
  std::string type;    // the listing's name of its type, "PCI ROM[A]"
  std::string option;  // its DOS switch, "/pci"
  std::string kind;    // how add(), extract() and release() name it: "pci:A", "logo", "3"
  std::string name;    // the stored name, control and non-ASCII bytes shown as '?'
  std::uint16_t crc_stored = 0;
  std::optional<std::uint16_t> crc_computed;
  bool crc_ok = true;
  std::string decode;  // "decoded", "failed", "unknown-method", ...
};

// One fault of check(): what is wrong, and where.
struct Fault {
  std::string kind;                // "header-sum", "crc", "overlap", ...
  std::optional<unsigned> member;  // the member's index; none for the image as a whole
  std::string type;
  std::uint64_t offset = 0;
  std::string what;
  std::string line;  // the one line --check prints for it
};

// The options of the DOS add that make sense on bytes.
struct AddOptions {
  std::string name;                 // the stored name (as the component file's name would be)
  bool stored = false;              // "/NoCompress": stored, not compressed, data on 16 bytes
  std::optional<std::string> load;  // kind "other": the load address, "8000:0"
  std::optional<std::string> isa;   // kind "isa": the ISA address, "C800"
  std::optional<int> group;         // kind "group": the group number 0..27
};

// An unpacked chain: the manifest ("manifest.json") and the files it names.
struct Bundle {
  std::string manifest;
  std::map<std::string, Bytes> files;
};

using MessageCallback = std::function<void(std::string_view text)>;

class Image {
 public:
  // The image from bytes (copied once) or from a file; Error when the layout cannot be read
  // ("... is not an image: ...").
  static Image open(ByteSpan bytes, std::string name = "image");
  static Image open_file(const std::string& path);

  Image(Image&&) noexcept;
  Image& operator=(Image&&) noexcept;
  ~Image();

  // The name messages and the JSON give the image: the path it was read from, or the name
  // given to open().
  const std::string& name() const;

  // The facts.
  std::string layout() const;  // "large" or "normal"
  std::vector<Member> members() const;
  std::vector<Fault> check() const;
  bool sound() const { return check().empty(); }
  std::string to_json() const;     // the document of --list --json
  std::string check_json() const;  // the document of --check --json

  // A member's decoded data; `member` as the command line names one: "3", "pci:B", "logo",
  // "group:5", a stored name. Error when none (or several) fit, or when it does not decode.
  Bytes extract(std::string_view member) const;

  // Adds a component of `kind` ("pci", "logo", "oem0", "group:5", "other:8000", ...) from
  // `data` (a component file's bytes: a ROM, a BMP, an executable, a member), replacing the
  // member of its type as the DOS add does. The image is unchanged when it fails (Error).
  void add(std::string_view kind, ByteSpan data, const AddOptions& options);
  // Takes a member out of the chain (as "IMAGE /KIND release").
  void release(std::string_view member);

  Bundle unpack() const;
  // Rebuilds the chain from a bundle as `tolvan --repack` does; the files of the bundle that
  // are unchanged go back byte for byte. A manifest's new entries are refused: add() them.
  void repack(const Bundle& bundle);

  // Brings the checksums up to date (every change does this already); false when they held.
  bool finish();

  const Bytes& bytes() const;
  // Writes the image to `path` atomically, as the tool writes its images back: the guard
  // first (against the file's present content, when it holds an image), then a temporary
  // file beside it renamed over it.
  void save(const std::string& path) const;

  // What the last operation said, as the tool would have printed it.
  const std::string& messages() const;
  void on_message(MessageCallback callback);

  struct State;  // the library's own

 private:
  explicit Image(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The library's version, "2.20.0".
const char* version();

}  // namespace tolvan::api
