// The kernel's weights as arrays and the checks of the arrays and numbers
// the calls are given.

#include <cstdint>
#include <limits>
#include <string>

#include "python/objects.hpp"

namespace convolver::python {

// An unknown name throws, so a caller may take false to mean fixedmix.
bool is_floatmix(const std::string& program) {
  if (program == "floatmix") return true;
  if (program == "fixedmix") return false;
  throw py::value_error("program must be \"floatmix\" or \"fixedmix\", not \"" + program + "\"");
}

py::array kernel_weights(const Kernel& kernel) {
  return std::visit(
      [](const auto& matrix) {
        using Weight = std::decay_t<decltype(matrix[0][0])>;
        // The array is allocated on each call, so writing to it from Python leaves the kernel
        // unchanged.
        py::array_t<Weight> weights({3, 3});
        auto cells = weights.template mutable_unchecked<2>();
        for (py::ssize_t r = 0; r < 3; ++r)
          for (py::ssize_t c = 0; c < 3; ++c) cells(r, c) = weight_at(matrix, static_cast<int>(r), static_cast<int>(c));
        // The visitor must return one type for both kinds of matrix, so the typed array leaves as
        // a plain py::array.
        return py::array(weights);
      },
      kernel.matrix);
}

Kernel kernel_from_weights(const std::string& program, const py::object& weights) {
  const bool floatmix = is_floatmix(program);
  const py::module_ numpy = py::module_::import("numpy");
  // asarray also accepts nested lists, whose element type numpy then chooses: [[0, 1, 0], ...]
  // becomes an integer array.
  const py::array given = numpy.attr("asarray")(weights);
  if (given.ndim() != 2 || given.shape(0) != 3 || given.shape(1) != 3) {
    throw py::value_error("the weights must be a 3 x 3 array");
  }
  // numpy's kind letters are f for floating point, i for signed and u for unsigned integers.
  // Arrays of bool, complex numbers or objects have other letters and are refused for both
  // programs.
  const char kind = given.dtype().kind();
  Kernel kernel;
  if (floatmix) {
    if (kind != 'f' && kind != 'i' && kind != 'u') throw py::type_error("floatmix weights must be numbers");
    const auto cells = py::array_t<float, py::array::forcecast>(given).unchecked<2>();
    KernelMatrix<float> matrix{};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) weight_at(matrix, r, c) = cells(r, c);
    kernel.matrix = matrix;
  } else {
    // The type decides, not the values: 2.0 is refused although it is whole.
    if (kind != 'i' && kind != 'u') throw py::type_error("fixedmix weights must be integers");
    const auto cells = py::array_t<long long, py::array::forcecast>(given).unchecked<2>();
    KernelMatrix<std::int16_t> matrix{};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        const long long weight = cells(r, c);
        // The range is tested in the wide type before the cast; 40000 would otherwise turn into
        // -25536.
        if (weight < std::numeric_limits<std::int16_t>::min() || weight > std::numeric_limits<std::int16_t>::max()) {
          throw py::value_error("fixedmix weights are 16-bit: -32768 to 32767");
        }
        weight_at(matrix, r, c) = static_cast<std::int16_t>(weight);
      }
    }
    kernel.matrix = matrix;
  }
  return kernel;
}

py::array two_dimensional_pixels(const py::handle& object, const char* name) {
  if (!py::isinstance<py::array>(object)) {
    throw py::type_error(std::string(name) + " must be a numpy array of uint8, not " +
                         std::string(py::str(py::type::of(object).attr("__name__"))));
  }
  // This borrows the caller's array without a copy, so its strides may be anything and later
  // writes by the caller show through.
  py::array pixels = py::reinterpret_borrow<py::array>(object);
  // check_ compares the dtype and converts nothing, so an int64 array is an error even if its
  // values would fit.
  if (!py::array_t<std::uint8_t>::check_(pixels)) {
    throw py::type_error(std::string(name) + " must be of dtype uint8, not " + std::string(py::str(pixels.dtype())));
  }
  if (pixels.ndim() != 2) {
    throw py::value_error(std::string(name) + " must be 2-D, not " + std::to_string(pixels.ndim()) + "-D");
  }
  return pixels;
}

py::array six_bit_palette(const py::handle& object) {
  if (!py::isinstance<py::array>(object) || !py::array_t<std::uint8_t>::check_(object)) {
    throw py::type_error("palette must be a numpy array of uint8");
  }
  py::array palette = py::reinterpret_borrow<py::array>(object);
  if (palette.ndim() != 2 || palette.shape(0) != 256 || palette.shape(1) != 3) {
    throw py::value_error("palette must be 256 x 3 (red, green, blue)");
  }
  // unchecked leaves out bounds tests on each access, so the shape must be verified first.
  const auto entries = palette.unchecked<std::uint8_t, 2>();
  for (py::ssize_t i = 0; i < 256; ++i) {
    if (entries(i, 0) > 63 || entries(i, 1) > 63 || entries(i, 2) > 63) {
      throw py::value_error("palette values are 6-bit: 0 to 63");
    }
  }
  return palette;
}

Picture picture_from_arrays(const py::object& pixels, const py::object& palette) {
  const py::module_ numpy = py::module_::import("numpy");
  Picture picture;
  // numpy.array copies by default, which separates the picture from arrays the caller may go on
  // changing. The statuses keep their initial zeros and the messages stay empty.
  picture.pixels = numpy.attr("array")(two_dimensional_pixels(pixels, "pixels"));
  picture.palette = numpy.attr("array")(six_bit_palette(palette));
  return picture;
}

// The wide parameter lets a value such as 40000 arrive here and raise ValueError, where a 16-bit
// parameter would fail in pybind11's own conversion with a TypeError.
std::int16_t scale_argument(long long scale) {
  if (scale < std::numeric_limits<std::int16_t>::min() || scale > std::numeric_limits<std::int16_t>::max()) {
    throw py::value_error("scale is 16-bit: -32768 to 32767");
  }
  return static_cast<std::int16_t>(scale);
}

}  // namespace convolver::python
