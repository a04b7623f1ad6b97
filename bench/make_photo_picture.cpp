// Writes a photo-like test picture: make_photo_picture SEED OUT.pcx
#include <cstdio>
#include <cstdlib>

#include "photo_picture.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_photo_picture SEED OUT.pcx\n");
    return 2;
  }
  if (!convolver::write_photo_picture(static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)), argv[2])) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
