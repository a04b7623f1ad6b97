/*
 * Maps a loading status to a fixed phrase through one switch. The operation matters only for a
 * read error; every other status reads the same for both. The views refer to string literals, so
 * they stay valid for the whole run.
 */
#include "text/status_meaning.hpp"

namespace convolver {

std::string_view status_meaning(LoadingOperation operation, KitStatus status) {
  const bool palette = operation == LoadingOperation::palette_from_file;
  switch (status) {
    case KitStatus::ok:
      return "loaded";
    case KitStatus::cannot_open:
      return "the file was found but cannot be opened for reading";
    case KitStatus::read_error:
      // The 768 bytes are 256 colours of three components each.
      return palette ? "the header cannot be read, or fewer than 768 bytes follow the palette marker"
                     : "the file could not be read";
    case KitStatus::not_pcx:
      return "the first byte is not 10, so it is no PCX file";
    case KitStatus::unsupported_layout:
      return "the picture has more than one plane or not 8 bits per pixel";
    case KitStatus::wrong_mode:
      return "the display is not in video mode 13h";
    case KitStatus::no_palette:
      return "the byte 769 from the end is neither 10 nor 12, so there is no 256-colour palette";
    case KitStatus::wrong_version:
      return "the version byte is not 5";
    case KitStatus::not_found:
      return "no ordinary file of that name";
    // These leave the switch for the shared fallback below. With no default label, a compiler that
    // checks enum switches can report a newly added status.
    case KitStatus::bad_buffer_size:
    case KitStatus::write_error:
    case KitStatus::own_descriptor:
      break;
  }
  return "a status the loading never gives";
}

}  // namespace convolver
