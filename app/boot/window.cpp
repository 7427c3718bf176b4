/*
 * Creates, places, shows and saves the main window, and holds the start-up signals that go with
 * it. The window is created hidden, at its saved frame or centred on the primary monitor, and the
 * show command later marks the frontend ready and brings it up. The page's mode query blocks until
 * publish_boot_mode has run, so the mode has to be published from another thread. The ready cell,
 * the mode cell and the onboarding flag are process-wide; publishing the mode does not touch the
 * flag, which is set separately.
 */
#include "app/boot/window.h"

#include "app/boot/geometry.h"
#include "app/boot/perf.h"
#include "app/commands/command_context.h"
#include "vorma-core/log.h"

namespace vorma::app::boot {

namespace {

constexpr std::string_view kBootTarget = "vorma_app::boot";
constexpr std::string_view kWindowTarget = "vorma_app::boot::window";
constexpr std::string_view kGeometryTarget = "vorma_app::boot::geometry";

// Moves the main window onto the primary work area when it overlaps no monitor.
void recentre_if_off_screen(shell::Shell& shell, shell::Window& window) {
  // Without a readable frame there is nothing to compare, so the window stays where it is.
  const auto frame = window.frame();
  if (!frame) {
    log::warn(kGeometryTarget, "Window geometry unreadable; skipping off-screen recenter");
    return;
  }
  const auto monitors = shell.monitors();
  // Any overlap with a monitor leaves the window alone, even when part of it is off screen.
  if (overlaps_any_monitor(*frame, monitors)) return;
  const auto primary = primary_monitor(monitors);
  if (!primary) {
    log::warn(kGeometryTarget,
              "Window off-screen but primary_monitor() unavailable; cannot recenter");
    return;
  }
  const PhysicalPoint to = centred_position(primary->work_area, frame->width, frame->height);
  log::info(kGeometryTarget, "Window off-screen at ({},{}); recentering to ({},{})", frame->x,
            frame->y, to.x, to.y);
  // Only the position changes; the width and height just read are passed back as they were.
  if (auto moved = window.set_frame({to.x, to.y, frame->width, frame->height}); !moved)
    log::warn(kGeometryTarget, "Failed to recenter off-screen window: {}", moved.error().message);
}

} // namespace

std::string_view boot_mode_name(BootMode mode) {
  return mode == BootMode::App ? "App" : "Onboarding";
}

bool FrontendReadyCell::wait_for(std::chrono::nanoseconds timeout) const {
  using Clock = std::chrono::steady_clock;
  const auto now = Clock::now();
  std::optional<Clock::time_point> deadline;
  // A timeout too long to add to the present time gets no deadline instead of overflowing, so the
  // wait then lasts until the frontend is ready. The longest nanosecond value is such a case.
  if (timeout <= Clock::time_point::max() - now)
    deadline = now + std::chrono::duration_cast<Clock::duration>(timeout);
  return value_.wait_until([](bool ready) { return ready; }, deadline);
}

// Passing no deadline makes this wait until a mode is published, which is what the dereference
// relies on.
BootMode BootModeCell::wait() const {
  return *value_.wait_until([](const std::optional<BootMode>& mode) { return mode.has_value(); },
                            std::nullopt);
}

// A function-local static is built at first use, safely even when several threads arrive together,
// so every caller shares one cell.
FrontendReadyCell& frontend_ready_cell() {
  static FrontendReadyCell cell;
  return cell;
}

BootModeCell& boot_mode_cell() {
  static BootModeCell cell;
  return cell;
}

void publish_boot_mode(bool is_app) {
  boot_mode_cell().publish(is_app ? BootMode::App : BootMode::Onboarding);
}

// Returned by reference: callers both set and read the flag through this function.
std::atomic<bool>& onboarding_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

void wait_for_frontend_ready(std::chrono::milliseconds timeout) {
  (void)frontend_ready_cell().wait_for(timeout);
}

// Pure choice of options with no window made yet. A saved frame counts when
// saved_frame_on_monitors accepts it for the present monitors; otherwise the default size is
// fitted to the primary monitor and centred.
shell::WindowOptions main_window_options(const std::optional<SavedWindowState>& saved,
                                         std::span<const shell::Monitor> monitors) {
  shell::WindowOptions options;
  options.label = std::string(kMainWindowLabel);
  options.title = "vorma";
  // Kept hidden until boot_show_window_body or ensure_main_window_on_screen shows it.
  options.visible = false;
  const auto primary = primary_monitor(monitors);
  const auto saved_frame = saved ? saved_frame_on_monitors(*saved, monitors) : std::nullopt;
  if (saved_frame) {
    log::info(kWindowTarget, "Main window born at saved frame: {}×{} @ ({}, {})",
              saved_frame->width, saved_frame->height, saved_frame->x, saved_frame->y);
    options.width = round_to_i32(saved_frame->width);
    options.height = round_to_i32(saved_frame->height);
    options.x = round_to_i32(saved_frame->x);
    options.y = round_to_i32(saved_frame->y);
  } else {
    // With no primary monitor the size is still set, but the position keeps the option's default.
    const LogicalSize size = fit_window_size(primary, kDefaultMainSize);
    log::info(kWindowTarget, "Main window centered at default: {}×{}", size.width, size.height);
    options.width = round_to_i32(size.width);
    options.height = round_to_i32(size.height);
    // The shell has no centring of its own: the position is the primary work area's centre.
    if (primary) {
      const LogicalFrame centred = centred_in_work_area(*primary, size);
      options.x = round_to_i32(centred.x);
      options.y = round_to_i32(centred.y);
    }
  }
  // Fitted to the primary monitor even when the saved frame lies on another one.
  const LogicalSize min = fit_window_size(primary, kMainMinSize);
  options.min_width = round_to_i32(min.width);
  options.min_height = round_to_i32(min.height);
  return options;
}

Result<std::shared_ptr<shell::Window>>
create_main_window(shell::Shell& shell, const std::optional<std::filesystem::path>& state_folder) {
  // No state folder is treated like no saved state and leads to the default placement.
  const auto saved =
      state_folder ? read_saved_window(*state_folder, kMainWindowLabel) : std::nullopt;
  shell::WindowOptions options = main_window_options(saved, shell.monitors());
  // Set before the window is created, so that the first page load is already marked.
  options.on_page_load = on_main_page_load;
  auto window = shell.create_window(options);
  if (!window) return fail("Failed to create main window: {}", window.error().message);
  log::info(kWindowTarget, "Main window created");
  return window;
}

// Does nothing when the window is missing, and a refused size is ignored: the earlier minimum then
// stays.
void apply_app_mode_min_size(shell::Shell& shell) {
  auto window = shell.window(kMainWindowLabel);
  if (!window) return;
  const LogicalSize min = fit_window_size(shell, kAppModeMinSize);
  (void)window->set_min_size(round_to_i32(min.width), round_to_i32(min.height));
}

// The frame is checked before showing, so that an off-screen window is moved first and does not
// appear out of reach.
void ensure_main_window_on_screen(shell::Shell& shell) {
  auto window = shell.window(kMainWindowLabel);
  if (!window) return;
  // The shell's windows know no minimised state to ask about: showing and
  // focusing below restore a minimised window, and its frame is still read
  // and checked here first.
  recentre_if_off_screen(shell, *window);
  (void)window->show();
  (void)window->set_focus();
}

// The second launch's arguments and folder are ignored; it merely brings the running window
// forward.
void on_second_instance(shell::Shell& shell, const std::vector<std::string>&,
                        const std::filesystem::path&) {
  ensure_main_window_on_screen(shell);
}

void on_main_page_load(shell::PageLoad load) {
  switch (load) {
  case shell::PageLoad::Started: boot_mark_phase("page_load_started"); return;
  case shell::PageLoad::Finished: boot_mark_phase("page_load_finished"); return;
  case shell::PageLoad::Gone: return;
  }
}

void save_window_state_unless_onboarding(shell::Shell& shell,
                                         const std::optional<std::filesystem::path>& state_folder,
                                         bool onboarding, std::string_view tag) {
  // Tested before the folder, so that onboarding neither saves its window nor warns about a
  // missing folder.
  if (onboarding) return;
  if (!state_folder) {
    log::warn(kBootTarget, "[{}] save_window_state failed: {}", tag,
              "no configuration folder (neither XDG_CONFIG_HOME nor HOME is set)");
    return;
  }
  if (auto saved = save_window_state(shell, *state_folder); !saved)
    log::warn(kBootTarget, "[{}] save_window_state failed: {}", tag, saved.error().message);
}

// Reads the folder and the flag at the time of the call, so a flag cleared after onboarding lets
// later saves through.
void save_window_state_unless_onboarding(shell::Shell& shell, std::string_view tag) {
  save_window_state_unless_onboarding(shell, window_state_folder(), onboarding_flag().load(), tag);
}

CommandResult boot_show_window_body(shell::Shell& shell, FrontendReadyCell& ready, bool app_mode,
                                    bool start_hidden) {
  auto window = shell.window(kMainWindowLabel);
  // Leaves before marking ready, so with no window the waiters on this cell go on waiting.
  if (!window) return Json(nullptr);
  // Comes before the hidden-start check, so that waiters are released even when the window stays
  // hidden.
  ready.mark_ready();
  // Both must hold: onboarding shows its window even with start_hidden set, since the user has to
  // act in it.
  if (app_mode && start_hidden) {
    log::info(kBootTarget,
              "Frontend ready — start_hidden=true, leaving main window hidden until user opens it");
    return Json(nullptr);
  }
  log::info(kBootTarget, "Frontend ready — showing main window");
  (void)window->show();
  (void)window->set_focus();
  // Marked after showing, so a hidden start records no window_shown phase.
  boot_mark_phase("window_shown");
  return Json(nullptr);
}

// Holds the calling thread until the mode is known, with no timeout; the answer is then "app" or
// "onboarding".
CommandResult boot_get_mode_body(const BootModeCell& cell) {
  return Json(cell.wait() == BootMode::App ? "app" : "onboarding");
}

CommandResult boot_get_mode_command(CommandContext&) {
  return boot_get_mode_body(boot_mode_cell());
}

} // namespace vorma::app::boot
