#include "display/display_module.hpp"

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "display/module_protocol.hpp"
#include "sys/unique_fd.hpp"

extern char** environ;

namespace convolver {
namespace {

// The folder of the running executable, with its trailing slash.
std::string executable_folder() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return {};
  const std::string_view whole(path, static_cast<std::size_t>(length));
  return std::string(whole.substr(0, whole.rfind('/') + 1));
}

// The descriptor moved to 10 or above, so that placing it on 3 or 4 in the
// module never lands on itself (which would leave it close-on-exec).
UniqueFd above_module_fds(UniqueFd fd) {
  if (!fd.valid() || fd.get() > module_screen_fd) return fd;
  return UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 10));
}

// Receives one message, going on after interruptions: the module answers
// every request at once, and a signal is seen by the caller afterwards.
ssize_t receive(int socket, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::recv(socket, buffer, size, 0);
    if (got >= 0 || errno != EINTR) return got;
  }
}

class ModuleDisplay final : public DisplayBackend {
 public:
  ModuleDisplay(pid_t pid, UniqueFd socket, Screen* shared, bool own_input)
      : pid_(pid), socket_(std::move(socket)), shared_(shared), own_input_(own_input) {}
  ModuleDisplay(const ModuleDisplay&) = delete;
  ModuleDisplay& operator=(const ModuleDisplay&) = delete;

  // Closing the socket stops the module; waiting for it means that its
  // backend has put the terminal or the window back before the run goes on.
  ~ModuleDisplay() override {
    socket_.reset();
    ::munmap(shared_, sizeof(Screen));
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

  void show(const Screen& screen) override {
    *shared_ = screen;
    request(ModuleOp::show);
  }
  void leave_graphics() override { request(ModuleOp::leave_graphics); }
  bool has_own_input() const override { return own_input_; }
  bool poll_key(int timeout_ms) override { return request(ModuleOp::poll_key, timeout_ms) == 1; }

  void note_text(std::string_view text) override {
    while (!text.empty()) {
      const std::string_view part = text.substr(0, module_text_limit);
      char message[sizeof(ModuleRequest) + module_text_limit];
      const ModuleRequest head{ModuleOp::note_text, 0};
      std::memcpy(message, &head, sizeof head);
      std::memcpy(message + sizeof head, part.data(), part.size());
      exchange(message, sizeof head + part.size());
      text.remove_prefix(part.size());
    }
  }

 private:
  // Sends one request and returns the module's answer, or -1 once it is gone.
  int request(ModuleOp op, int timeout_ms = 0) {
    const ModuleRequest message{op, timeout_ms};
    return exchange(&message, sizeof message);
  }

  int exchange(const void* message, std::size_t size) {
    if (!socket_.valid()) return -1;
    // MSG_NOSIGNAL: a module that has died must not end the run with SIGPIPE.
    ssize_t sent;
    do {
      sent = ::send(socket_.get(), message, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    std::uint8_t answer = 0;
    if (sent != static_cast<ssize_t>(size) || receive(socket_.get(), &answer, 1) != 1) {
      socket_.reset();
      return -1;
    }
    return answer;
  }

  pid_t pid_;
  UniqueFd socket_;
  Screen* shared_;
  bool own_input_;
};

// Starts the executable `path` as the module; null when it cannot start.
std::unique_ptr<DisplayBackend> start_module_process(const std::string& path, std::string_view title) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
  UniqueFd ours = above_module_fds(UniqueFd(ends[0]));
  UniqueFd theirs = above_module_fds(UniqueFd(ends[1]));
  UniqueFd screen_file = above_module_fds(UniqueFd(::memfd_create("convolver-screen", MFD_CLOEXEC)));
  if (!ours.valid() || !theirs.valid() || !screen_file.valid() || ::ftruncate(screen_file.get(), sizeof(Screen)) != 0) {
    return nullptr;
  }
  void* mapped = ::mmap(nullptr, sizeof(Screen), PROT_READ | PROT_WRITE, MAP_SHARED, screen_file.get(), 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto* shared = static_cast<Screen*>(mapped);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), module_socket_fd);
  posix_spawn_file_actions_adddup2(&actions, screen_file.get(), module_screen_fd);
  const std::string title_argument(title);
  char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(title_argument.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  theirs.reset();
  screen_file.reset();
  if (spawned != 0) {
    ::munmap(shared, sizeof(Screen));
    return nullptr;
  }

  ModuleReady ready{};
  if (receive(ours.get(), &ready, sizeof ready) != sizeof ready || ready.started != 1) {
    // The module could not start its backend and has exited, or will now
    // that its socket closes.
    ours.reset();
    ::munmap(shared, sizeof(Screen));
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
  }
  return std::make_unique<ModuleDisplay>(pid, std::move(ours), shared, ready.has_own_input != 0);
}

}  // namespace

std::unique_ptr<DisplayBackend> start_display_module(std::string_view name, std::string_view title) {
  const std::string file_name = "convolver-" + std::string(name);
  const std::string beside = executable_folder();
  const std::string installed_from_bin = beside.empty() ? beside : beside + CONVOLVER_MODULE_DIR_FROM_BIN "/";
  for (const std::string& folder : {beside, installed_from_bin, std::string(CONVOLVER_MODULE_DIR "/")}) {
    if (folder.empty()) continue;
    // The first module found is the one: one that cannot start its backend
    // hands over to no other copy.
    const std::string path = folder + file_name;
    if (::access(path.c_str(), X_OK) == 0) return start_module_process(path, title);
  }
  return nullptr;
}

}  // namespace convolver
