#pragma once
// A run context over an in-memory image whose console output is captured, for the tests of
// "/D", the micro-code table and "/btvga" (none of them touches a file unless a CPU micro
// code member is captured).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "components/run_context.h"
#include "support/image_builder.h"

namespace tolvan::components {

class DisplayFixture {
 public:
  explicit DisplayFixture(tolvan::Bytes image, std::string image_name = "bios.bin")
      : image_(std::move(image)),
        layout_(testing::layout_of(image_)),
        out_(open_memstream(&out_buf_, &out_size_)),
        err_(open_memstream(&err_buf_, &err_size_)),
        console_(out_, err_, false),
        input_(stdin),
        ctx_(console_, input_, image_name, image_, layout_) {}

  ~DisplayFixture() {
    std::fclose(out_);
    std::fclose(err_);
    std::free(out_buf_);
    std::free(err_buf_);
  }
  DisplayFixture(const DisplayFixture&) = delete;
  DisplayFixture& operator=(const DisplayFixture&) = delete;

  RunContext& ctx() { return ctx_; }
  platform::Console& console() { return console_; }
  tolvan::Bytes& image() { return image_; }

  // Everything written to standard output so far.
  std::string out() {
    console_.flush();
    return std::string(out_buf_, out_size_);
  }

 private:
  tolvan::Bytes image_;
  image::ImageLayout layout_;
  char* out_buf_ = nullptr;
  char* err_buf_ = nullptr;
  std::size_t out_size_ = 0;
  std::size_t err_size_ = 0;
  std::FILE* out_;
  std::FILE* err_;
  platform::Console console_;
  platform::Input input_;
  RunContext ctx_;
};

}  // namespace tolvan::components
