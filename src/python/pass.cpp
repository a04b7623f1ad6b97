// The pass and the pixel trace over numpy arrays of any size and strides.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "convolve/convolve.hpp"
#include "convolve/convolve_rows.hpp"
#include "mixcheck/pixel_trace.hpp"
#include "python/objects.hpp"

namespace convolver::python {
namespace {

// A 2-D array of colour indices as the pass reads it: (x, y) is column x of row y.
struct ArrayPixels {
  const std::uint8_t* data;
  py::ssize_t row_stride;
  py::ssize_t column_stride;
  int operator()(int x, int y) const { return data[y * row_stride + x * column_stride]; }
};

ArrayPixels pixels_of(const py::array& pixels) {
  return {static_cast<const std::uint8_t*>(pixels.data()), pixels.strides(0), pixels.strides(1)};
}

// Every output with a full neighbourhood, one at a time; the frame stays 0.
template <class Arithmetic>
void convolve_by_pixel(const KernelMatrix<typename Arithmetic::Weight>& kernel, std::int16_t scale,
                       const ArrayPixels& source, py::ssize_t height, py::ssize_t width, std::uint8_t* result) {
  [[maybe_unused]] const DoubleRoundingScope exact_taps;
  for (py::ssize_t y0 = 0; y0 + 3 <= height; ++y0) {
    std::uint8_t* row = result + (y0 + 1) * width + 1;
    for (py::ssize_t x0 = 0; x0 + 3 <= width; ++x0) {
      row[x0] = static_cast<std::uint8_t>(
          convolve_pixel<Arithmetic>(kernel, scale, static_cast<int>(x0), static_cast<int>(y0), IgnoreTaps{}, source));
    }
  }
}

// The row passes read the array's rows where they lie and write the
// outputs straight into the result's rows; they take arrays at least
// min_row_pass_width wide, and the narrower ones go a pixel at a time.
template <class Arithmetic>
void convolve_array(const KernelMatrix<typename Arithmetic::Weight>& kernel, std::int16_t scale,
                    const ArrayPixels& source, py::ssize_t height, py::ssize_t width, std::uint8_t* result) {
  if (width < min_row_pass_width) {
    convolve_by_pixel<Arithmetic>(kernel, scale, source, height, width, result);
  } else if (height >= 3) {
    const PictureRows picture = {source.data, source.row_stride, source.column_stride, static_cast<int>(width),
                                 static_cast<int>(height)};
    RowPassBuffers buffers(picture.width);
    convolve_picture<Arithmetic>(picture, kernel, scale, RowMajorOutputs{result, width}, fastest_instruction_set(),
                                 buffers.memory());
  }
}

// Sets the frame one pixel wide to 0, and all of an array under 3 x 3: the
// pass writes every other pixel.
void clear_frame(std::uint8_t* result, py::ssize_t height, py::ssize_t width) {
  if (height < 3 || width < 3) {
    std::fill_n(result, height * width, std::uint8_t{0});
    return;
  }
  std::fill_n(result, width, std::uint8_t{0});
  for (py::ssize_t y = 1; y < height - 1; ++y) {
    result[y * width] = 0;
    result[y * width + width - 1] = 0;
  }
  std::fill_n(result + (height - 1) * width, width, std::uint8_t{0});
}

py::dict tap_dict(const TapStep& step, bool floatmix) {
  py::dict tap;
  tap["row"] = step.row;
  tap["column"] = step.column;
  tap["pixel"] = step.pixel;
  if (floatmix) {
    tap["weight"] = step.weight;
    tap["product"] = step.product;
    tap["exact_sum"] = step.exact_sum;
    tap["sum"] = step.sum;
    tap["rounded"] = step.rounded;
  } else {
    tap["weight"] = static_cast<long long>(step.weight);
    tap["product"] = static_cast<long long>(step.product);
    tap["exact_sum"] = static_cast<long long>(step.exact_sum);
    tap["sum"] = static_cast<long long>(step.sum);
    tap["wrapped"] = step.wrapped;
  }
  return tap;
}

}  // namespace

py::array convolve(const py::object& pixels, const Kernel& kernel, long long scale) {
  const py::array source = two_dimensional_pixels(pixels, "pixels");
  const std::int16_t shift = scale_argument(scale);
  const py::ssize_t height = source.shape(0);
  const py::ssize_t width = source.shape(1);
  // The passes count rows and columns in int.
  if (height > std::numeric_limits<int>::max() || width > std::numeric_limits<int>::max()) {
    throw py::value_error("pixels has more than " + std::to_string(std::numeric_limits<int>::max()) +
                          " rows or columns");
  }
  py::array_t<std::uint8_t> result({height, width});
  std::uint8_t* output = result.mutable_data();
  const ArrayPixels input = pixels_of(source);
  {
    const py::gil_scoped_release unlocked;
    clear_frame(output, height, width);
    if (std::holds_alternative<KernelMatrix<float>>(kernel.matrix)) {
      convolve_array<FloatArithmetic>(std::get<KernelMatrix<float>>(kernel.matrix), shift, input, height, width,
                                      output);
    } else {
      convolve_array<FixedArithmetic>(std::get<KernelMatrix<std::int16_t>>(kernel.matrix), shift, input, height, width,
                                      output);
    }
  }
  return result;
}

py::dict trace(const py::object& pixels, const Kernel& kernel, long long x, long long y, long long scale) {
  const py::array source = two_dimensional_pixels(pixels, "pixels");
  const std::int16_t shift = scale_argument(scale);
  if (x < 1 || y < 1 || x > source.shape(1) - 2 || y > source.shape(0) - 2) {
    throw py::value_error("(" + std::to_string(x) + ", " + std::to_string(y) +
                          ") has no full neighbourhood in a picture of " + std::to_string(source.shape(1)) + " x " +
                          std::to_string(source.shape(0)) + " pixels");
  }
  const ArrayPixels input = pixels_of(source);
  const bool floatmix = std::holds_alternative<KernelMatrix<float>>(kernel.matrix);
  const PixelTrace steps = std::visit(
      [&](const auto& matrix) { return trace_pixel(matrix, shift, static_cast<int>(x), static_cast<int>(y), input); },
      kernel.matrix);
  py::list taps;
  for (const TapStep& step : steps.taps) taps.append(tap_dict(step, floatmix));
  py::dict result;
  result["program"] = kernel.program();
  result["x"] = x;
  result["y"] = y;
  result["taps"] = taps;
  const double sum = steps.final_sum;
  if (floatmix) {
    result["sum"] = sum;
    result["clamped"] = std::isnan(sum) ? sum : sum < 0 ? 0.0 : sum > 255 ? 255.0 : sum;
  } else {
    result["sum"] = static_cast<long long>(sum);
    result["clamped"] = steps.clamped;
  }
  // The clamped sum as an integer: rounded half up in floating point.
  result["value"] = steps.clamped;
  result["shift"] = shift & 31;
  result["shifted"] = steps.clamped >> (shift & 31);
  result["result"] = steps.stored;
  return result;
}

}  // namespace convolver::python
