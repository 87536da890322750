// Our codec beside the anchors, in one process and one run, on the same inputs: zlib level 6
// and libdeflate level 6 (both directions, zlib format, so both sides compute a checksum of
// the data as we compute the CRC), liblhasa's "-lh5-" decoder on our own members, and the
// jlha library's "-lh5-" encoder and decoder (on our members) in a JVM of its own
// (JlhaAnchor.java), warmed up before anything is timed and asked for its rounds in turn
// with ours.
//
// Inputs: the generated ones (bench_inputs.h) and the real ones that make_corpus.sh wrote
// (the build's corpus folder, or `--corpus DIR`; `--corpus ""` leaves them out).
//
// Every measurement is the best of several rounds, and the rounds of all codecs are
// interleaved, so a slow spell of the machine hits all of them alike. The figures that count
// are the ratios; the MB/s (10^6 bytes of uncompressed data per second) only show the scale.
// An anchor that was not found at build time is skipped with a note.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "lzh/decoder.h"
#include "lzh/encoder.h"

#ifdef TOLVAN_HAVE_ZLIB
#include <zlib.h>
#endif
#ifdef TOLVAN_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif
#ifdef TOLVAN_HAVE_LHASA
extern "C" {
#include <lha_decoder.h>
}
#endif
#ifdef TOLVAN_JLHA_CLASSPATH
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tolvan::bench {
namespace {

using tolvan::Bytes;

struct Input {
  std::string name;
  Bytes bytes;
};

// One codec direction on one input. `run` does the whole job once and returns a value that
// depends on its output (so nothing is optimised away) and that `check` can test. A job that
// runs in another process has `timed` instead: it runs the job n times there and gives the
// seconds of one run.
struct Job {
  std::string codec;
  std::function<std::size_t()> run;
  std::function<Bytes()> output;  // decoders: the output, checked once before timing
  double best_seconds = 1e30;
  std::function<double(unsigned)> timed;
};

double seconds_of(const std::function<std::size_t()>& run, unsigned repeats, std::size_t& sink) {
  const auto start = std::chrono::steady_clock::now();
  for (unsigned i = 0; i < repeats; ++i) sink += run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeats;
}

double seconds_of(Job& job, unsigned repeats, std::size_t& sink) {
  return job.timed ? job.timed(repeats) : seconds_of(job.run, repeats, sink);
}

// Best time of one run of each job, over `rounds` interleaved rounds of about `round_seconds`.
void measure(std::vector<Job>& jobs, unsigned rounds, double round_seconds) {
  std::size_t sink = 0;
  std::vector<unsigned> repeats(jobs.size());
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    const double once = seconds_of(jobs[j], 1, sink);  // also warms the caches
    repeats[j] = static_cast<unsigned>(std::clamp(round_seconds / std::max(once, 1e-7), 1.0, 1e6));
  }
  for (unsigned r = 0; r < rounds; ++r) {
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      jobs[j].best_seconds = std::min(jobs[j].best_seconds, seconds_of(jobs[j], repeats[j], sink));
    }
  }
  if (sink == 1) std::printf(" ");  // keeps `sink` alive
}

Job encode_job(std::string codec, std::function<std::size_t()> f) {
  return Job{std::move(codec), std::move(f), nullptr, 1e30, nullptr};
}

// A decoder job: `f` returns its output; the timed run keeps one byte of it alive.
Job decode_job(std::string codec, std::function<Bytes()> f) {
  Job job{std::move(codec), nullptr, f, 1e30, nullptr};
  job.run = [f] {
    const Bytes out = f();
    return out.size() + (out.empty() ? 0 : out[out.size() / 2]);
  };
  return job;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "anchor_bench: %s\n", what.c_str());
  std::exit(1);
}

#ifdef TOLVAN_HAVE_LHASA
struct LhasaSource {
  const Bytes* data;
  std::size_t at;
};

std::size_t lhasa_read(void* buf, std::size_t len, void* user) {
  auto* s = static_cast<LhasaSource*>(user);
  const std::size_t n = std::min(len, s->data->size() - s->at);
  std::copy_n(s->data->data() + s->at, n, static_cast<std::uint8_t*>(buf));
  s->at += n;
  return n;
}
#endif

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path);
  return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("cannot write " + path);
}

// The "-lh5-" stream of one of our members: the data after the header, before the end mark.
Bytes lh5_stream(const Bytes& member) {
  const std::size_t data_at = std::size_t{member[0]} + 2;
  return Bytes(member.begin() + static_cast<std::ptrdiff_t>(data_at), member.end() - 1);
}

