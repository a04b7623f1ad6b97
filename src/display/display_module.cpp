#include "display/display_module.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "display/module_protocol.hpp"
#include "sys/diagnostic.hpp"
#include "sys/interrupt.hpp"
#include "sys/retry.hpp"
#include "sys/trusted_path.hpp"
#include "sys/unique_fd.hpp"
#include "sys/write_within.hpp"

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

using Clock = std::chrono::steady_clock;

// How long a module that is told to stop has to put back what it changed
// and exit before it is killed: a stalled desktop or a terminal nobody reads
// would hold it for ever. Shorter once a signal asks the run to end.
constexpr auto module_end_limit = std::chrono::seconds(2);
constexpr auto module_end_limit_after_signal = std::chrono::milliseconds(200);
// How long the program's own restore of the terminal may take.
constexpr auto restore_limit = std::chrono::milliseconds(100);

enum class Transfer { done, interrupted, failed };

// Waits until `socket` is ready for `events`, or a signal asks the run to
// end. A self-pipe that is readable with no signal recorded stops being
// watched: a signal still ends the poll, which our handlers do not restart.
Transfer wait_for(int socket, short events) {
  int wake = interrupt_fd();
  for (;;) {
    if (pending_interrupt() != 0) return Transfer::interrupted;
    pollfd watched[2] = {{socket, events, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(watched, 2, -1);
    if (pending_interrupt() != 0) return Transfer::interrupted;
    if (ready < 0 && errno != EINTR) return Transfer::failed;
    if (ready > 0 && watched[0].revents != 0) return Transfer::done;
    if (ready > 0 && watched[1].revents != 0) wake = -1;
  }
}

// Sends one message, waiting for room on the socket and for a signal
// together.
Transfer send_message(int socket, const void* message, std::size_t size) {
  for (;;) {
    // MSG_NOSIGNAL: a module that has died must not end the run with SIGPIPE.
    const ssize_t sent = ::send(socket, message, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent == static_cast<ssize_t>(size)) return Transfer::done;
    if (sent >= 0 || (errno != EAGAIN && errno != EINTR)) return Transfer::failed;
    if (const Transfer waited = wait_for(socket, POLLOUT); waited != Transfer::done) return waited;
  }
}

// Receives one message into `buffer`, whose size `got` becomes the
// message's, waiting for it and for a signal together.
Transfer receive_message(int socket, void* buffer, std::size_t& got) {
  for (;;) {
    const ssize_t received = ::recv(socket, buffer, got, MSG_DONTWAIT);
    if (received > 0) {
      got = static_cast<std::size_t>(received);
      return Transfer::done;
    }
    if (received == 0 || (errno != EAGAIN && errno != EINTR)) return Transfer::failed;
    if (const Transfer waited = wait_for(socket, POLLIN); waited != Transfer::done) return waited;
  }
}

// Reaps the module `pid` once it has exited, waiting at most
// module_end_limit (the shorter limit once a signal has come); `socket`, if
// still open, turns readable when the module's end closes. False when the
// module is still running then.
bool reaped_within(pid_t pid, int socket, int& status) {
  const Clock::time_point start = Clock::now();
  for (;;) {
    const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped == pid || (reaped < 0 && errno != EINTR)) return true;
    const Clock::time_point end =
        start + (pending_interrupt() != 0 ? Clock::duration(module_end_limit_after_signal) : module_end_limit);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    if (socket >= 0) {
      pollfd watched{socket, POLLIN, 0};
      if (::poll(&watched, 1, static_cast<int>(std::min<long long>(left, 1000))) > 0) socket = -1;
    } else {
      // The module's end is closed: its exit follows within moments.
      ::poll(nullptr, 0, 1);
    }
  }
}

// How the module `name` ended, for a line on standard error.
std::string ending_of(const std::string& name, int status) {
  if (WIFSIGNALED(status)) {
    return name + " was ended by signal " + std::to_string(WTERMSIG(status)) + " (" + ::strsignal(WTERMSIG(status)) +
           ")";
  }
  if (WIFEXITED(status)) return name + " ended with status " + std::to_string(WEXITSTATUS(status));
  return name + " ended";
}

class ModuleDisplay final : public DisplayBackend {
 public:
  ModuleDisplay(pid_t pid, std::string name, UniqueFd socket, Screen* shared, const ModuleReady& ready,
                std::string restore, const Diagnostics& diagnostics)
      : diagnostics_(diagnostics),
        pid_(pid),
        name_(std::move(name)),
        socket_(std::move(socket)),
        shared_(shared),
        own_input_(ready.has_own_input != 0),
        sweep_frame_ms_(ready.sweep_frame_ms),
        restore_(std::move(restore)) {}
  ModuleDisplay(const ModuleDisplay&) = delete;
  ModuleDisplay& operator=(const ModuleDisplay&) = delete;

  // Closing the socket stops the module; waiting for it means that its
  // backend has put the terminal or the window back before the run goes on.
  // One that does not end in time is killed, and the program puts the
  // terminal back itself.
  ~ModuleDisplay() override {
    if (socket_.valid()) ::shutdown(socket_.get(), SHUT_WR);
    if (running_) {
      int status = 0;
      if (!reaped_within(pid_, socket_.get(), status)) {
        ::kill(pid_, SIGKILL);
        retry_interrupted([&] { return ::waitpid(pid_, nullptr, 0); });
        write_within(STDOUT_FILENO, restore_, restore_limit);
        if (pending_interrupt() == 0)
          print_diagnostic(diagnostics_, "the display ended: " + name_ + " did not end in time, so it was stopped");
      }
    }
    ::munmap(shared_, sizeof(Screen));
  }

  void show(const Screen& screen) override {
    if (!socket_.valid()) return;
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
  // The module never speaks unasked: its socket turns readable when it ends.
  int end_fd() const override { return socket_.get(); }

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

  // A signal drops the module, which the end of the run then stops; a
  // module that has gone leaves the run to go on without a display.
  int exchange(const void* message, std::size_t size) {
    if (!socket_.valid()) return -1;
    std::uint8_t answer = 0;
    std::size_t got = sizeof answer;
    Transfer done = send_message(socket_.get(), message, size);
    if (done == Transfer::done) done = receive_message(socket_.get(), &answer, got);
    if (done == Transfer::done) return answer;
    if (done == Transfer::interrupted) {
      socket_.reset();
    } else {
      gone();
    }
    return -1;
  }

  // The module ended while the run uses it (killed, or crashed in a
  // library): what it changed on the terminal is put back here, and the run
  // goes on as one that shows nothing.
  void gone() {
    socket_.reset();
    int status = 0;
    if (!reaped_within(pid_, -1, status)) {
      ::kill(pid_, SIGKILL);
      retry_interrupted([&] { return ::waitpid(pid_, &status, 0); });
    }
    running_ = false;
    write_within(STDOUT_FILENO, restore_, restore_limit);
    print_diagnostic(diagnostics_, "the display ended: " + ending_of(name_, status) + "; the run goes on without it");
  }

  // Where it says that the display ended.
  const Diagnostics& diagnostics_;
  pid_t pid_;
  std::string name_;
  UniqueFd socket_;
  Screen* shared_;
  bool own_input_;
  int sweep_frame_ms_;
  std::string restore_;
  bool running_ = true;
  bool button_held_ = false;
};

// What the dynamic loader wrote on the pipe `words` for a module that could
// not run, without the program name it begins with: its first line, with
// control bytes left out.
std::string loader_account(int words) {
  char text[module_text_limit];
  const ssize_t got = retry_interrupted([&] { return ::read(words, text, sizeof text); });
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
ModuleStart start_module_process(const std::string& path, const std::string& package, std::string_view title,
                                 const Diagnostics& diagnostics) {
  const auto failed = [&] { return ModuleStart{nullptr, "cannot start " + path + ": " + std::strerror(errno)}; };
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return failed();
  UniqueFd ours = above_module_fds(UniqueFd(ends[0]));
  UniqueFd theirs = above_module_fds(UniqueFd(ends[1]));
  // Sealed at its size before the module sees it: a module that could
  // shrink it would end the program with SIGBUS at its next picture.
  UniqueFd screen_file =
      above_module_fds(UniqueFd(::memfd_create("convolver-screen", MFD_CLOEXEC | MFD_ALLOW_SEALING)));
  if (!ours.valid() || !theirs.valid() || !screen_file.valid() || ::ftruncate(screen_file.get(), sizeof(Screen)) != 0 ||
      ::fcntl(screen_file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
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

  char start[sizeof(ModuleReady) + 2 * module_text_limit];
  std::size_t got = sizeof start;
  const Transfer received = receive_message(ours.get(), start, got);
  if (received != Transfer::done) got = 0;
  ModuleReady ready{};
  std::string message;
  std::string restore;
  bool other_version = false;
  if (got >= sizeof ready.protocol) {
    std::memcpy(&ready.protocol, start, sizeof ready.protocol);
    other_version = ready.protocol != module_protocol_version;
  }
  bool answered = !other_version && got >= sizeof ready;
  if (answered) {
    std::memcpy(&ready, start, sizeof ready);
    answered = ready.restore_size <= got - sizeof ready;
  }
  if (answered) {
    restore.assign(start + sizeof ready, ready.restore_size);
    message.assign(start + sizeof ready + ready.restore_size, got - sizeof ready - ready.restore_size);
  }
  if (!answered || ready.started != 1) {
    // The module could not start its backend and has exited, or will now
    // that its socket closes; one that said nothing could not run at all,
    // and the loader may have said why. Its words are read before the
    // wait, and the pipe closed, so that no module can block on it. A
    // signal that came meanwhile ends the module at once: a desktop that
    // has stalled would hold it for ever.
    const std::string words = got == 0 ? loader_account(loader_words.get()) : "";
    loader_words.reset();
    ours.reset();
    ::munmap(shared, sizeof(Screen));
    int status = 0;
    if (received == Transfer::interrupted || !reaped_within(pid, -1, status)) {
      ::kill(pid, SIGKILL);
      retry_interrupted([&] { return ::waitpid(pid, nullptr, 0); });
    }
    if (other_version) {
      message = package + " is from another version of convolver (reinstall the package " + package + ")";
    } else if (!answered) {
      message = words.empty() ? path + " did not start (reinstall the package " + package + ")"
                              : "cannot start " + path + ": " + words + " (reinstall the package " + package + ")";
    }
    return {nullptr, std::move(message)};
  }
  return {
      std::make_unique<ModuleDisplay>(pid, package, std::move(ours), shared, ready, std::move(restore), diagnostics),
      std::move(message)};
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

// Where a module is looked for, in order: the build folder, in a build
// configured for it and while the program runs from there; the module
// folder of the program's real location (the configured one when that
// location is unknown). Never the folder a copy of the program was put in.
std::vector<std::string> module_folders() {
  std::vector<std::string> folders;
  const std::string beside = executable_folder();
  constexpr std::string_view build_folder = CONVOLVER_BUILD_FOLDER;
  if (!build_folder.empty() && beside == build_folder) folders.push_back(beside);
  folders.push_back(beside.empty() ? std::string(CONVOLVER_MODULE_DIR "/")
                                   : joined(beside, CONVOLVER_MODULE_DIR_FROM_BIN));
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

ModuleStart start_display_module(std::string_view name, std::string_view title, const Diagnostics& diagnostics) {
  const std::string file_name = "convolver-" + std::string(name);
  const std::vector<std::string> folders = module_folders();
  for (const std::string& folder : folders) {
    // The first module found is the one: one that cannot start its backend,
    // or that others could have put there, hands over to no other copy.
    const std::string path = folder + file_name;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) continue;
    if (const std::string why = untrusted_because(path); !why.empty())
      return {nullptr, "will not run " + path + ": " + why};
    return start_module_process(path, file_name, title, diagnostics);
  }
  return {nullptr, file_name + " is not in " + listed(folders) + " (install the package " + file_name + ")"};
}

}  // namespace convolver
