// The pass and the pixel trace over numpy arrays of any size and strides.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "convolve/convolve.hpp"
#include "convolve/convolve_rows.hpp"
#include "convolve/result_strip.hpp"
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

// The row passes work on the 320 x 200 Screen: a larger array goes through
// it in tiles that overlap by the two pixels a neighbourhood spans, and each
// tile's outputs are copied out. A tile at the right or bottom edge moves
// back to keep the whole width or height where the array has it.
struct Tile {
  Screen screen;
  ResultImage outputs;
  RowPassBuffers buffers;
};

// Copies the outputs of a tile, held column by column, into the rows of
// `result` (its pixel (0, 0) at the tile's), sixteen by sixteen turned
// around in vector registers.
void copy_outputs(const ResultImage& outputs, int columns, int rows, std::uint8_t* result, py::ssize_t width) {
  int x = 1;
  for (; x + strip_rows <= columns - 1; x += strip_rows) {
    int y = 1;
    for (; y + strip_rows <= rows - 1; y += strip_rows) {
      std::array<ByteLanes, strip_rows> block;
      for (int i = 0; i < strip_rows; ++i)
        std::memcpy(&block[static_cast<std::size_t>(i)], &outputs.columns[ResultImage::index(x + i, y)], strip_rows);
      transpose_block(block);
      for (int i = 0; i < strip_rows; ++i) {
        std::memcpy(result + (y + i) * width + x, &block[static_cast<std::size_t>(i)], strip_rows);
      }
    }
    for (; y < rows - 1; ++y) {
      for (int i = 0; i < strip_rows; ++i) result[y * width + x + i] = outputs.at(x + i, y);
    }
  }
  for (; x < columns - 1; ++x) {
    for (int y = 1; y < rows - 1; ++y) result[y * width + x] = outputs.at(x, y);
  }
}

template <class Weight>
void convolve_in_tiles(const KernelMatrix<Weight>& kernel, std::int16_t scale, const ArrayPixels& source,
                       py::ssize_t height, py::ssize_t width, std::uint8_t* result) {
  // Every value is below 256, so shifts of 8 and more all give 0.
  const int shift = std::min(scale & 31, 8);
  const InstructionSet code = fastest_instruction_set();
  const auto tile = std::make_unique<Tile>();
  [[maybe_unused]] const DoubleRoundingScope exact_taps;
  for (py::ssize_t next_top = 0; next_top + 2 < height; next_top += screen_height - 2) {
    const py::ssize_t top = std::max<py::ssize_t>(0, std::min<py::ssize_t>(next_top, height - screen_height));
    const int rows = static_cast<int>(std::min<py::ssize_t>(screen_height, height - top));
    for (py::ssize_t next_left = 0; next_left + 2 < width; next_left += screen_width - 2) {
      const py::ssize_t left = std::max<py::ssize_t>(0, std::min<py::ssize_t>(next_left, width - screen_width));
      const int columns = static_cast<int>(std::min<py::ssize_t>(screen_width, width - left));
      for (int y = 0; y < rows; ++y) {
        std::uint8_t* row = &tile->screen.pixels[pixel_offset(0, y)];
        const std::uint8_t* from = source.data + (top + y) * source.row_stride + left * source.column_stride;
        if (source.column_stride == 1) {
          std::memcpy(row, from, static_cast<std::size_t>(columns));
        } else {
          for (int x = 0; x < columns; ++x) row[x] = from[x * source.column_stride];
        }
      }
      convolve_rows(code, kernel, tile->screen, columns, rows, shift, tile->outputs, tile->buffers.memory());
      copy_outputs(tile->outputs, columns, rows, result + top * width + left, width);
    }
  }
}

template <class Arithmetic>
void convolve_array(const KernelMatrix<typename Arithmetic::Weight>& kernel, std::int16_t scale,
                    const ArrayPixels& source, py::ssize_t height, py::ssize_t width, std::uint8_t* result) {
  if (width < min_row_pass_width) {
    convolve_by_pixel<Arithmetic>(kernel, scale, source, height, width, result);
  } else {
    convolve_in_tiles(kernel, scale, source, height, width, result);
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