#ifdef TOLVAN_JLHA_CLASSPATH
// The JVM that runs JlhaAnchor, spoken to through two pipes.
class Jvm {
 public:
  // Starts it on the files (input, our stream) and waits until it has warmed up.
  explicit Jvm(const std::vector<std::string>& files) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) fail("pipe");
    std::vector<std::string> args = {TOLVAN_JAVA, "-cp", TOLVAN_JLHA_CLASSPATH, "JlhaAnchor"};
    args.insert(args.end(), files.begin(), files.end());
    pid_ = fork();
    if (pid_ < 0) fail("fork");
    if (pid_ == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      close(to_child[1]);
      close(from_child[0]);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(TOLVAN_JAVA, argv.data());
      std::fprintf(stderr, "anchor_bench: cannot start %s\n", TOLVAN_JAVA);
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    to_ = fdopen(to_child[1], "w");
    from_ = fdopen(from_child[0], "r");
    const std::string first = line();
    if (first != "ready") fail("jlha anchor: " + (first.empty() ? "no answer" : first));
  }
  ~Jvm() {
    std::fputs("\n", to_);
    std::fclose(to_);
    std::fclose(from_);
    waitpid(pid_, nullptr, 0);
  }
  Jvm(const Jvm&) = delete;
  Jvm& operator=(const Jvm&) = delete;

  double seconds(char kind, std::size_t input, unsigned repeats) {
    std::fprintf(to_, "%c %zu %u\n", kind, input, repeats);
    std::fflush(to_);
    const std::string answer = line();
    if (answer.empty()) fail("jlha anchor stopped");
    return std::stod(answer);
  }

 private:
  std::string line() {
    char buf[256];
    if (std::fgets(buf, sizeof buf, from_) == nullptr) return {};
    buf[std::strcspn(buf, "\n")] = 0;
    return buf;
  }
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};
#endif

void print_row(const char* direction, const Input& in, const std::vector<Job>& jobs) {
  const double mb = static_cast<double>(in.bytes.size()) / 1e6;
  const double ours = mb / jobs[0].best_seconds;
  std::printf("%-7s %-13s %-6s %8.1f", direction, in.name.c_str(), "ours", ours);
  for (std::size_t j = 1; j < jobs.size(); ++j) {
    const double theirs = mb / jobs[j].best_seconds;
    std::printf("  | %-10s %8.1f  x%.2f", jobs[j].codec.c_str(), theirs, ours / theirs);
  }
  std::printf("\n");
}

int run(int argc, char** argv) {
  unsigned rounds = 7;
  double round_seconds = 0.05;
  std::string corpus = TOLVAN_BENCH_CORPUS;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      rounds = 2;
      round_seconds = 0.01;
    } else if (arg == "--corpus" && i + 1 < argc) {
      corpus = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--quick] [--corpus DIR]\n", argv[0]);
      return 2;
    }
  }
  std::vector<Input> inputs = {
      {"code 64K", make_input(InputKind::kCode, 64 * 1024)},
      {"code 1M", make_input(InputKind::kCode, 1024 * 1024)},
      {"text 1M", make_input(InputKind::kText, 1024 * 1024)},
  };
  if (!corpus.empty()) {
    for (const char* kind : {"code", "text"}) {
      for (const char* size : {"64k", "1m"}) {
        inputs.push_back({std::string("real ") + kind + " " + size,
                          read_file(corpus + "/real_" + kind + "_" + size + ".bin")});
      }
    }
  } else {
    std::printf("note: no corpus (make_corpus.sh): only the generated inputs\n");
  }
#ifndef TOLVAN_HAVE_ZLIB
  std::printf("note: zlib (zlib1g-dev) not found at build time: its columns are skipped\n");
#endif
#ifndef TOLVAN_HAVE_LIBDEFLATE
  std::printf("note: libdeflate (libdeflate-dev) not found at build time: skipped\n");
#endif
#ifndef TOLVAN_HAVE_LHASA
  std::printf("note: liblhasa (liblhasa-dev) not found at build time: skipped\n");
#endif
  lzh::Encoder encoder;  // once, as in a run of the tool
  lzh::Decoder decoder;
  lzh::EncodeEvents events;
  const lzh::EncodeRequest request{lzh::ENCODE_SHOW, "bench.bin", "4000:0"};

  std::vector<Bytes> members;
  for (const Input& in : inputs) {
    members.push_back(encoder.encode_member(in.bytes, request, events).member_file);
    if (decoder.decode_member(members.back()).data != in.bytes) {
      fail("our round trip failed on " + in.name);
    }
    if (members.back()[5] != '5') fail("our member of " + in.name + " is stored");
  }

#ifdef TOLVAN_JLHA_CLASSPATH
  char dir_template[] = "/tmp/tolvan_anchor_XXXXXX";
  if (mkdtemp(dir_template) == nullptr) fail("mkdtemp");
  const std::string dir = dir_template;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    files.push_back(dir + "/in" + std::to_string(i));
    files.push_back(dir + "/lh5" + std::to_string(i));
    write_file(files[files.size() - 2], inputs[i].bytes);
    write_file(files.back(), lh5_stream(members[i]));
  }
  std::printf("starting the JVM of the jlha anchor and warming it up...\n");
  std::fflush(stdout);
  Jvm jvm(files);
  for (const std::string& f : files) std::remove(f.c_str());
  rmdir(dir.c_str());
