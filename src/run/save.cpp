#include "dos/kit.hpp"
#include "run/picture_steps.hpp"

namespace convolver {

KitStatus save_picture(const char* file_name, std::int16_t width, std::int16_t height) {
  // One column and one row past the screen: the kit clips them to its last ones.
  return display_to_file(file_name, 0, 0, width, height, 0);
}

}  // namespace convolver
