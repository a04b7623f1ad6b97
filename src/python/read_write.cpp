// The kernel reader, the picture loading and the save, on files named by a
// path or on bytes in memory.

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "dos/kit.hpp"
#include "dos/machine.hpp"
#include "dos/text_stream.hpp"
#include "kernel/kernel_notes.hpp"
#include "python/objects.hpp"
#include "run/kernel_hints.hpp"
#include "run/load.hpp"
#include "run/variant.hpp"
#include "sys/open_for_reading.hpp"

namespace convolver::python {
namespace {

// The name of a file a caller gave: a path's text, or null for bytes.
std::optional<std::string> path_of(const py::object& source) {
  // Bytes-like objects are tested first because os.fsdecode would take bytes as a file name. Here
  // they are the file's contents, and the null sends the callers to memory.
  if (py::isinstance<py::bytes>(source) || py::isinstance<py::bytearray>(source) ||
      py::isinstance<py::memoryview>(source)) {
    return std::nullopt;
  }
  if (!py::isinstance<py::str>(source) && !py::hasattr(source, "__fspath__")) {
    throw py::type_error("source must be bytes or a path (str or os.PathLike), not " +
                         std::string(py::str(py::type::of(source).attr("__name__"))));
  }
  const py::object path = py::module_::import("os").attr("fsdecode")(source);
  return path.cast<std::string>();
}

// Raises OSError for `path` from errno (`fallback` when the call left none).
[[noreturn]] void raise_os_error(const std::string& path, int error, int fallback) {
  // PyErr_SetFromErrnoWithFilenameObject reads errno itself and picks the OSError subclass by it,
  // so ENOENT gives FileNotFoundError. The GIL must be held.
  errno = error != 0 ? error : fallback;
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, py::str(path).ptr());
  throw py::error_already_set();
}

// The file `path` opened for reading, as the programs open it.
OpenedFile opened(const std::string& path) {
  // Cleared so that an open that fails without setting errno leaves 0, which raise_os_error
  // replaces by EISDIR.
  errno = 0;
  OpenedFile file = open_nonblocking(path.c_str());
  if (!file.fd.valid()) raise_os_error(path, errno, EISDIR);
  return file;
}

// The bytes of a buffer object, held for as long as the object lives.
struct HeldBytes {
  // The request keeps the buffer exported, so a bytearray cannot be resized while text() points
  // into it. Nothing is copied: the view is good only while this object lives, and its
  // destruction, which releases the buffer, needs the GIL.
  explicit HeldBytes(const py::object& source) : buffer(py::buffer(source).request()) {}
  std::string_view text() const {
    return {static_cast<const char*>(buffer.ptr), static_cast<std::size_t>(buffer.size * buffer.itemsize)};
  }
  py::buffer_info buffer;
};

template <class Variant>
Kernel read_with(TextStream& text, std::string_view name, std::string_view program) {
  // The variant's Weight type selects both how the text is read and the syntax the hint names. A
  // reading that stops early still returns its kernel, with one note beside it; a clean one leaves
  // the notes empty.
  const auto reading = read_kernel_with_notes<typename Variant::Arithmetic::Weight>(text);
  Kernel kernel{reading.kernel, {}};
  if (const std::optional<std::string> hint = kernel_hint(name, reading)) {
    kernel.notes.push_back(std::string(program) + ": " + *hint);
  }
  return kernel;
}

Kernel read_text(TextStream& text, std::string_view name, const std::string& program) {
  return is_floatmix(program) ? read_with<FloatMix>(text, name, program) : read_with<FixedMix>(text, name, program);
}

}  // namespace

