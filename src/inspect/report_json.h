#pragma once
// The facts and the faults of an image as JSON documents for scripts: "tolvan-list/1" and
// "tolvan-check/1". Numbers are JSON integers; an offset, an address, a checksum or an ID,
// which people read in hexadecimal, also comes as "KEY_hex" ("0x2C3F6"). Names taken from
// the image come as text with control and non-ASCII bytes shown as '?', plus their bytes in
// hex when they hold any. doc/schemas/ describes the documents.
// Dump with dump_json: a path that is not UTF-8 is shown with replacement characters
// instead of stopping the output.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "inspect/check.h"
#include "inspect/image_report.h"

namespace tolvan::inspect {

// Keys stay in the order written, "schema" first.
using Json = nlohmann::ordered_json;

// An empty object with room for `keys` fields. An object that grows copies every field it
// holds, nested objects and lists with them (its keys are const, so nothing is moved): a
// document that gets its large lists before its last fields starts with room for them all.
Json object_with_room(std::size_t keys);

inline constexpr const char* kListSchema = "tolvan-list/1";
inline constexpr const char* kCheckSchema = "tolvan-check/1";

Json member_json(const MemberFacts& m);
Json fault_json(const Fault& f);
Json warning_json(const Warning& w);

// The listing document of `report`, naming the image `image_name`.
Json list_json(const ImageReport& report, const std::string& image_name);

// The check document: the image, whether it is sound, its faults and its warnings.
Json check_json(const std::vector<Fault>& faults, const std::string& image_name,
                const std::vector<Warning>& warnings = {});

// The document as text, indented, with a line end.
std::string dump_json(const Json& doc);
// The document on one line (a line of JSON Lines), with a line end.
std::string dump_json_line(const Json& doc);

}  // namespace tolvan::inspect
