#pragma once
// The run sequence, shared by both programs and instantiated once for each.

#include <memory>
#include <new>
#include <optional>
#include <string>

#include "convolve/convolve.hpp"
#include "dos/console.hpp"
#include "dos/kit.hpp"
#include "dos/machine.hpp"
#include "dos/text_stream.hpp"
#include "dos/video.hpp"
#include "kernel/kernel_notes.hpp"
#include "pcx/pcx_write.hpp"
#include "run/argument_hints.hpp"
#include "run/kernel_hints.hpp"
#include "run/load.hpp"
#include "run/options.hpp"
#include "run/picture_hints.hpp"
#include "run/redraw.hpp"
#include "run/run.hpp"
#include "run/save.hpp"
#include "run/variant.hpp"
#include "sys/ascii.hpp"
#include "sys/diagnostic.hpp"
#include "sys/interrupt.hpp"
#include "sys/open_for_reading.hpp"
#include "sys/prefault.hpp"
#include "sys/process_start.hpp"
#include "sys/terminal_text.hpp"
#include "sys/unique_fd.hpp"
#include "sys/write_all.hpp"
#include "sys/zeroed_block.hpp"
#include "text/messages.hpp"

namespace convolver {

// The original program's 30000 bytes: a 16-bit size that moves a picture file
// (at most 128,897 bytes) in five transfers instead of the kit's own 4096.
inline constexpr std::uint16_t work_buffer_size = 30000;
static_assert(work_buffer_size >= pcx_header_size + 2 * max_encoded_row_size(screen_width) + pcx_trailer_size,
              "the save gathers the header and at least two longest rows in each block, and the trailer");
inline constexpr int exit_complete = 0;
inline constexpr int exit_failure = 1;

// The original program's static objects: at zero for each run, with their
// sizes, and living as long as it.
template <class Variant>
struct RunData {
  KernelMatrix<typename Variant::Arithmetic::Weight> kernel{};
  Palette palette{};
  ResultImage result{};
};

// The screen use, from mode 13h to its end. Whatever way the run leaves, the
// display goes back to text mode and then to the start-up mode, and the work
// buffer is taken back from the kit and freed.
class ScreenUse {
 public:
  explicit ScreenUse(Machine& machine) : machine_(machine) {}
  ScreenUse(const ScreenUse&) = delete;
  ScreenUse& operator=(const ScreenUse&) = delete;
  ~ScreenUse() {
    if (!started_) return;
    kit_mode_switch(machine_, kit_text);
    set_video_mode(machine_, video_mode_startup);
    set_work_buffer(machine_.kit, nullptr, 0);
    work_buffer_.reset();
    console_end_line(machine_);
  }

  // Called once mode 13h is set: from then on the end of the screen use restores the display.
  void mark_started() { started_ = true; }

  // Allocates the work buffer and lends it to the kit; false when it cannot be had.
  bool lend_work_buffer() {
    static_assert(sizeof(PassMemory) <= work_buffer_size && alignof(PassMemory) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                  "the row pass works in the work buffer");
    work_buffer_.reset(new (std::nothrow) std::uint8_t[work_buffer_size]);
    if (!work_buffer_) return false;
    prefault(work_buffer_.get(), work_buffer_size);
    set_work_buffer(machine_.kit, work_buffer_.get(), work_buffer_size);
    return true;
  }

  // The row pass's rows and strip, in the work buffer, whose pages the
  // loading has backed already: between the loading and the save the kit
  // reads and writes nothing there, and a stack of the pass's own would be
  // fresh pages.
  struct PassMemory {
    ScreenRowBuffers rows;
    ResultStrip strip;
  };
  PassMemory& pass_memory() { return *new (work_buffer_.get()) PassMemory; }

