/*
 * Shows, places and hides the dictation panel, arms Escape and presents refusals. With application
 * state present, each show raises the manager's generation and returns the new value as its epoch.
 * Work that runs later, such as a reveal, a hide or the end of a refusal, carries that epoch and
 * leaves the panel alone once the generation has moved on. Hides and reveals tied to an epoch are
 * posted to the UI queue and compare it there.
 */
#include "app/dictation/dictation_panel.h"

#include <cmath>
#include <memory>

#include "app/database/invalidation.h"
#include "app/dictation/dictation_clock.h"
#include "app/dictation/dictation_events.h"
#include "app/dictation/internal/panel_position.h"
#include "app/floating_window/floating_window.h"
#include "app/frame/app_handle.h"
#include "app/frame/main_queue.h"
#include "app/frame/state.h"
#include "app/hotkey/hotkey_registry.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/input/accelerator.h"
#include "vorma-core/log.h"

namespace vorma::app::dictation {

namespace {

constexpr std::string_view kTarget = "vorma_app::dictation::panel";
constexpr std::string_view kLabel = "dictation";
constexpr std::string_view kPage = "index.html?window=dictation";
constexpr std::string_view kEscape = "Escape";
constexpr auto kRevealDelay = std::chrono::milliseconds(150);
constexpr auto kRefusalShown = std::chrono::seconds(5);
constexpr auto kDismissPoll = std::chrono::milliseconds(100);

int rounded(double value) { return static_cast<int>(std::lround(value)); }

// Uses the pointer and monitors of this moment, so it is asked again at each show rather than
// cached.
PanelPlace current_place(AppHandle& app) {
  auto pointer = app.shell().pointer_position();
  const auto monitors = app.shell().monitors();
  return panel_position(pointer ? std::optional(*pointer) : std::nullopt, monitors);
}

std::shared_ptr<shell::Window> show_dictation_panel(AppHandle& app) {
  const PanelPlace place = current_place(app);
  auto builder =
      floating_window::floating_window_builder(app, std::string(kLabel), kPage, kPanelWidth,
                                               kPanelHeight, rounded(place.x), rounded(place.y),
                                               /*always_on_top=*/true);
  auto created = floating_window::create_floating_window(builder, kLabel);
  if (!created) {
    log::error(kTarget, "{}", created.error().message);
    return nullptr;
  }
  return std::move(*created);
}

// A held key can report Pressed repeatedly; the latch lets one press through and Released opens it
// again. Without a registry there is no latch, so each press cancels.
void on_dictation_escape(AppHandle& app, recording::KeyState state) {
  auto registry = app.managed<hotkey::HotkeyRegistry>();
  if (!registry) {
    if (state == recording::KeyState::Pressed) cancel_dictation(app);
    return;
  }
  if (state == recording::KeyState::Released) {
    registry->clear_escape_latch();
    return;
  }
  if (!registry->latch_escape()) cancel_dictation(app);
}

// Waits out a refusal on show, then puts it away unless something newer
// showed the panel.
void dismiss_refusal_later(AppHandle& app, std::chrono::milliseconds wait, std::uint64_t epoch) {
  auto manager = dictation_manager(app);
  DictationClock& clock = dictation_clock(app);
  // The flag records that this wait registered Escape, so that the end of the function knows to
  // release it.
  if (app.state() && dictation_escape(app)) manager->escape_armed.store(true);
  const auto deadline = clock.now() + wait;
  // Waiting in steps of 100 ms lets a newer generation, a cleared refusal or a stopped clock end
  // the wait early instead of after the full time.
  while (clock.now() < deadline) {
    if (!app.state() || manager->generation.load() != epoch) break;
    {
      std::lock_guard lock(manager->refusal_mutex);
      if (!manager->shown_refusal) break;
    }
    if (!clock.sleep_for(kDismissPoll)) break;
  }
  // Reached from every way out of the loop; the epoch check inside keeps it from hiding a newer
  // panel.
  hide_panel_if_current(app, epoch);
  if (manager->escape_armed.exchange(false)) disarm_dictation_escape(app);
}

} // namespace

// Creates the window ahead of need without raising the generation, so running work keeps its
// epoch.
void ensure_dictation_panel(AppHandle& app) {
  if (floating_window::find_window_by_label(app, kLabel)) return;
  (void)show_dictation_panel(app);
}

std::uint64_t show_dictation_window(AppHandle& app) {
  std::uint64_t epoch = 0;
  // fetch_add returns the old value: generation 6 yields epoch 7. Loading the counter afterwards
  // could pick up another caller's increase.
  if (app.state()) epoch = dictation_manager(app)->generation.fetch_add(1) + 1;
  auto window = floating_window::find_window_by_label(app, kLabel);
  if (!window) {
    log::info(kTarget, "Dictation panel created lazily at show time (no prewarm — e.g. a "
                       "not-ready refusal before the engine armed); the on-mount pull reseeds its "
                       "state if it missed the first event");
    window = show_dictation_panel(app);
    if (!window) return epoch;
  }
  const PanelPlace place = current_place(app);
  // The place is in unscaled units and the frame in scaled ones: an x of 100 at scale 1.5 becomes
  // 150.
  const shell::Frame frame{rounded(place.x * place.scale), rounded(place.y * place.scale),
                           rounded(kPanelWidth * place.scale), rounded(kPanelHeight * place.scale)};
  // A failed move is only logged, and the panel is still shown where it was.
  if (auto moved = window->set_frame(frame); !moved)
    log::error(kTarget, "Failed to reposition dictation window: {}", moved.error().message);
  if (auto shown = window->show(); !shown)
    log::error(kTarget, "Failed to show dictation window: {}", shown.error().message);
  (void)database::emit_to_windows(app, "dictation:show", OrderedJson(epoch));
  DictationClock& clock = dictation_clock(app);
  // The task captures the application and the clock by reference, so both must outlive it.
  clock.spawn([&app, &clock, epoch] {
    if (clock.sleep_for(kRevealDelay)) reveal_dictation_panel(app, epoch);
  });
  return epoch;
}

// The two locks are taken one after the other, never together, and both are released before the
// reset event goes out.
void hide_dictation_panel(AppHandle& app) {
  if (app.state()) {
    auto manager = dictation_manager(app);
    {
      std::lock_guard lock(manager->controls_mutex);
      manager->active_controls.reset();
    }
    std::lock_guard lock(manager->refusal_mutex);
    manager->shown_refusal.reset();
  }
  (void)database::emit_to_windows(app, "dictation:reset", OrderedJson(nullptr));
  if (auto window = floating_window::find_window_by_label(app, kLabel))
    if (auto hidden = window->hide(); !hidden)
      log::error(kTarget, "Failed to hide dictation window: {}", hidden.error().message);
}

void hide_panel_if_current(AppHandle& app, std::uint64_t epoch) {
  post_ui_task(app.shell(), [&app, epoch] {
    // Compared when the task runs, not when it is posted, so a show that happens in between wins.
    // Without application state there is no generation to compare and the panel is hidden
    // regardless.
    if (!app.state() || dictation_manager(app)->generation.load() == epoch)
      hide_dictation_panel(app);
  });
}

void reveal_dictation_panel(AppHandle& app, std::uint64_t epoch) {
  post_ui_task(app.shell(), [&app, epoch] {
    if (app.state() && dictation_manager(app)->generation.load() != epoch) return;
    // The panel is shown already; the page only tells us it has painted.
    if (auto window = floating_window::find_window_by_label(app, kLabel))
      (void)window->is_visible();
  });
}

// Returns true only when Escape was registered, in which case the caller must later disarm it.
bool dictation_escape(AppHandle& app) {
  if (auto state = app.state(); state && state->settings) {
    const auto settings = state->settings->snapshot();
    // If the user bound one of these four hotkeys to plain Escape, the key is left to that
    // binding; unset hotkeys are skipped.
    for (const auto* key : {&settings->hotkey, &settings->dictation_hotkey,
                            &settings->screenshot_hotkey, &settings->agent_stop_hotkey})
      if (*key && **key == kEscape) return false;
  }
  if (!input::parse_accelerator(kEscape)) return false;
  auto registry = app.managed<hotkey::HotkeyRegistry>();
  if (!registry) {
    log::warn(kTarget, "Failed to arm dictation esc: {}", "no global shortcuts");
    return false;
  }
  // A latch left set by an earlier use would make the first press look like a repeat and be
  // ignored.
  registry->clear_escape_latch();
  if (auto armed = registry->register_extra_shortcut(
          kEscape, [&app](recording::KeyState state) { on_dictation_escape(app, state); });
      !armed) {
    log::warn(kTarget, "Failed to arm dictation esc: {}", armed.error().message);
    return false;
  }
  return true;
}

void disarm_dictation_escape(AppHandle& app) {
  if (auto registry = app.managed<hotkey::HotkeyRegistry>())
    (void)registry->unregister_extra_shortcut(kEscape);
}

void refuse_dictation_start(AppHandle& app, DictationManager& manager,
                            DictationBlockedReason reason) {
  log::info(kTarget, "[dictation] start refused — {}", blocked_reason_name(reason));
  // Raised before the refusal is recorded, so events of an older session are already stale.
  // Showing the window raises it again, and the dismissal uses that second value.
  manager.generation.fetch_add(1);
  {
    std::lock_guard lock(manager.controls_mutex);
    manager.active_controls.reset();
  }
  {
    std::lock_guard lock(manager.refusal_mutex);
    // Stored before the dismissal task starts, because that task stops waiting as soon as it finds
    // no refusal.
    manager.shown_refusal = reason;
  }
  const std::uint64_t epoch = show_dictation_window(app);
  emit_dictation_event(app, manager, DictationEvent::blocked(reason));
  // Runs as a separate task because it waits up to five seconds, about 50 polls.
  dictation_clock(app).spawn([&app, epoch] {
    dismiss_refusal_later(app, std::chrono::milliseconds(kRefusalShown), epoch);
  });
}

void cancel_dictation(AppHandle& app) {
  if (!app.state()) return;
  auto manager = dictation_manager(app);
  // A running dictation is not hidden here: the driver receives Escape and the panel is left to
  // it.
  if (manager->active.load()) {
    (void)send_dictation_command(*manager, std::make_unique<EscapeDictation>());
    return;
  }
  // The answer is copied out under the lock because hide_dictation_panel takes the same mutex, and
  // locking it twice on one thread would deadlock.
  bool shown = false;
  {
    std::lock_guard lock(manager->refusal_mutex);
    shown = manager->shown_refusal.has_value();
  }
  if (shown) hide_dictation_panel(app);
}

} // namespace vorma::app::dictation
