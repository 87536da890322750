#pragma once
// What one libtolvan Image holds: its bytes, its name and what its last operation said.
// Nothing here is shared with another Image.

#include <string>
#include <vector>

#include "common/bytes.h"
#include "tolvan/tolvan.hpp"

namespace tolvan::api {

struct Image::State {
  std::string name;
  Bytes bytes;
  std::string messages;
  MessageCallback callback;

  // Starts the messages of a new operation.
  void begin() { messages.clear(); }
  // Hands what the operation said to the callback, once it is done.
  void said() {
    if (callback && !messages.empty()) callback(messages);
  }
};

// Throws Error with `text`, and with what the operation said before it when that adds to it.
[[noreturn]] void fail(const Image::State& state, const std::string& text);

// Puts `next` in place of the image after the checksum finish, when the write guard lets
// it: a fault that the image does not have now stops the change (Error, image unchanged).
void commit(Image::State& state, Bytes next);

}  // namespace tolvan::api
