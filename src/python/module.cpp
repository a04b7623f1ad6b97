// The Python module `convolver`: the programs' kernel reader, picture
// loading, save, pass and pixel trace over numpy arrays, and whole runs.

#include <pybind11/stl.h>

#include "python/objects.hpp"

namespace py = pybind11;
using convolver::python::Kernel;
using convolver::python::Picture;

// The body runs when Python imports the module, and the name given here must match the extension's
// file name. Kernel and Picture are registered before the functions that use them, so that the
// signatures pybind11 generates show the Python class names instead of C++ types.
PYBIND11_MODULE(convolver, module) {
  namespace python = convolver::python;
  module.doc() =
      "The exact arithmetic of floatmix and fixedmix for numpy: their kernel reader, picture loader and writer, "
      "3 x 3 pass and pixel trace, compiled from the programs' own sources.";

  // The constructor is a factory: kernel_from_weights checks its arguments and returns a kernel by
  // value, or throws before an object exists. The properties have no setters. `notes` is converted
  // to a new list on each access, through pybind11/stl.h, so appending to that list does not
  // change the kernel.
  py::class_<Kernel>(module, "Kernel",
                     "Nine weights as floatmix (float32) or fixedmix (int16) reads them from a kernel file.")
      .def(py::init(&python::kernel_from_weights), py::arg("program"), py::arg("weights"),
           "Kernel(program, weights): a kernel of \"floatmix\" (weights rounded to float32) or \"fixedmix\" "
           "(16-bit integer weights) from a 3 x 3 array, with no notes.")
      .def_property_readonly("weights", &python::kernel_weights,
                             "The weights, a new 3 x 3 array (float32 for floatmix, int16 for fixedmix); row r, "
                             "column c weighs the pixel at the neighbourhood's top-left corner plus (c, r).")
      .def_property_readonly("program", &Kernel::program, "\"floatmix\" or \"fixedmix\".")
      .def_readonly("notes", &Kernel::notes,
                    "The hints the program prints on standard error for this kernel file, one string each.")
      .def("__repr__",
           [](const Kernel& kernel) {
             // tolist turns the numpy array into nested Python lists, so the text reads like a
             // constructor call: convolver.Kernel('fixedmix', [[0, 0, 0], [0, 1, 0], [0, 0, 0]]).
             return "convolver.Kernel(" + py::repr(py::str(kernel.program())).cast<std::string>() + ", " +
                    py::repr(python::kernel_weights(kernel).attr("tolist")()).cast<std::string>() + ")";
           })
      .def("__eq__",
           [](const Kernel& kernel, const Kernel& other) {
             // The weights are compared as raw bytes, not as numbers: 0.0 and -0.0 differ, while a
             // NaN equals a NaN with the same bits. Kernels of different programs are unequal even
             // with the same weights. As __eq__ is defined without __hash__, pybind11 makes the
             // class unhashable, so a kernel cannot be a dictionary key.
             return kernel.program() == other.program() && kernel.notes == other.notes &&
                    python::kernel_weights(kernel).attr("tobytes")().equal(
                        python::kernel_weights(other).attr("tobytes")());
           })
      .def(py::pickle(
          [](const Kernel& kernel) {
            // The order of this tuple is the pickle's format and must agree with the indices read
            // below. The weights travel as an array, which keeps their dtype: int16 passes the
            // integer check when a fixedmix kernel is rebuilt.
            return py::make_tuple(kernel.program(), python::kernel_weights(kernel), kernel.notes);
          },
          [](const py::tuple& state) {
            // The length is tested before the elements are read, so a tuple of another size gives
            // a clear ValueError.
            if (state.size() != 3) throw py::value_error("not a pickled convolver.Kernel");
            // Rebuilding goes through the constructor's function, so the program name and the
            // weights' shape and type are checked again.
            Kernel kernel = python::kernel_from_weights(state[0].cast<std::string>(), state[1]);
            // kernel_from_weights leaves the notes empty. Without this line a kernel read with
            // hints would lose them and no longer equal its unpickled copy.
            kernel.notes = state[2].cast<std::vector<std::string>>();
            return kernel;
          }));

  // `pixels` and `palette` give out the very arrays the picture holds: the attributes cannot be
  // replaced, but writing to an element of a writable array changes the picture. `statuses` and
  // `messages` are converted to new lists on each access, so changes to those lists are lost.
  py::class_<Picture>(module, "Picture",
                      "A picture as a run loads it onto the 320 x 200 screen, with the statuses and console lines "
                      "of its loading steps.")
      .def(py::init(&python::picture_from_arrays), py::arg("pixels"), py::arg("palette"),
           "Picture(pixels, palette): a result or any 2-D uint8 array with a (256, 3) uint8 palette of 6-bit "
           "values, to show it in a notebook; its statuses are 0.")
      .def_readonly("pixels", &Picture::pixels, "The screen's colour indices, a (200, 320) uint8 array.")
      .def_readonly("palette", &Picture::palette,
                    "The colour table, a (256, 3) uint8 array of the 6-bit values read (red, green, blue).")
      .def_readonly("statuses", &Picture::statuses,
                    "The status of each loading step (palette from file, set palette, file to display): 0 or the "
                    "programs' negative code.")
      .def_readonly("messages", &Picture::messages, "The console lines a run prints for the steps that failed.")
      .def(
          "_repr_png_", [](const Picture& picture) { return python::picture_png(picture.pixels, picture.palette); },
          "The picture as PNG bytes, in its palette's colours, for notebooks.")
      .def("__repr__",
           [](const Picture& picture) {
             return "<convolver.Picture 320 x 200, statuses " +
                    py::repr(py::cast(picture.statuses)).cast<std::string>() + ">";
           })
      .def(py::pickle(
          [](const Picture& picture) {
            // All four members are saved, so a picture keeps its loading statuses and messages as
            // well as its colours.
            return py::make_tuple(picture.pixels, picture.palette, picture.statuses, picture.messages);
          },
          [](const py::tuple& state) {
            if (state.size() != 4) throw py::value_error("not a pickled convolver.Picture");
            // The members are filled one by one, since picture_from_arrays would leave the
            // statuses at 0 and the messages empty.
            Picture picture;
            picture.pixels = state[0].cast<py::array_t<std::uint8_t>>();
            picture.palette = state[1].cast<py::array_t<std::uint8_t>>();
            // The conversion needs exactly three entries; a sequence of another length raises an
            // error.
            picture.statuses = state[2].cast<std::array<int, 3>>();
            picture.messages = state[3].cast<std::vector<std::string>>();
            return picture;
          }));

  // `source` is taken as a plain Python object, so pybind11 does not choose between bytes and a
  // path; that is left to read_kernel.
  module.def("read_kernel", &python::read_kernel, py::arg("source"), py::arg("program"),
             "read_kernel(source, program) -> Kernel\n\n"
             "Reads a kernel file exactly as `program` (\"floatmix\" or \"fixedmix\") reads it. `source` is the "
             "file's bytes or a path (str or os.PathLike). The notes are the hints the program would print; a file "
             "that cannot be opened raises OSError.");
  module.def("read_pcx", &python::read_pcx, py::arg("source"),
             "read_pcx(source) -> Picture\n\n"
             "Loads a PCX picture as a run loads it onto the screen: from its bytes or a path (str or "
             "os.PathLike). A damaged file gives the statuses and console lines the programs would show; a file "
             "that cannot be opened raises OSError.");
  // Both arrays are passed as plain objects. An array_t parameter would by default convert another
  // dtype silently, and the promised TypeError could not be raised.
  module.def("write_pcx", &python::write_pcx, py::arg("path"), py::arg("pixels"), py::arg("palette"),
             "write_pcx(path, pixels, palette) -> None\n\n"
             "Saves a (200, 320) uint8 picture with a (256, 3) uint8 palette of 6-bit values as the programs "
             "save: the file is replaced only once it is written whole. ValueError for another shape or a value "
             "above 63, TypeError for another dtype, OSError with the system's reason when the save fails (the "
             "old file is kept).");
  // There is no call_guard to release the GIL here, because convolve needs it while it checks the
  // arguments and allocates the result. It lets go only around the arithmetic, which touches no
  // Python objects.
  module.def("convolve", &python::convolve, py::arg("pixels"), py::arg("kernel"), py::arg("scale") = 0,
             "convolve(pixels, kernel, scale=0) -> numpy.ndarray\n\n"
             "The program's 3 x 3 pass over any 2-D uint8 array (any size, any strides): a new uint8 array of "
             "the same shape, with a frame one pixel wide of colour 0 (all 0 under 3 x 3). The result of each "
             "pixel is clamped to 0..255 and shifted right by scale & 31, as the -s option does. Releases the "
             "GIL; safe from many threads at once.");
  // Here x comes before y, while numpy indexes the same pixel as [y, x]. The valid range is 1 to
  // width - 2 and 1 to height - 2, so a 3 x 3 array has only (1, 1). As only five bits of the
  // scale count, a scale of 33 shifts by 1 and turns a clamped 200 into 100.
  module.def("trace", &python::trace, py::arg("pixels"), py::arg("kernel"), py::arg("x"), py::arg("y"),
             py::arg("scale") = 0,
             "trace(pixels, kernel, x, y, scale=0) -> dict\n\n"
             "The trace mixcheck prints for output pixel (x, y), column x of row y, which must have a full "
             "neighbourhood: the nine taps in order (row, column, weight, pixel, product, exact_sum, sum after "
             "the tap, and whether it wrapped or rounded), then sum, clamped, value (rounded half up in floating "
             "point), shift, shifted and result, the value the pass stores.");
  // Everything after kw_only must be named, so the kernel's and the picture's bytes cannot be
  // swapped by position. The default for `args` is converted to a Python list once, at import,
  // which needs the vector conversion from pybind11/stl.h.
  module.def("run", &python::whole_run, py::arg("program"), py::kw_only(), py::arg("kernel"), py::arg("picture"),
             py::arg("args") = std::vector<std::string>{},
             "run(program, *, kernel, picture, args=[]) -> dict\n\n"
             "A whole run of `program` (\"floatmix\" or \"fixedmix\") on the kernel file's and the picture's "
             "bytes, as kernel.txt and picture.pcx in a fresh folder of its own, with `args` after them: "
             "{\"stdout\": bytes, \"stderr\": bytes, \"status\": int, \"files\": {name: bytes}}, the files it made "
             "or changed in that folder. The bytes are the native program's under LC_ALL=C.UTF-8 with standard "
             "input at its end and no display. The run happens in this process on a machine of its own and "
             "changes nothing of the process (signal handlers, current folder, umask, standard descriptors); it "
             "releases the GIL, and many threads may run at once. Its names stay beneath its folder: a save "
             "outside it (an absolute name, ../, /dev/stdout) fails as a save the run cannot make.");
}
