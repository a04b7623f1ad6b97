#include "display/display_module.hpp"

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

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

// The descriptor moved to 10 or above, so that placing it on 2 to 5 in the
// module never lands on itself (which would leave it close-on-exec).
UniqueFd above_module_fds(UniqueFd fd) {
  if (!fd.valid() || fd.get() > module_stderr_fd) return fd;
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
  ModuleDisplay(pid_t pid, UniqueFd socket, Screen* shared, const ModuleReady& ready)
      : pid_(pid),
        socket_(std::move(socket)),
        shared_(shared),
        own_input_(ready.has_own_input != 0),
        sweep_frame_ms_(ready.sweep_frame_ms) {}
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
  bool poll_key(int timeout_ms) override {
    const int answer = request(ModuleOp::poll_key, timeout_ms);
    button_held_ = answer > 0 && (answer & module_button_held) != 0;
    return answer > 0 && (answer & module_key) != 0;
  }
  bool button_held() const override { return button_held_; }
  bool report_buttons(bool on) override { return request(ModuleOp::report_buttons, on ? 1 : 0) == 1; }
  int sweep_frame_ms() const override { return sweep_frame_ms_; }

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
  int request(ModuleOp op, int argument = 0) {
    const ModuleRequest message{op, argument};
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
  int sweep_frame_ms_;
  bool button_held_ = false;
};

// What the dynamic loader wrote on the pipe `words` for a module that could
// not run, without the program name it begins with: its first line, with
// control bytes left out.
std::string loader_account(int words) {
  char text[module_text_limit];
  ssize_t got;
  do {
    got = ::read(words, text, sizeof text);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return {};
  std::string_view line(text, static_cast<std::size_t>(got));
  line = line.substr(0, line.find('\n'));
  constexpr std::string_view loader_prefix = "error while loading shared libraries: ";
  if (const std::size_t at = line.find(loader_prefix); at != std::string_view::npos) {
    line.remove_prefix(at + loader_prefix.size());
  }
  std::string account;
  for (const char c : line) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) account += c;
  }
  return account;
}

// Starts the executable `path` as the module of the package `package`.
ModuleStart start_module_process(const std::string& path, const std::string& package, std::string_view title) {
  const auto failed = [&] { return ModuleStart{nullptr, "cannot start " + path + ": " + std::strerror(errno)}; };
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return failed();
  UniqueFd ours = above_module_fds(UniqueFd(ends[0]));
  UniqueFd theirs = above_module_fds(UniqueFd(ends[1]));
  UniqueFd screen_file = above_module_fds(UniqueFd(::memfd_create("convolver-screen", MFD_CLOEXEC)));
  if (!ours.valid() || !theirs.valid() || !screen_file.valid() || ::ftruncate(screen_file.get(), sizeof(Screen)) != 0) {
    return failed();
  }
  int loader_ends[2];
  if (::pipe2(loader_ends, O_CLOEXEC) != 0) return failed();
  UniqueFd loader_words = above_module_fds(UniqueFd(loader_ends[0]));
  UniqueFd loader_pipe = above_module_fds(UniqueFd(loader_ends[1]));
  if (!loader_words.valid() || !loader_pipe.valid() || ::fcntl(loader_words.get(), F_SETFL, O_NONBLOCK) != 0) {
    return failed();
  }
  void* mapped = ::mmap(nullptr, sizeof(Screen), PROT_READ | PROT_WRITE, MAP_SHARED, screen_file.get(), 0);
  if (mapped == MAP_FAILED) return failed();
  auto* shared = static_cast<Screen*>(mapped);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), module_socket_fd);
  posix_spawn_file_actions_adddup2(&actions, screen_file.get(), module_screen_fd);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, module_stderr_fd);
  posix_spawn_file_actions_adddup2(&actions, loader_pipe.get(), STDERR_FILENO);
  const std::string title_argument(title);
  char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(title_argument.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  theirs.reset();
  screen_file.reset();
  loader_pipe.reset();
  if (spawned != 0) {
    ::munmap(shared, sizeof(Screen));
    // A process or memory limit is the system's own reason; only a module
    // that cannot be run is mended by reinstalling.
    const bool limit = spawned == EAGAIN || spawned == ENOMEM;
    return {nullptr, "cannot start " + path + ": " + std::strerror(spawned) +
                         (limit ? "" : " (reinstall the package " + package + ")")};
  }

  char start[sizeof(ModuleReady) + module_text_limit];
  const ssize_t got = receive(ours.get(), start, sizeof start);
  ModuleReady ready{};
  std::string message;
  bool other_version = false;
  if (got >= static_cast<ssize_t>(sizeof ready.protocol)) {
    std::memcpy(&ready.protocol, start, sizeof ready.protocol);
    other_version = ready.protocol != module_protocol_version;
  }
  const bool answered = !other_version && got >= static_cast<ssize_t>(sizeof ready);
  if (answered) {
    std::memcpy(&ready, start, sizeof ready);
    message.assign(start + sizeof ready, static_cast<std::size_t>(got) - sizeof ready);
  }
  if (!answered || ready.started != 1) {
    // The module could not start its backend and has exited, or will now
    // that its socket closes; one that said nothing could not run at all,
    // and the loader may have said why. Its words are read before the
    // wait, and the pipe closed, so that no module can block on it.
    const std::string words = got <= 0 ? loader_account(loader_words.get()) : "";
    loader_words.reset();
    ours.reset();
    ::munmap(shared, sizeof(Screen));
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (other_version) {
      message = package + " is from another version of convolver (reinstall the package " + package + ")";
    } else if (!answered) {
      message = words.empty() ? path + " did not start (reinstall the package " + package + ")"
                              : "cannot start " + path + ": " + words + " (reinstall the package " + package + ")";
    }
    return {nullptr, std::move(message)};
  }
  return {std::make_unique<ModuleDisplay>(pid, std::move(ours), shared, ready), std::move(message)};
}

// `folder` (with its trailing slash) and the relative path `relative`
// joined, each leading "../" taking off one folder; with a trailing slash.
// (std::filesystem would do it, but would bring the C++ locales into the
// statically linked programs, doubling them.)
std::string joined(std::string folder, std::string_view relative) {
  while (relative.starts_with("../") && folder.size() > 1) {
    folder.pop_back();
    folder.erase(folder.rfind('/') + 1);
    relative.remove_prefix(3);
  }
  return folder + std::string(relative) + "/";
}

// Where a module is looked for, in order.
std::vector<std::string> module_folders() {
  std::vector<std::string> folders;
  const std::string beside = executable_folder();
  if (!beside.empty()) {
    folders.push_back(beside);
    folders.push_back(joined(beside, CONVOLVER_MODULE_DIR_FROM_BIN));
  }
  // An installed program finds the configured folder relative to itself too.
  if (std::find(folders.begin(), folders.end(), CONVOLVER_MODULE_DIR "/") == folders.end())
    folders.push_back(CONVOLVER_MODULE_DIR "/");
  return folders;
}

std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " or " : ", ";
    text += items[i];
  }
  return text;
}

}  // namespace

ModuleStart start_display_module(std::string_view name, std::string_view title) {
  const std::string file_name = "convolver-" + std::string(name);
  const std::vector<std::string> folders = module_folders();
  for (const std::string& folder : folders) {
    // The first module found is the one: one that cannot start its backend
    // hands over to no other copy.
    const std::string path = folder + file_name;
    if (::access(path.c_str(), F_OK) == 0) return start_module_process(path, file_name, title);
  }
  return {nullptr, file_name + " is not in " + listed(folders) + " (install the package " + file_name + ")"};
}

}  // namespace convolver
