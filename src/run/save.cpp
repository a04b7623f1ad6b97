#include "run/save.hpp"

#include <string>

#include "dos/kit.hpp"
#include "dos/machine.hpp"
#include "sys/diagnostic.hpp"

namespace convolver {

KitStatus save_picture(Machine& machine, const char* file_name, std::int16_t width, std::int16_t height) {
  // One column and one row past the screen: the kit clips them to its last ones.
  const KitStatus status = display_to_file(machine, file_name, 0, 0, width, height, 0);
  if (status == KitStatus::own_descriptor) {
    print_diagnostic(machine.diagnostics,
                     "'" + std::string(file_name) +
                         "' is one of the program's own descriptors (its signal pipe, a display module's socket or its "
                         "screen memory), so nothing is saved there");
  }
  return status;
}

}  // namespace convolver
