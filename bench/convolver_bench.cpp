// Time per call and pixels per second of the steps of a run, on the sample
// picture: the pass in both arithmetics (and, for comparison, the pass one
// get-pixel at a time and OpenCV's filter2D on the same 8-bit picture), the
// loading, the redraw and the save; and the PCX codec on photo-like pictures.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "convolve/arithmetic.hpp"
#include "convolve/convolve.hpp"
#include "convolve/convolve_rows.hpp"
#include "dos/kit.hpp"
#include "dos/machine.hpp"
#include "dos/video.hpp"
#include "large_picture.hpp"
#include "pcx/pcx_read.hpp"
#include "pcx/pcx_write.hpp"
#include "photo_picture.hpp"
#include "run/load.hpp"
#include "run/redraw.hpp"
#include "run/save.hpp"

#ifdef CONVOLVER_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace convolver {
namespace {

constexpr double outputs_per_pass = double{screen_width - 2} * (screen_height - 2);
constexpr double pixels_per_screen = double{screen_pixels};

// The 3 x 3 box blur in both arithmetics, as the programs read
// kernels/floatmix/blur.txt and kernels/fixedmix/blur.txt (with -s 3).
const KernelMatrix<float> float_blur = {{{0.11111111f, 0.11111111f, 0.11111111f},
                                         {0.11111111f, 0.11111111f, 0.11111111f},
                                         {0.11111111f, 0.11111111f, 0.11111111f}}};
// Weights too far apart for the fused float pass to be proven exact: the
// float pass then rounds every tap through double.
const KernelMatrix<float> float_wide_range = {{{0.11111111f, 0.11111111f, 0.11111111f},
                                               {0.11111111f, 0x1p30f, 0.11111111f},
                                               {0.11111111f, 0.11111111f, 0.11111111f}}};
// Short weights (kernels/floatmix/gaussian.txt): every product is exact in
// single precision, and the baseline code adds four floats at a time.
const KernelMatrix<float> float_gaussian = {
    {{0.0625f, 0.125f, 0.0625f}, {0.125f, 0.25f, 0.125f}, {0.0625f, 0.125f, 0.0625f}}};
const KernelMatrix<std::int16_t> fixed_blur = {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}};
constexpr std::int16_t fixed_blur_scale = 3;

// Where the pictures are written: a scratch folder beside the build on disk,
// and one on tmpfs, where fsync costs nothing.
std::string scratch_on_disk;
std::string scratch_in_memory = "/dev/shm";
std::string large_picture;

ResultImage result;
Palette palette;
// The machine every case runs on, off-screen.
Machine machine(settings_asking_for("none"));

void load_sample() {
  if (load_picture(machine, open_nonblocking(CONVOLVER_SAMPLE_PICTURE), palette) != LoadOutcome::loaded) {
    std::fprintf(stderr, "cannot load %s\n", CONVOLVER_SAMPLE_PICTURE);
    std::exit(1);
  }
}

void count_pixels(benchmark::State& state, double pixels) {
  state.counters["pixels"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);
}

// The pass on the sample picture, reading the Screen by rows (the programs'
// pass) or, as the original did, by nine get-pixel calls per output.
enum class Reading { by_row, by_pixel };

template <class Arithmetic>
void time_pass(benchmark::State& state, const KernelMatrix<typename Arithmetic::Weight>& kernel, std::int16_t scale,
               Reading reading, InstructionSet code = fastest_instruction_set()) {
  if (!runs_here(code)) {
    state.SkipWithError("this processor does not have the instruction set");
    return;
  }
  load_sample();
  for (auto _ : state) {
    if (reading == Reading::by_row) {
      convolve_image<Arithmetic>(machine.video, screen_width, screen_height, kernel, scale, result, code);
    } else {
      convolve_image_by_pixel<Arithmetic>(machine.video, screen_width, screen_height, kernel, scale, result);
    }
    benchmark::DoNotOptimize(result);
  }
  count_pixels(state, outputs_per_pass);
}

