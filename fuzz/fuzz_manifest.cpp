// Bundle manifests on arbitrary text: parsing never fails other than with a message, every
// file name it accepts stays inside the folder, what it accepts writes back to a text that
// parses to the same manifest, and the manifest is read strictly:
// - a key that comes twice in an object the manifest reads (the top level, "image", an
//   entry, "add", "data", "raw", "bmp") is refused: the second value is never taken over
//   the first (a second "entries": [] once released every member);
// - a null where the manifest reads a value ("entries": null, a null entry, "data": null,
//   ...) is refused, never taken as empty or as absent;
// - every message is bounded, whatever the text holds (a name is quoted in part).
// An independent reading of the text (the JSON library's event parser) says which texts
// hold such keys and nulls.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/manifest.h"

using namespace tolvan::bundle;

namespace {

// The longest message a refusal may give: a quoted name is cut, so no text makes it long.
constexpr std::size_t kMaxMessage = 512;

bool names_are_plain(const Manifest& m) {
  for (const ManifestEntry& e : m.entries) {
    for (const auto& ref : {e.data, e.raw, e.bmp}) {
      if (ref && !is_plain_file_name(ref->file)) return false;
    }
    if (e.add && !is_plain_file_name(e.add->file)) return false;
  }
  return true;
}

// Reads a JSON text as events and notes whether it holds a key twice, or a null, in a place
// the manifest reads. `strict_refusal` is set for such a text.
class StrictReading : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool strict_refusal = false;

  bool null() override { return value(true); }
  bool boolean(bool) override { return value(false); }
  bool number_integer(number_integer_t) override { return value(false); }
  bool number_unsigned(number_unsigned_t) override { return value(false); }
  bool number_float(number_float_t, const string_t&) override { return value(false); }
  bool string(string_t&) override { return value(false); }
  bool binary(binary_t&) override { return value(false); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool end_object() override {
    const Frame& f = frames_.back();
    // An entry with "add" is read for its add only; its other fields do not count.
    if (f.place == Place::entry && !f.has_add && f.null_field) strict_refusal = true;
    return close();
  }
  bool key(string_t& k) override {
    Frame& f = frames_.back();
    if (f.place != Place::other && !f.keys.insert(k).second) strict_refusal = true;
    if (f.place == Place::entry && k == "add") f.has_add = true;
    f.key = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Place { other, top, image, entries, entry, add, file_ref };
  struct Frame {
    Place place = Place::other;
    std::set<std::string> keys;
    std::string key;  // the key of the value being read
    bool has_add = false;
    bool null_field = false;  // an entry: a field read for an unpacked member is null
  };

  static bool reads(Place place, const std::string& key) {
    static const std::set<std::string> top = {"schema", "image", "entries"};
    static const std::set<std::string> image = {"size",     "layout",       "chain_start",
                                                "area_end", "first_member", "members"};
    static const std::set<std::string> entry = {"index",
                                                "type",
                                                "option",
                                                "load_address",
                                                "offset_in_header_sum",
                                                "stored_name",
                                                "method",
                                                "align16",
                                                "offset",
                                                "span",
                                                "compressed_size",
                                                "original_size",
                                                "crc_checked",
                                                "problem",
                                                "data",
                                                "raw",
                                                "bmp"};
    static const std::set<std::string> add = {"option", "file", "address", "group"};
    static const std::set<std::string> file_ref = {"file", "sha256"};
    switch (place) {
      case Place::top:
        return top.count(key) != 0;
      case Place::image:
        return image.count(key) != 0;
      case Place::entry:
        return key == "add" || entry.count(key) != 0;
      case Place::add:
        return add.count(key) != 0;
      case Place::file_ref:
        return file_ref.count(key) != 0;
      case Place::entries:  // an array: every element is read
        return true;
      case Place::other:
        return false;
    }
    return false;
  }

  // A null (or, for `is_null` false, any other value) in the current place.
  bool value(bool is_null) {
    if (!is_null || frames_.empty()) return true;
    Frame& f = frames_.back();
    if (!reads(f.place, f.key)) return true;
    null_in(frames_.size() - 1);
    return true;
  }

  // A null read in frame k: refused at once, or, within an entry, unless it is an add.
  void null_in(std::size_t k) {
    Frame& f = frames_[k];
    if (f.place == Place::entry && f.key != "add") {
      f.null_field = true;
    } else if (f.place == Place::file_ref && k > 0) {
      frames_[k - 1].null_field = true;  // the entry that holds the file reference
    } else {
      strict_refusal = true;
    }
  }

  bool open(bool object) {
    Place place = Place::other;
    if (frames_.empty()) {
      place = object ? Place::top : Place::other;
    } else {
      const Frame& parent = frames_.back();
      const std::string& k = parent.key;
      if (parent.place == Place::top && k == "image" && object) place = Place::image;
      if (parent.place == Place::top && k == "entries" && !object) place = Place::entries;
      if (parent.place == Place::entries && object) place = Place::entry;
      if (parent.place == Place::entry && k == "add" && object) place = Place::add;
      if (parent.place == Place::entry && (k == "data" || k == "raw" || k == "bmp") && object) {
        place = Place::file_ref;
      }
    }
    frames_.push_back({place, {}, {}, false, false});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  std::vector<Frame> frames_;
};

bool read_strictly_refuses(std::string_view text) {
  StrictReading reading;
  const bool parsed = nlohmann::json::sax_parse(text, &reading);
  return parsed && reading.strict_refusal;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = parse_manifest(text);
  if (!parsed) {
    if (parsed.message().size() > kMaxMessage) __builtin_trap();
    return 0;
  }
  if (read_strictly_refuses(text)) __builtin_trap();
  if (!names_are_plain(*parsed)) __builtin_trap();
  const std::string again_text = manifest_to_json(*parsed);
  const auto again = parse_manifest(again_text);
  if (!again || manifest_to_json(*again) != again_text) __builtin_trap();
  return 0;
}
