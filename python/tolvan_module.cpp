// The `tolvan` Python module: tolvan.Image over libtolvan's Image. The work runs without the
// interpreter lock, so threads on different images run at the same time; one image is used
// by one thread at a time (a lock per image).
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "tolvan/tolvan.hpp"

namespace py = pybind11;
using tolvan::api::Bytes;
using tolvan::api::ByteSpan;

namespace {

// An Image with the lock that lets one thread at a time work on it. A std::mutex can be neither
// copied nor moved, so a PyImage stays where it is built: open() makes it on the heap and gives
// Python the pointer. The methods that release the interpreter lock do so before they take this
// one; on return the two are undone in reverse order, so the image is free again before the thread
// waits for the interpreter.
struct PyImage {
  explicit PyImage(tolvan::api::Image i) : image(std::move(i)) {}
  tolvan::api::Image image;
  std::mutex lock;
};

// Copies the bytes into a new Python object, so the result does not depend on the image
// afterwards. The caller must hold the interpreter lock, because a Python object is created here.
py::bytes to_py(const Bytes& bytes) {
  return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A str counts as a path, not as data, and so does an object with __fspath__ such as a
// pathlib.Path. A bytes object has neither mark and goes on to View.
bool is_path(const py::object& o) {
  return py::isinstance<py::str>(o) || py::hasattr(o, "__fspath__");
}

// This calls into Python, so callers do it before they release the interpreter lock and carry the
// plain std::string across.
std::string path_of(const py::object& o) {
  return py::str(py::module_::import("os").attr("fspath")(o)).cast<std::string>();
}

// A bytes-like object's bytes, seen in place (no copy) while `view` lives.
struct View {
  // Takes hold of the buffer until the View is destroyed, and letting go of it needs the
  // interpreter lock. A View must therefore be declared before a gil_scoped_release in the same
  // scope: locals are destroyed in reverse order, so the lock is back by then.
  explicit View(const py::object& o) {
    if (!PyObject_CheckBuffer(o.ptr())) {
      throw py::type_error("expected a path or a bytes-like object");
    }
    info = py::buffer(o.cast<py::buffer>()).request();
    // size counts elements, not bytes, hence the product: 100 elements of two bytes make a span of
    // 200.
    span = ByteSpan(static_cast<const std::uint8_t*>(info.ptr),
                    static_cast<std::size_t>(info.size * info.itemsize));
  }
  py::buffer_info info;
  ByteSpan span;
};

Bytes read_path(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw tolvan::api::Error("Can't open " + path + " file");
  std::ostringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  // char may be signed; the conversion to uint8_t brings each value into 0..255, so a byte FF read
  // as -1 is stored as 255.
  return Bytes(text.begin(), text.end());
}

// Four upper-case digits with leading zeros: 0x1F gives 001F. The mask keeps the value to 16 bits,
// so the digits and the closing zero fit in the buffer.
std::string hex4(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", v & 0xFFFFU);
  return text;
}

}  // namespace

PYBIND11_MODULE(tolvan, m) {
  m.doc() = "BIOS flash image components in memory (libtolvan)";
  m.attr("__version__") = tolvan::api::version();
  // From here on a library Error that leaves a binding reaches Python as tolvan.Error, while the
  // py::type_error and py::value_error thrown in this module become the built-in TypeError and
  // ValueError.
  py::register_exception<tolvan::api::Error>(m, "Error");

  py::class_<tolvan::api::Member>(m, "Member")
      .def_readonly("index", &tolvan::api::Member::index)
      .def_readonly("offset", &tolvan::api::Member::offset)
      .def_readonly("span", &tolvan::api::Member::span)
      .def_readonly("method", &tolvan::api::Member::method)
      .def_readonly("compressed_size", &tolvan::api::Member::compressed_size)
      .def_readonly("original_size", &tolvan::api::Member::original_size)
      .def_readonly("load_segment", &tolvan::api::Member::load_segment)
      .def_readonly("load_offset", &tolvan::api::Member::load_offset)
      .def_readonly("type", &tolvan::api::Member::type)
      .def_readonly("option", &tolvan::api::Member::option)
      .def_readonly("kind", &tolvan::api::Member::kind)
      .def_readonly("name", &tolvan::api::Member::name)
      .def_readonly("crc_stored", &tolvan::api::Member::crc_stored)
      .def_readonly("crc_computed", &tolvan::api::Member::crc_computed)
      .def_readonly("crc_ok", &tolvan::api::Member::crc_ok)
      .def_readonly("decode", &tolvan::api::Member::decode)
      .def("__repr__", [](const tolvan::api::Member& x) {
        // For instance <Member 3 pci:A 'net.rom' 6000:0000 -lh5- 32768 bytes>: the load address is
        // in hexadecimal, the original size in decimal.
        return "<Member " + std::to_string(x.index) + " " + x.kind + " '" + x.name + "' " +
               hex4(x.load_segment) + ":" + hex4(x.load_offset) + " " + x.method + " " +
               std::to_string(x.original_size) + " bytes>";
      });

  py::class_<tolvan::api::Fault>(m, "Fault")
      .def_readonly("kind", &tolvan::api::Fault::kind)
      .def_readonly("member", &tolvan::api::Fault::member)
      .def_readonly("type", &tolvan::api::Fault::type)
      .def_readonly("offset", &tolvan::api::Fault::offset)
      .def_readonly("what", &tolvan::api::Fault::what)
      .def_readonly("line", &tolvan::api::Fault::line)
      .def("__repr__", [](const tolvan::api::Fault& f) { return "<Fault " + f.line + ">"; });

  py::class_<tolvan::api::Bundle>(m, "Bundle")
      .def(py::init<>())
      .def_readwrite("manifest", &tolvan::api::Bundle::manifest)
      .def_property(
          "files",
          [](const tolvan::api::Bundle& b) {
            // A new dict with copies of the data is built on each read, so storing into the dict
            // that was read leaves the bundle as it was. A script changes a file by assigning a
            // whole dict to files.
            py::dict files;
            for (const auto& [name, bytes] : b.files) files[py::str(name)] = to_py(bytes);
            return files;
          },
          [](tolvan::api::Bundle& b, const py::dict& files) {
            // The new dict replaces the old set instead of being merged into it, so a name it
            // lacks is gone.
            b.files.clear();
            for (const auto& [name, data] : files) {
              const View view(py::reinterpret_borrow<py::object>(data));
              // Copied out of the Python buffer, because the view ends with this turn of the loop.
              b.files[name.cast<std::string>()] = Bytes(view.span.begin(), view.span.end());
            }
          });

  py::class_<PyImage>(m, "Image")
      .def_static(
          "open",
          [](const py::object& source, std::optional<std::string> name) {
            if (is_path(source)) {
              // With a path, name= plays no part: open_file names the image by the path itself.
              const std::string path = path_of(source);
              py::gil_scoped_release free;
              return std::make_unique<PyImage>(tolvan::api::Image::open_file(path));
            }
            const View view(source);
            // The view was made first, so it outlives this release and the buffer stays held while
            // open() copies from it.
            py::gil_scoped_release free;
            return std::make_unique<PyImage>(
                tolvan::api::Image::open(view.span, name.value_or("image")));
          },
          py::arg("source"), py::arg("name") = py::none())
      .def_property_readonly("name", [](PyImage& i) { return i.image.name(); })
      .def_property_readonly("layout",
                             [](PyImage& i) {
                               const std::lock_guard<std::mutex> hold(i.lock);
                               return i.image.layout();
                             })
      .def_property_readonly("members",
                             [](PyImage& i) {
                               // The interpreter is let go before the image's lock is waited for.
                               // A thread that holds the image may need the interpreter to run a
                               // message callback, and the two would wait for each other if this
                               // one kept it.
                               py::gil_scoped_release free;
                               const std::lock_guard<std::mutex> hold(i.lock);
                               return i.image.members();
                             })
      .def("check",
           [](PyImage& i) {
             py::gil_scoped_release free;
             const std::lock_guard<std::mutex> hold(i.lock);
             return i.image.check();
           })
      .def("extract",
           [](PyImage& i, const std::string& member) {
             // Declared outside the inner block so that the decoded data outlives both locks:
             // to_py needs the interpreter lock, which is back only when that block ends.
             Bytes data;
             {
               py::gil_scoped_release free;
               const std::lock_guard<std::mutex> hold(i.lock);
               data = i.image.extract(member);
             }
             return to_py(data);
           })
      .def(
          "add",
          [](PyImage& i, const std::string& kind, const py::object& data,
             std::optional<std::string> name, bool stored, std::optional<std::string> load,
             std::optional<std::string> isa, std::optional<int> group) {
            tolvan::api::AddOptions o;
            o.stored = stored;
            o.load = std::move(load);
            o.isa = std::move(isa);
            o.group = group;
            if (is_path(data)) {
              const std::string path = path_of(data);
              // Without name= the path as given is the component's name.
              o.name = name.value_or(path);
              py::gil_scoped_release free;
              // Read before the image's lock is taken, so a slow disk does not hold up another
              // thread that uses the image.
              const Bytes file = read_path(path);
              const std::lock_guard<std::mutex> hold(i.lock);
              i.image.add(kind, file, o);
              return;
            }
            // Bytes bring no file name to fall back on. An empty string passes this test and is
            // refused by Image::add.
            if (!name) throw py::value_error("add: name= is needed with bytes (the stored name)");
            o.name = *name;
            const View view(data);
            py::gil_scoped_release free;
            const std::lock_guard<std::mutex> hold(i.lock);
            i.image.add(kind, view.span, o);
          },
          py::arg("kind"), py::arg("data"), py::arg("name") = py::none(), py::arg("stored") = false,
          py::arg("load") = py::none(), py::arg("isa") = py::none(), py::arg("group") = py::none())
      .def("release",
           [](PyImage& i, const std::string& member) {
             py::gil_scoped_release free;
             const std::lock_guard<std::mutex> hold(i.lock);
             i.image.release(member);
           })
      .def("unpack",
           [](PyImage& i) {
             py::gil_scoped_release free;
             const std::lock_guard<std::mutex> hold(i.lock);
             return i.image.unpack();
           })
      .def("repack",
           [](PyImage& i, const tolvan::api::Bundle& b) {
             py::gil_scoped_release free;
             const std::lock_guard<std::mutex> hold(i.lock);
             i.image.repack(b);
           })
      .def("finish",
           [](PyImage& i) {
             const std::lock_guard<std::mutex> hold(i.lock);
             return i.image.finish();
           })
      .def("to_bytes",
           [](PyImage& i) {
             const std::lock_guard<std::mutex> hold(i.lock);
             return to_py(i.image.bytes());
           })
      .def("to_json",
           [](PyImage& i) {
             py::gil_scoped_release free;
             const std::lock_guard<std::mutex> hold(i.lock);
             return i.image.to_json();
           })
      .def("check_json",
           [](PyImage& i) {
             py::gil_scoped_release free;
             const std::lock_guard<std::mutex> hold(i.lock);
             return i.image.check_json();
           })
      .def("save",
           [](PyImage& i, const py::object& path) {
             // Converted while the interpreter lock is still held, since __fspath__ may be Python
             // code.
             const std::string p = path_of(path);
             py::gil_scoped_release free;
             const std::lock_guard<std::mutex> hold(i.lock);
             i.image.save(p);
           })
      .def_property_readonly("messages",
                             [](PyImage& i) {
                               const std::lock_guard<std::mutex> hold(i.lock);
                               return i.image.messages();
                             })
      .def("on_message",
           [](PyImage& i, std::function<void(std::string)> callback) {
             const std::lock_guard<std::mutex> hold(i.lock);
             // None arrives as an empty function and takes the present callback away.
             if (!callback) {
               i.image.on_message({});
               return;
             }
             i.image.on_message([callback](std::string_view text) {
               // The library may call this from an operation that runs without the interpreter
               // lock, so it is taken here for the call. Taking it again in a thread that already
               // holds it does no harm.
               py::gil_scoped_acquire held;
               callback(std::string(text));
             });
           })
      .def("__repr__", [](PyImage& i) { return "<tolvan.Image " + i.image.name() + ">"; });
}