void BM_convolve_image_fixed(benchmark::State& state) {
  time_pass<FixedArithmetic>(state, fixed_blur, fixed_blur_scale, Reading::by_row);
}
void BM_convolve_image_float(benchmark::State& state) {
  time_pass<FloatArithmetic>(state, float_blur, 0, Reading::by_row);
}
void BM_convolve_image_float_wide_range(benchmark::State& state) {
  time_pass<FloatArithmetic>(state, float_wide_range, 0, Reading::by_row);
}
// The row pass in the baseline code, as processors without AVX2 run it.
void BM_convolve_image_baseline_fixed(benchmark::State& state) {
  time_pass<FixedArithmetic>(state, fixed_blur, fixed_blur_scale, Reading::by_row, InstructionSet::baseline);
}
void BM_convolve_image_baseline_float(benchmark::State& state) {
  time_pass<FloatArithmetic>(state, float_blur, 0, Reading::by_row, InstructionSet::baseline);
}
void BM_convolve_image_float_short_weights(benchmark::State& state) {
  time_pass<FloatArithmetic>(state, float_gaussian, 0, Reading::by_row);
}
void BM_convolve_image_baseline_float_short_weights(benchmark::State& state) {
  time_pass<FloatArithmetic>(state, float_gaussian, 0, Reading::by_row, InstructionSet::baseline);
}
void BM_convolve_image_by_pixel_fixed(benchmark::State& state) {
  time_pass<FixedArithmetic>(state, fixed_blur, fixed_blur_scale, Reading::by_pixel);
}
void BM_convolve_image_by_pixel_float(benchmark::State& state) {
  time_pass<FloatArithmetic>(state, float_blur, 0, Reading::by_pixel);
}
BENCHMARK(BM_convolve_image_fixed);
BENCHMARK(BM_convolve_image_float);
BENCHMARK(BM_convolve_image_float_wide_range);
BENCHMARK(BM_convolve_image_baseline_fixed);
BENCHMARK(BM_convolve_image_baseline_float);
BENCHMARK(BM_convolve_image_float_short_weights);
BENCHMARK(BM_convolve_image_baseline_float_short_weights);
BENCHMARK(BM_convolve_image_by_pixel_fixed);
BENCHMARK(BM_convolve_image_by_pixel_float);

#ifdef CONVOLVER_HAVE_OPENCV
// The same box blur over the same 8-bit picture, border pixels included, on
// one thread as our programs run.
void BM_opencv_filter2D(benchmark::State& state) {
  load_sample();
  cv::setNumThreads(static_cast<int>(state.range(0)));
  const cv::Mat source(screen_height, screen_width, CV_8UC1, machine.video.screen.pixels.data());
  const cv::Mat kernel(3, 3, CV_32F, const_cast<float*>(&float_blur[0][0]));
  cv::Mat destination(screen_height, screen_width, CV_8UC1);
  for (auto _ : state) {
    cv::filter2D(source, destination, -1, kernel);
    benchmark::DoNotOptimize(destination.data);
  }
  count_pixels(state, pixels_per_screen);
}
BENCHMARK(BM_opencv_filter2D)->ArgName("threads")->Arg(1)->Arg(0);
#endif

void BM_load_picture(benchmark::State& state, const std::string* file_name) {
  // With the open of the run's existence test, whose descriptor the loading reads.
  for (auto _ : state) benchmark::DoNotOptimize(load_picture(machine, open_nonblocking(file_name->c_str()), palette));
  count_pixels(state, pixels_per_screen);
}
BENCHMARK_CAPTURE(BM_load_picture, sample_320x200, new std::string(CONVOLVER_SAMPLE_PICTURE));
BENCHMARK_CAPTURE(BM_load_picture, large_4000x4000, &large_picture);

// The codec on photo-like pictures, as a run loads its picture and saves its
// result: the image data of a file in memory decoded onto the Screen, and
// the Screen encoded into a file in memory. Eight pictures in turn.
constexpr std::uint32_t photo_count = 8;

