/*
 * Runs a loop that watches a live recording and offers to stop it once ten minutes have passed
 * without speech. A session start takes a new generation number and spawns a thread, which sleeps,
 * checks that it is still the current timer, reads the session, shows a card and then records the
 * nudge in the session. The session lock is held for the first read and again for the write, but
 * not while the card is built and shown, so the session generation is compared again before the
 * write. Start and stop reach a running loop only through the two atomics in SilenceTimerState.
 */
#include "app/engine/silence_timer/silence_timer.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "app/engine/engine_neighbours.h"
#include "app/frame/app_handle.h"
#include "app/frame/background_threads.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_join.h"
#include "app/recording/outlook.h"
#include "app/recording/signals.h"
#include "app/session/session.h"
#include "vorma-core/clock.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"
#include "vorma-core/thread_group.h"

namespace vorma::app::engine {
namespace {

constexpr std::string_view kTarget = "vorma_app::engine::silence_timer";
constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// Returns a copy of the registered clock, or builds the real one. The built-in sleep keeps a
// reference to `app`, so the handle must outlive the timer thread.
SilenceTimerClock silence_timer_clock(AppHandle& app) {
  if (auto clock = app.managed<SilenceTimerClock>()) return *clock;
  return SilenceTimerClock{
      .now_ms = [] { return static_cast<std::int64_t>(now_epoch_ms()); },
      // The exit cuts the wait short, so that it need not wait out a wake-up.
      .sleep = [&app](std::chrono::milliseconds wait) { (void)background_wait(app, wait); },
  };
}

// Each card that was shown restarts the ten-minute count, so the total silence is ten minutes per
// earlier card plus the current ten: 0 nudges give 10, 2 give 30. The product is formed in 64 bits
// because 10 * (429496729 + 1) already exceeds 32 bits; it is capped instead of wrapping.
std::uint32_t quiet_minutes(std::uint32_t nudges) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(10 * (std::uint64_t{nudges} + 1), kMax32));
}

// The live recording as one pass of the timer reads it, when it has gone quiet.
struct QuietRecording {
  std::string meeting_id;
  // Compared with the session again after the card was shown, to tell whether the same recording
  // is still live.
  std::uint64_t session_generation = 0;
  std::uint32_t nudges = 0;
  session::CallLink link;
};

// Copies what the card needs, so that the lock is released on return. Gives nothing without a
// meeting or a last speech; a silence of exactly kQuietAfterMs already counts as quiet.
std::optional<QuietRecording> quiet_recording(session::SessionRegistry& registry,
                                              std::int64_t now_ms) {
  auto session = registry.lock_session();
  if (!session->meeting_id || !session->last_speech_ms) return std::nullopt;
  // A last speech in the future (the clock went back) counts as just now.
  const std::int64_t quiet_ms = std::max<std::int64_t>(0, now_ms - *session->last_speech_ms);
  if (quiet_ms < kQuietAfterMs) return std::nullopt;
  return QuietRecording{*session->meeting_id, session->generation, session->silence_nudges,
                        session->call.link};
}

} // namespace

void start_silence_timer(std::string_view event_type, AppHandle& app) {
  auto state = app.state();
  if (!state) return;
  const std::shared_ptr<SilenceTimerState> timer = state->silence_timer;
  if (event_type == "sessionStopped") {
    timer->running.store(false);
    return;
  }
  if (event_type != "sessionStarted") return;
  // The generation moves before `running` is set. An old timer reads `running` first, so if it
  // sees the new true it also sees the new generation and ends.
  const std::uint64_t generation = timer->generation.fetch_add(1) + 1;
  timer->running.store(true);
  // A stop must not wait out a 15-second sleep, so the stop does not join the
  // timer: it ends by itself at its next wake-up. The exit joins it.
  auto spawned = spawn_background(app, "silence-timer",
                                  [&app, timer, generation, clock = silence_timer_clock(app)] {
                                    run_silence_timer(app, *timer, generation, clock);
                                  });
  if (!spawned)
    log::warn(kTarget, "silence timer not spawned (non-fatal): {}", spawned.error().message);
}

void run_silence_timer(AppHandle& app, SilenceTimerState& timer, std::uint64_t generation,
                       const SilenceTimerClock& clock) {
  // `running` alone would miss a stop and restart within one sleep; the generation catches that.
  const auto current = [&] {
    return timer.running.load() && timer.generation.load() == generation &&
           !background_threads(app).closing();
  };
  while (current()) {
    clock.sleep(kSilenceTimerWake);
    if (!current()) break;
    // The session is left untouched, so silence keeps adding up during an import and a card can
    // follow on the first pass after it.
    if (import_in_progress(app)) continue;
    auto state = app.state();
    if (!state || !state->session) continue;
    const std::int64_t now_ms = clock.now_ms();
    auto quiet = quiet_recording(*state->session, now_ms);
    if (!quiet) continue;
    log::info(kTarget, "Silence timer: recording gone quiet — nudging for meeting {}",
              quiet->meeting_id);
    SilenceNudge nudge{quiet->meeting_id, nudge_card_context(app, quiet->meeting_id, quiet->link),
                       quiet_minutes(quiet->nudges), quiet->session_generation};
    // A card the notification rules held back changes nothing: the next pass tries again.
    if (!show_silence_nudge(app, nudge)) continue;
    // Another recording may have gone live while the card was being shown; its count and last
    // speech must stay as they are.
    auto session = state->session->lock_session();
    if (session->generation != quiet->session_generation) continue;
    session->last_speech_ms = now_ms;
    if (session->silence_nudges < kMax32) ++session->silence_nudges;
  }
  log::debug(kTarget, "Silence timer stopped (generation {})", generation);
}

// The two parts fail independently: without a database, or when the lookup fails, the join link
// stays empty and the card still goes out.
NudgeCardContext nudge_card_context(AppHandle& app, std::string_view meeting_id,
                                    const session::CallLink& link) {
  NudgeCardContext context;
  context.call_app = recording::recording_signal_app(*recording::known_apps_snapshot(app), link);
  auto state = app.state();
  if (!state || !state->db) return context;
  if (auto url = meetings::fetch_meeting_join_context(*state->db, meeting_id))
    context.join_url = std::move(*url);
  else
    log::warn(kTarget, "Silence timer: {}", url.error().message);
  return context;
}

// The result decides whether run_silence_timer counts the nudge or tries again at the next
// wake-up.
bool show_silence_nudge(AppHandle& app, const SilenceNudge& nudge) {
  notifications::NotificationData data;
  data.app_name = nudge.context.call_app;
  data.meeting_id = nudge.meeting_id;
  data.actions = std::vector<notifications::NotificationAction>{{"stop", "Stop recording"}};
  data.join_url = nudge.context.join_url;
  data.quiet_reason = "silence";
  // The card's "stop" ends only the recording it was raised for.
  data.session_generation = nudge.session_generation;
  data.silent_minutes = nudge.quiet_minutes;
  auto card = notifications::new_notification_card(notifications::NotificationKind::RecordingQuiet,
                                                   std::move(data));
  return engine_neighbours_of(app).desktop->show_notification(app, std::move(card),
                                                              /*meeting_active=*/true);
}

} // namespace vorma::app::engine
