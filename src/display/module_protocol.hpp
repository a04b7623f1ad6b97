#pragma once
// How a program talks to a display module, which runs as a process of its
// own: the display libraries (SDL, libchafa and what they load) stay out of
// the programs, which are linked statically and so cannot load them.
//
// The program starts the module's executable with a seqpacket socket on
// module_socket_fd and a shared memory file holding one Screen on
// module_screen_fd, and the window title as its one argument. The module
// starts its backend and answers with a ModuleReady message, or exits when
// the backend cannot start. Then each request is one message, a ModuleRequest
// followed, for note_text, by the text; each gets a one-byte answer, so the
// program never changes the shared Screen while the module reads it. The
// module stops its backend and exits when the socket closes.

#include <cstdint>

namespace convolver {

inline constexpr int module_socket_fd = 3;
inline constexpr int module_screen_fd = 4;
// The longest text one note_text message carries; longer texts are split.
inline constexpr int module_text_limit = 4096;

enum class ModuleOp : std::uint8_t { show = 1, leave_graphics, poll_key, note_text };

struct ModuleRequest {
  ModuleOp op;
  std::int32_t timeout_ms;  // for poll_key
};

struct ModuleReady {
  std::uint8_t started;
  std::uint8_t has_own_input;
};

}  // namespace convolver
