#pragma once
// How a program talks to a display module, which runs as a process of its
// own: the display libraries (SDL, libchafa and what they load) stay out of
// the programs, which are linked statically and so cannot load them.
//
// The program starts the module's executable with a seqpacket socket on
// module_socket_fd, a shared memory file holding one Screen on
// module_screen_fd, its own standard error on module_stderr_fd and a pipe on
// standard error, and the window title as its one argument. The module first
// puts module_stderr_fd back on standard error: until then, what reaches the
// pipe is the dynamic loader's account of why the module could not run. The
// module
// starts its backend and answers with a ModuleReady message followed by two
// texts: what the program is to write to its standard output should the
// module end without putting back what its backend changed (restore_size
// bytes), and a remark of the backend that started, or why it did not, after
// which the module exits. Then each request is one message, a ModuleRequest
// followed, for note_text, by the text; each gets a one-byte answer, so the
// program never changes the shared Screen while the module reads it. The
// module stops its backend and exits when the socket closes.

#include <cstdint>

namespace convolver {

inline constexpr int module_socket_fd = 3;
inline constexpr int module_screen_fd = 4;
inline constexpr int module_stderr_fd = 5;
// The longest text one message carries; longer texts are split.
inline constexpr int module_text_limit = 4096;

enum class ModuleOp : std::uint8_t { show = 1, leave_graphics, poll_key, note_text, report_buttons };

struct ModuleRequest {
  ModuleOp op;
  std::int32_t argument;  // poll_key: the timeout in ms; report_buttons: on (1) or off (0)
};

// poll_key's answer: a key (or a closed window), and whether a button is held.
inline constexpr std::uint8_t module_key = 1;
inline constexpr std::uint8_t module_button_held = 2;

// Changed whenever the messages change, so that a module of another version
// is refused rather than misread.
inline constexpr std::uint32_t module_protocol_version = 2;

struct ModuleReady {
  // First, wherever later versions move the rest.
  std::uint32_t protocol;
  std::uint8_t started;
  std::uint8_t has_own_input;
  std::uint16_t restore_size;  // at most module_text_limit
  std::int32_t sweep_frame_ms;
};

}  // namespace convolver