struct MemorySink : ByteSink {
  std::vector<std::uint8_t> bytes;
  bool write(std::span<const std::uint8_t> block) override {
    bytes.insert(bytes.end(), block.begin(), block.end());
    return true;
  }
};

std::vector<std::uint8_t> photo_file(std::uint32_t seed) {
  MemorySink file;
  std::vector<std::uint8_t> buffer(64 * 1024);
  write_pcx(make_photo_screen(seed), PixelArea{}, buffer, file);
  return file.bytes;
}

void BM_pcx_decode_photo(benchmark::State& state) {
  std::vector<std::vector<std::uint8_t>> files;
  for (std::uint32_t seed = 1; seed <= photo_count; ++seed) files.push_back(photo_file(seed));
  Screen& screen = machine.video.screen;
  std::size_t bytes = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    const std::vector<std::uint8_t>& file = files[next++ % files.size()];
    ByteSource source(file);
    PcxHeader header;
    read_pcx_header(source, header);
    decode_pcx_image(source, header, 0, 0, screen);
    bytes += file.size();
    benchmark::ClobberMemory();
  }
  state.counters["file bytes"] = benchmark::Counter(double(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_pcx_decode_photo);

void BM_pcx_encode_photo(benchmark::State& state) {
  std::vector<Screen> screens;
  for (std::uint32_t seed = 1; seed <= photo_count; ++seed) screens.push_back(make_photo_screen(seed));
  std::vector<std::uint8_t> buffer(64 * 1024);
  struct CountingSink : ByteSink {
    std::size_t bytes = 0;
    bool write(std::span<const std::uint8_t> block) override {
      bytes += block.size();
      benchmark::DoNotOptimize(block.data());
      return true;
    }
  } sink;
  std::size_t next = 0;
  for (auto _ : state) write_pcx(screens[next++ % screens.size()], PixelArea{}, buffer, sink);
  state.counters["file bytes"] = benchmark::Counter(double(sink.bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_pcx_encode_photo);

void BM_redraw_result(benchmark::State& state) {
  load_sample();
  convolve_image<FloatArithmetic>(machine.video, screen_width, screen_height, float_blur, 0, result);
  for (auto _ : state) {
    redraw_result(machine, screen_width, screen_height, result);
    benchmark::ClobberMemory();
  }
  count_pixels(state, pixels_per_screen);
}
BENCHMARK(BM_redraw_result);

// The save with its fsync calls, on disk and on tmpfs; the difference is
// what the durability of the save costs.
void BM_save_picture(benchmark::State& state, const std::string* folder) {
  load_sample();
  const std::string file_name = *folder + "/bench-save.pcx";
  for (auto _ : state) benchmark::DoNotOptimize(save_picture(machine, file_name.c_str(), screen_width, screen_height));
  ::unlink(file_name.c_str());
  count_pixels(state, pixels_per_screen);
}
BENCHMARK_CAPTURE(BM_save_picture, on_disk, &scratch_on_disk);
BENCHMARK_CAPTURE(BM_save_picture, on_tmpfs, &scratch_in_memory);

}  // namespace
}  // namespace convolver

int main(int argc, char** argv) {
  using namespace convolver;
#ifndef CONVOLVER_HAVE_OPENCV
  std::fprintf(stderr, "OpenCV (libopencv-dev) was not found at build time: skipping BM_opencv_filter2D\n");
#endif
  scratch_on_disk = CONVOLVER_SCRATCH_FOLDER;
  large_picture = scratch_on_disk + "/large-4000x4000.pcx";
  if (!write_large_picture(4000, 4000, large_picture.c_str())) {
    std::perror(large_picture.c_str());
    return 1;
  }
  set_video_mode(machine, video_mode_13h);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  set_video_mode(machine, video_mode_startup);
  ::unlink(large_picture.c_str());
  return 0;
}
