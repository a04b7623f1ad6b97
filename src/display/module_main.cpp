// The main of every display module: it starts the module's backend and then
// serves the program's requests (module_protocol.hpp) until the program
// closes the socket, on every way the program ends, even a crash.

#include "display/module_main.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "display/module_protocol.hpp"
#include "sys/retry.hpp"

namespace convolver {
namespace {

ssize_t receive(void* buffer, std::size_t size) {
  return retry_interrupted([&] { return ::recv(module_socket_fd, buffer, size, 0); });
}

bool send_message(const void* message, std::size_t size) {
  return ::send(module_socket_fd, message, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

int serve(const char* title) {
  // The module runs, so the loader has nothing more to say: standard error
  // is the program's again.
  ::dup2(module_stderr_fd, STDERR_FILENO);
  ::close(module_stderr_fd);
  // The terminal's interrupt and quit keys are the program's to answer: the
  // module goes on until the program, having restored what it changed,
  // closes the socket.
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGQUIT, SIG_IGN);
  void* mapped = ::mmap(nullptr, sizeof(Screen), PROT_READ, MAP_SHARED, module_screen_fd, 0);
  if (mapped == MAP_FAILED) return 1;
  const auto& screen = *static_cast<const Screen*>(mapped);
  std::string remark;
  std::unique_ptr<DisplayBackend> backend = start_module_backend(title, remark);
  ModuleReady ready{module_protocol_version, 0, 0, 0, 0};
  std::string_view restore;
  if (backend) {
    ready.started = 1;
    ready.has_own_input = backend->has_own_input() ? 1 : 0;
    ready.sweep_frame_ms = backend->sweep_frame_ms();
    restore = backend->restore_text().substr(0, module_text_limit);
    ready.restore_size = static_cast<std::uint16_t>(restore.size());
  }
  char start[sizeof ready + 2 * module_text_limit];
  std::memcpy(start, &ready, sizeof ready);
  restore.copy(start + sizeof ready, restore.size());
  const std::size_t remark_size = remark.copy(start + sizeof ready + restore.size(), module_text_limit);
  if (!send_message(start, sizeof ready + restore.size() + remark_size) || !backend) return 1;

  char message[sizeof(ModuleRequest) + module_text_limit];
  for (;;) {
    const ssize_t got = receive(message, sizeof message);
    if (got < static_cast<ssize_t>(sizeof(ModuleRequest))) return 0;
    ModuleRequest request;
    std::memcpy(&request, message, sizeof request);
    std::uint8_t answer = 0;
    switch (request.op) {
      case ModuleOp::show:
        backend->show(screen);
        break;
      case ModuleOp::leave_graphics:
        backend->leave_graphics();
        break;
      case ModuleOp::poll_key:
        answer = backend->poll_key(request.argument) ? module_key : 0;
        if (backend->button_held()) answer |= module_button_held;
        break;
      case ModuleOp::report_buttons:
        answer = backend->report_buttons(request.argument != 0) ? 1 : 0;
        break;
      case ModuleOp::note_text:
        backend->note_text(std::string_view(message + sizeof request, static_cast<std::size_t>(got) - sizeof request));
        break;
    }
    if (!send_message(&answer, 1)) return 0;
  }
}

}  // namespace
}  // namespace convolver

int main(int argc, char** argv) { return convolver::serve(argc > 1 ? argv[1] : ""); }
