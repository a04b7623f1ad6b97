// topcx's helper: a PAM picture on standard input (netpbm has decoded the
// file) becomes the 320 x 200 gray PCX file on standard output; status 1,
// with the reason on standard error, when it cannot.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "app/environment.hpp"
#include "photo/fit_picture.hpp"
#include "sys/diagnostic.hpp"
#include "sys/write_all.hpp"

namespace {

bool read_all(int fd, std::vector<std::uint8_t>& bytes) {
  std::uint8_t block[65536];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got == 0) return true;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    bytes.insert(bytes.end(), block, block + got);
  }
}

}  // namespace

int main() {
  convolver::Diagnostics diagnostics;
  diagnostics.utf8 = convolver::settings_from_environment().utf8;
  convolver::set_diagnostic_name(diagnostics, "topcx");
  std::vector<std::uint8_t> pam;
  if (!read_all(STDIN_FILENO, pam)) {
    convolver::print_diagnostic(diagnostics, "cannot read the decoded picture");
    return 1;
  }
  const convolver::FittedPcx fitted = convolver::pcx_of_pam(pam);
  if (!fitted.problem.empty()) {
    convolver::print_diagnostic(diagnostics, fitted.problem);
    return 1;
  }
  if (!convolver::write_all(STDOUT_FILENO, fitted.pcx)) {
    convolver::print_diagnostic(diagnostics, "cannot write the PCX picture");
    return 1;
  }
  return 0;
}
