// Writes the large test picture: make_large_picture WIDTH HEIGHT OUT.pcx
#include <cstdio>
#include <cstdlib>

#include "large_picture.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_large_picture WIDTH HEIGHT OUT.pcx\n");
    return 2;
  }
  const auto file = convolver::make_large_picture(std::atoi(argv[1]), std::atoi(argv[2]));
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