#else
  std::printf("note: java or jlha (jlha-utils) not found at build time: skipped\n");
#endif
  std::printf("MB/s of uncompressed data; xN = ours / anchor (best of %u interleaved rounds)\n",
              rounds);

  for (std::size_t input_index = 0; input_index < inputs.size(); ++input_index) {
    const Input& in = inputs[input_index];
    const Bytes& src = in.bytes;
    const Bytes& member = members[input_index];

    std::vector<Job> enc, dec;
    enc.push_back(encode_job(
        "ours", [&] { return encoder.encode_member(src, request, events).compressed_size; }));
    dec.push_back(decode_job("ours", [&] { return decoder.decode_member(member).data; }));

#ifdef TOLVAN_HAVE_ZLIB
    Bytes zout(compressBound(static_cast<uLong>(src.size())));
    uLongf zlen = static_cast<uLongf>(zout.size());
    if (compress2(zout.data(), &zlen, src.data(), static_cast<uLong>(src.size()), 6) != Z_OK) {
      fail("zlib compress2");
    }
    const Bytes zstream(zout.begin(), zout.begin() + static_cast<std::ptrdiff_t>(zlen));
    enc.push_back(encode_job("zlib 6", [&src, zout]() mutable {
      uLongf n = static_cast<uLongf>(zout.size());
      compress2(zout.data(), &n, src.data(), static_cast<uLong>(src.size()), 6);
      return std::size_t{n};
    }));
    dec.push_back(decode_job("zlib", [&src, zstream] {
      Bytes out(src.size());
      uLongf n = static_cast<uLongf>(out.size());
      uncompress(out.data(), &n, zstream.data(), static_cast<uLong>(zstream.size()));
      out.resize(n);
      return out;
    }));
#endif
#ifdef TOLVAN_HAVE_LIBDEFLATE
    libdeflate_compressor* dc = libdeflate_alloc_compressor(6);
    libdeflate_decompressor* dd = libdeflate_alloc_decompressor();
    Bytes dout(libdeflate_zlib_compress_bound(dc, src.size()));
    const std::size_t dlen =
        libdeflate_zlib_compress(dc, src.data(), src.size(), dout.data(), dout.size());
    const Bytes dstream(dout.begin(), dout.begin() + static_cast<std::ptrdiff_t>(dlen));
    enc.push_back(encode_job("libdeflate 6", [&src, dc, dout]() mutable {
      return libdeflate_zlib_compress(dc, src.data(), src.size(), dout.data(), dout.size());
    }));
    dec.push_back(decode_job("libdeflate", [&src, dd, dstream] {
      Bytes out(src.size());
      std::size_t n = 0;
      libdeflate_zlib_decompress(dd, dstream.data(), dstream.size(), out.data(), out.size(), &n);
      out.resize(n);
      return out;
    }));
#endif
#ifdef TOLVAN_JLHA_CLASSPATH
    enc.push_back(Job{"jlha", nullptr, nullptr, 1e30, [&jvm, input_index](unsigned n) {
                        return jvm.seconds('e', input_index, n);
                      }});
    dec.push_back(Job{"jlha", nullptr, nullptr, 1e30, [&jvm, input_index](unsigned n) {
                        return jvm.seconds('d', input_index, n);
                      }});
#endif
#ifdef TOLVAN_HAVE_LHASA
    const Bytes lh5 = lh5_stream(member);
    {
      dec.push_back(decode_job("liblhasa", [&src, lh5] {
        static char method[] = "-lh5-";
        LhasaSource s{&lh5, 0};
        LHADecoder* d = lha_decoder_new(lha_decoder_for_name(method), lhasa_read, &s, src.size());
        Bytes out(src.size());
        std::size_t n = 0;
        while (n < out.size()) {
          const std::size_t got = lha_decoder_read(d, out.data() + n, out.size() - n);
          if (got == 0) break;
          n += got;
        }
        lha_decoder_free(d);
        out.resize(n);
        return out;
      }));
    }
#endif
    for (const Job& j : dec) {
      if (j.output && j.output() != src)
        fail(j.codec + " did not give the input back on " + in.name);
    }
    measure(dec, rounds, round_seconds);
    print_row("decode", in, dec);
    measure(enc, rounds, round_seconds);
    print_row("encode", in, enc);
#ifdef TOLVAN_HAVE_LIBDEFLATE
    libdeflate_free_compressor(dc);
    libdeflate_free_decompressor(dd);
#endif
  }
  return 0;
}

}  // namespace
}  // namespace tolvan::bench

int main(int argc, char** argv) {
  return tolvan::bench::run(argc, argv);
}
