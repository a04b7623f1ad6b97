// Feeds files to a fuzz harness's LLVMFuzzerTestOneInput without libFuzzer, so
// that the corpus and every kept crash run as ordinary tests under any
// compiler. Each argument is a file or a directory, whose files are replayed
// in name order.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// A heap copy of exactly the file's size, so that a read past its end is seen;
// the file is closed before the harness runs, as libFuzzer does.
bool read_input(const std::filesystem::path& path, std::vector<std::uint8_t>& input) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  input.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  input.shrink_to_fit();
  return !file.bad();
}

bool replay(const std::filesystem::path& path) {
  std::vector<std::uint8_t> input;
  if (!read_input(path, input)) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  LLVMFuzzerTestOneInput(input.data(), input.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<std::filesystem::path> paths;
    if (std::filesystem::is_directory(argv[i])) {
      for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
        if (entry.is_regular_file()) paths.push_back(entry.path());
      }
      std::sort(paths.begin(), paths.end());
    } else {
      paths.emplace_back(argv[i]);
    }
    for (const auto& path : paths) {
      if (!replay(path)) return 1;
      ++replayed;
    }
  }
  std::fprintf(stderr, "replayed %zu inputs\n", replayed);
  return 0;
}