Kernel read_kernel(const py::object& source, const std::string& program) {
  // The answer is dropped and asked for again in read_text. Asked here, a name it throws on fails
  // before the source is looked at and while the GIL is held.
  is_floatmix(program);
  const std::optional<std::string> path = path_of(source);
  if (!path) {
    const HeldBytes bytes(source);
    TextStream text(bytes.text());
    // A run names the kernel it is given kernel.txt.
    return read_text(text, "kernel.txt", program);
  }
  // A FIFO's reads wait for its writer, without holding up Python's other threads.
  const py::gil_scoped_release unlocked;
  errno = 0;
  const UniqueFd file = open_blocking(path->c_str());
  if (!file.valid()) {
    // errno is copied first because taking the GIL may change it, and the GIL must be back before
    // a Python exception is built.
    const int error = errno;
    const py::gil_scoped_acquire locked;
    raise_os_error(*path, error, EISDIR);
  }
  // The reading runs without the GIL, so read_text and what it calls must keep to C++ values and
  // touch no Python object.
  TextStream text(file.get());
  return read_text(text, *path, program);
}

Picture read_pcx(const py::object& source) {
  const std::optional<std::string> path = path_of(source);
  std::optional<HeldBytes> bytes;
  KitPicture file;
  if (path) {
    file = picture_from(opened(*path));
  } else {
    // The optional stands outside the branch so that the buffer outlives the loading, whose
    // KitPicture is built from a pointer into it.
    bytes.emplace(source);
    const std::string_view text = bytes->text();
    file = picture_in_memory({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  Picture picture;
  // The loading, on a machine of its own, reads through that machine's kit.
  Machine machine;
  Screen screen;
  // Failures are recorded, not raised: a reported step fills its own slot in statuses and adds a
  // message, cut at 127 characters. The arrays below are filled from the screen whatever was
  // reported.
  load_picture_onto(machine, std::move(file), screen, [&](LoadStep step, KitStatus status) {
    picture.statuses[static_cast<std::size_t>(step)] = status_code(status);
    char line[128];
    std::snprintf(line, sizeof line, load_failure_message(step), status_code(status));
    picture.messages.emplace_back(line);
    return true;
  });
  picture.pixels = py::array_t<std::uint8_t>({screen_height, screen_width});
  std::memcpy(picture.pixels.mutable_data(), screen.pixels.data(), screen.pixels.size());
  picture.palette = py::array_t<std::uint8_t>({256, 3});
  auto entries = picture.palette.mutable_unchecked<2>();
  for (py::ssize_t i = 0; i < 256; ++i) {
    const Rgb& entry = screen.colours[static_cast<std::size_t>(i)];
    entries(i, 0) = entry.red;
    entries(i, 1) = entry.green;
    entries(i, 2) = entry.blue;
  }
  return picture;
}

void write_pcx(const py::object& path, const py::object& pixels, const py::object& palette) {
  const std::optional<std::string> name = path_of(path);
  if (!name) throw py::type_error("path must be a str or os.PathLike");
  const py::array picture = two_dimensional_pixels(pixels, "pixels");
  // The loop below reads through unchecked, which tests no bounds, so the shape must be settled
  // first. A 320 x 200 array is turned away, not transposed.
  if (picture.shape(0) != screen_height || picture.shape(1) != screen_width) {
    throw py::value_error("pixels must be 200 x 320 (rows x columns), as the programs save them");
  }
  const py::array colours = six_bit_palette(palette);
  Screen screen;
  const auto cells = picture.unchecked<std::uint8_t, 2>();
  for (int y = 0; y < screen_height; ++y)
    for (int x = 0; x < screen_width; ++x) screen.pixels[pixel_offset(x, y)] = cells(y, x);
  const auto entries = colours.unchecked<std::uint8_t, 2>();
  for (py::ssize_t i = 0; i < 256; ++i) {
    screen.colours[static_cast<std::size_t>(i)] = Rgb{entries(i, 0), entries(i, 1), entries(i, 2)};
  }
  // Cleared so that a failed save that sets no errno is raised as EIO at the end.
  errno = 0;
  Machine machine;
  const KitStatus status = screen_to_file(machine, name->c_str(), screen);
  if (status == KitStatus::ok) return;
  if (status == KitStatus::own_descriptor) {
    errno = EBADF;
    PyErr_SetString(PyExc_OSError, ("not saved: " + *name + " names one of this process's own descriptors").c_str());
    throw py::error_already_set();
  }
  raise_os_error(*name, errno, EIO);
}

}  // namespace convolver::python
