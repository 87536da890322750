// The C interface over tolvan::api::Image: handles, statuses and buffers from malloc.
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "tolvan/tolvan.h"
#include "tolvan/tolvan.hpp"

// Wraps the C++ Image in an opaque handle and turns its exceptions into status codes plus a text.
// The open calls go through open_with, which builds the handle and returns a failure's text in a
// buffer, as there is no handle yet to keep it. Later operations go through guarded, which keeps
// the text in the handle until the next such call. Results are copied into malloc buffers that the
// caller gives back with tolvan_free, while tolvan_error and tolvan_messages point into the handle
// and end with tolvan_close.
struct tolvan_image {
  std::optional<tolvan::api::Image> image;
  std::string error;
};

namespace {

// The extra byte is the closing zero: abc takes four bytes. Null means that malloc failed.
char* copy_text(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// An empty result still gets a one-byte buffer, because malloc(0) may return null and null here
// means failure. size is written only on success.
int copy_bytes(const std::vector<std::uint8_t>& bytes, uint8_t** data, size_t* size) {
  *data = static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
  if (*data == nullptr) return TOLVAN_ERROR;
  if (!bytes.empty()) std::memcpy(*data, bytes.data(), bytes.size());
  *size = bytes.size();
  return TOLVAN_OK;
}

// Runs `work` on the image, keeping an exception's text as the image's error.
template <class Work>
int guarded(tolvan_image* handle, Work&& work) {
  // Without a usable handle there is nowhere to keep a text, so the status is the whole answer.
  if (handle == nullptr || !handle->image) return TOLVAN_ERROR;
  handle->error.clear();
  try {
    // C code cannot catch a C++ exception, so it is turned into text here.
    return work(*handle->image);
  } catch (const std::bad_alloc&) {
    handle->error = "out of memory";
  } catch (const std::exception& e) {
    handle->error = e.what();
  }
  return TOLVAN_ERROR;
}

template <class Open>
int open_with(Open&& open, tolvan_image** out, char** error) {
  *out = nullptr;
  // Cleared at the start, so that after a success the caller finds null and not an old pointer.
  if (error) *error = nullptr;
  try {
    auto* handle = new tolvan_image;
    try {
      handle->image.emplace(open());
    } catch (...) {
      // The handle exists before the image does; when opening throws it is freed here, and the
      // exception goes on to the outer handler for its text.
      delete handle;
      throw;
    }
    *out = handle;
    return TOLVAN_OK;
  } catch (const std::exception& e) {
    if (error) *error = copy_text(e.what());
  }
  return TOLVAN_ERROR;
}

}  // namespace

extern "C" {

const char* tolvan_version(void) {
  return tolvan::api::version();
}

int tolvan_open(const uint8_t* bytes, size_t size, const char* name, tolvan_image** out,
                char** error) {
  // Null bytes are accepted with size 0, as an empty image. This early return writes neither out
  // nor error.
  if (out == nullptr || (bytes == nullptr && size != 0)) return TOLVAN_ERROR;
  return open_with(
      [&] {
        return tolvan::api::Image::open(tolvan::api::ByteSpan(bytes, size), name ? name : "image");
      },
      out, error);
}

int tolvan_open_file(const char* path, tolvan_image** out, char** error) {
  if (out == nullptr || path == nullptr) return TOLVAN_ERROR;
  return open_with([&] { return tolvan::api::Image::open_file(path); }, out, error);
}

void tolvan_close(tolvan_image* image) {
  delete image;
}

const char* tolvan_error(const tolvan_image* image) {
  return image ? image->error.c_str() : "no image";
}

const char* tolvan_messages(const tolvan_image* image) {
  return image && image->image ? image->image->messages().c_str() : "";
}

int tolvan_member_count(tolvan_image* image, size_t* count) {
  // The System BIOS member is counted too: with five others the count is 6.
  return guarded(image, [&](tolvan::api::Image& i) {
    *count = i.members().size();
    return TOLVAN_OK;
  });
}

int tolvan_sound(tolvan_image* image, int* sound) {
  return guarded(image, [&](tolvan::api::Image& i) {
    *sound = i.sound() ? 1 : 0;
    return TOLVAN_OK;
  });
}

int tolvan_list_json(tolvan_image* image, char** json) {
  return guarded(image, [&](tolvan::api::Image& i) {
    *json = copy_text(i.to_json());
    return *json ? TOLVAN_OK : TOLVAN_ERROR;
  });
}

int tolvan_check_json(tolvan_image* image, char** json) {
  return guarded(image, [&](tolvan::api::Image& i) {
    *json = copy_text(i.check_json());
    return *json ? TOLVAN_OK : TOLVAN_ERROR;
  });
}

int tolvan_extract(tolvan_image* image, const char* member, uint8_t** data, size_t* size) {
  return guarded(image, [&](tolvan::api::Image& i) {
    return copy_bytes(i.extract(member ? member : ""), data, size);
  });
}

int tolvan_add(tolvan_image* image, const char* kind, const uint8_t* data, size_t size,
               const tolvan_add_options* options) {
  return guarded(image, [&](tolvan::api::Image& i) {
    // Tested inside guarded, so that the reason can be read with tolvan_error.
    if (kind == nullptr || (data == nullptr && size != 0)) {
      throw std::invalid_argument("tolvan_add: no kind or no data");
    }
    tolvan::api::AddOptions o;
    // Null options, or null fields in them, leave the defaults. The name has no usable default:
    // Image::add refuses an empty one.
    if (options) {
      if (options->name) o.name = options->name;
      o.stored = options->stored != 0;
      if (options->load) o.load = options->load;
      if (options->isa) o.isa = options->isa;
      // Group 0 is a real group, so a separate flag tells whether one was given.
      if (options->has_group) o.group = options->group;
    }
    i.add(kind, tolvan::api::ByteSpan(data, size), o);
    return TOLVAN_OK;
  });
}

int tolvan_release(tolvan_image* image, const char* member) {
  return guarded(image, [&](tolvan::api::Image& i) {
    i.release(member ? member : "");
    return TOLVAN_OK;
  });
}

int tolvan_bytes(tolvan_image* image, uint8_t** data, size_t* size) {
  return guarded(image, [&](tolvan::api::Image& i) { return copy_bytes(i.bytes(), data, size); });
}

int tolvan_save(tolvan_image* image, const char* path) {
  return guarded(image, [&](tolvan::api::Image& i) {
    i.save(path ? path : "");
    return TOLVAN_OK;
  });
}

void tolvan_free(void* buffer) {
  // The buffers come from this library's malloc, and a caller built with another C runtime could
  // not hand them to its own free.
  std::free(buffer);
}

}  // extern "C"
