#pragma once
// What the module hands to Python: a kernel as one of the programs reads it
// and a picture as a run loads it, and the checks of the arrays it is given.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "kernel/kernel_matrix.hpp"
#include "picture/screen.hpp"

namespace convolver::python {

namespace py = pybind11;

// The nine weights as floatmix (float) or fixedmix (16-bit) holds them.
using AnyKernel = std::variant<KernelMatrix<float>, KernelMatrix<std::int16_t>>;

struct Kernel {
  AnyKernel matrix;
  std::vector<std::string> notes;  // the hints the program prints on standard error

  std::string program() const { return matrix.index() == 0 ? "floatmix" : "fixedmix"; }
};

struct Picture {
  py::array_t<std::uint8_t> pixels;   // (200, 320) colour indices
  py::array_t<std::uint8_t> palette;  // (256, 3) 6-bit components
  std::array<int, 3> statuses{};      // palette from file, set palette, file to display
  std::vector<std::string> messages;  // the console lines a run prints for the failed steps
};

// `program` as "floatmix" or "fixedmix"; ValueError for any other name.
bool is_floatmix(const std::string& program);
// The weights of `kernel` as a (3, 3) float32 or int16 array.
py::array kernel_weights(const Kernel& kernel);
// A kernel of `program` with the (3, 3) `weights`, which must be exact in its type.
Kernel kernel_from_weights(const std::string& program, const py::object& weights);

// `object` as a 2-D uint8 numpy array (any strides); TypeError or ValueError otherwise.
py::array two_dimensional_pixels(const py::handle& object, const char* name);
// `object` as a (256, 3) uint8 palette of 6-bit values; TypeError or ValueError otherwise.
py::array six_bit_palette(const py::handle& object);
// A picture of any 2-D uint8 `pixels` with `palette`, copied, with statuses 0.
Picture picture_from_arrays(const py::object& pixels, const py::object& palette);
// The scale argument in the programs' 16-bit range; ValueError otherwise.
std::int16_t scale_argument(long long scale);

// The picture as a PNG file, each index in the colour its palette entry shows.
py::bytes picture_png(const py::array_t<std::uint8_t>& pixels, const py::array_t<std::uint8_t>& palette);

Kernel read_kernel(const py::object& source, const std::string& program);
Picture read_pcx(const py::object& source);
void write_pcx(const py::object& path, const py::object& pixels, const py::object& palette);
py::array convolve(const py::object& pixels, const Kernel& kernel, long long scale);
py::dict trace(const py::object& pixels, const Kernel& kernel, long long x, long long y, long long scale);

}  // namespace convolver::python
