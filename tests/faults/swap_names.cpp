// Swaps two names in one atomic step, again and again: the attacker of the
// save race. Exchanges A and B with renameat2(RENAME_EXCHANGE) ROUNDS times,
// or until killed.
//   swap_names A B ROUNDS

#include <fcntl.h>
#include <stdio.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: swap_names A B ROUNDS\n", stderr);
    return 2;
  }
  const long rounds = std::strtol(argv[3], nullptr, 10);
  for (long round = 0; round < rounds; ++round) {
    if (::renameat2(AT_FDCWD, argv[1], AT_FDCWD, argv[2], RENAME_EXCHANGE) != 0) {
      std::perror("swap_names: renameat2");
      return 1;
    }
  }
  return 0;
}
