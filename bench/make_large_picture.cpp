// Writes the large test picture: make_large_picture WIDTH HEIGHT OUT.pcx
#include <cstdio>
#include <cstdlib>

#include "large_picture.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_large_picture WIDTH HEIGHT OUT.pcx\n");
    return 2;
  }
  if (!convolver::write_large_picture(std::atoi(argv[1]), std::atoi(argv[2]), argv[3])) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