 private:
  Machine& machine_;
  bool started_ = false;
  std::unique_ptr<std::uint8_t[]> work_buffer_;
};

struct RunOutcome {
  int status;
  bool complete;  // the run went through to the end of the screen use
};

inline int interrupted_status() { return 128 + pending_interrupt(); }

template <class Variant>
RunOutcome run_sequence(Machine& machine, Arguments args) {
  if (args.size() < 3) {
    show_usage(machine, Variant::usage());
    // The usage screen is the original's; who asked for help learns where the rest is.
    if (args.size() == 2 && std::string_view(args[1]) == "--help") {
      write_all(machine.diagnostics.fd, Variant::help_pointer);
    }
    return {exit_failure, false};
  }

  set_diagnostic_name(machine.diagnostics, Variant::name);
  for (const std::string& hint : argument_hints(args)) print_diagnostic(machine.diagnostics, hint);

  UniqueFd kernel_file = open_blocking(args[1], machine.folder);
  if (!kernel_file.valid()) {
    to_upper_ascii(args[1]);
    console_printf(machine, kernel_file_missing, console_text(machine, args[1]).c_str());
    return {exit_failure, false};
  }
  // The picture stays open from its existence test to the loading.
  OpenedFile picture_file = open_nonblocking(args[2], machine.folder);
  if (!picture_file.fd.valid()) {
    to_upper_ascii(args[2]);
    console_printf(machine, Variant::picture_file_message, console_text(machine, args[2]).c_str());
    return {exit_failure, false};
  }
  std::optional<std::string> hint_on_picture;
  if (const std::optional<PictureStart> start = read_picture_start(picture_file)) {
    hint_on_picture = picture_hint(args[2], *start);
  }

  const ZeroedBlock<RunData<Variant>> run_data;
  RunData<Variant>& data = *run_data;
  {
    TextStream text(kernel_file.get());
    const auto reading = read_kernel_with_notes<typename Variant::Arithmetic::Weight>(text);
    kernel_file.reset();
    data.kernel = reading.kernel;
    if (const std::optional<std::string> hint = weight_hint(args[1], reading)) {
      print_diagnostic(machine.diagnostics, *hint);
    }
    if (const std::optional<std::string> hint = kernel_hint(args[1], reading)) {
      print_diagnostic(machine.diagnostics, *hint);
    }
  }
  if (hint_on_picture) print_diagnostic(machine.diagnostics, *hint_on_picture);

  if (const KitStatus status = select_display(machine.kit, display_type_vga_320x200x256); status != KitStatus::ok) {
    console_printf(machine, display_not_selected, status_code(status));
    wait_for_key(machine);
    return {exit_failure, false};
  }

  // Our handlers go in before any display library starts, so that the
  // signals that end a run stay ours; a run that shares its process leaves
  // its handlers alone.
  std::optional<InterruptGuard> interrupts;
  if (machine.owns_process) interrupts.emplace();
  machine.video.title = Variant::name;
  ScreenUse screen_use(machine);
  if (set_video_mode(machine, video_mode_13h) == 0) {
    if (pending_interrupt() != 0) return {interrupted_status(), false};
    console_write(machine, video_mode_not_set);
    return {exit_failure, false};
  }
  screen_use.mark_started();
  SingleKeyMode single_keys(machine.console.input);
  kit_mode_switch(machine, kit_graphics);
  const VideoConfig config = query_video_config(machine.video);
  if (!screen_use.lend_work_buffer()) {
    console_write(machine, work_buffer_not_allocated);
    return {exit_failure, false};
  }

  bool failure_reported = false;
  switch (load_picture(machine, std::move(picture_file), data.palette)) {
    case LoadOutcome::loaded:
      break;
    case LoadOutcome::failure_reported:
      failure_reported = true;
      break;
    case LoadOutcome::interrupted:
      return {interrupted_status(), false};
  }

  const std::int16_t scale = read_scale(args);
  prefault(&data.result, sizeof data.result);
  ScreenUse::PassMemory& pass = screen_use.pass_memory();
  convolve_image<typename Variant::Arithmetic>(machine.video, config.width, config.height, data.kernel, scale,
                                               {data.result, pass.strip}, fastest_instruction_set(),
                                               pass.rows.memory());
  redraw_result(machine, config.width, config.height, data.result);

  const auto save_all = [&] {
    for (const char* destination : read_destinations(args)) {
      if (pending_interrupt() != 0) return;
      const KitStatus status = save_picture(machine, destination, config.width, config.height);
      if (status != KitStatus::ok && pending_interrupt() == 0) {
        console_printf(machine, picture_not_saved, console_text(machine, destination).c_str());
        failure_reported = true;
      }
    }
  };
  if constexpr (Variant::save_order == SaveOrder::saves_first) save_all();
  if (pending_interrupt() == 0) wait_for_key(machine);
  if constexpr (Variant::save_order == SaveOrder::key_wait_first) save_all();
  if (pending_interrupt() != 0) return {interrupted_status(), false};

  return {failure_reported ? exit_failure : exit_complete, true};
}

template <class Variant>
int run_convolver(Machine& machine, Arguments args) {
  if (machine.owns_process) prepare_process();
  try {
    const RunOutcome outcome = run_sequence<Variant>(machine, args);
    if (outcome.complete) show_closing_screen(machine);
    console_end_line(machine);
    return outcome.status;
  } catch (const std::bad_alloc&) {
    // On the way here every file, terminal mode and display was given back
    // by its owner; what is left is to say why the run stopped.
    console_end_line(machine);
    write_all(machine.diagnostics.fd, Variant::out_of_memory_message);
    return exit_failure;
  }
}

}  // namespace convolver
