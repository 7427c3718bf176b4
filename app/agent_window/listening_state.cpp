/*
 * Builds the parts through which the assistant hears the user and ties them to one clock and one
 * live ear. `make_listening` wires them; the ear reports a refusal back through
 * `show_ended_refusal`, which passes it to the assistant host. `listening_changed` is the way out:
 * it wakes those waiting on the change signal and has the host refresh the ear's look.
 */
#include "app/agent_window/listening_state.h"

#include <thread>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/ears/latch_ears.h"
#include "app/agent_window/ears/live.h"
#include "app/agent_window/ears/live_lines.h"
#include "app/agent_window/press.h"
#include "app/agent_window/trigger.h"
#include "app/agent_window/turn/record.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "vorma-core/clock.h"

namespace vorma::app::agent_window {

namespace {

class RealListeningClock final : public ListeningClock {
public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  std::uint64_t interrupt_ticks() override { return unbiased_interrupt_time(); }
  void sleep_for(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(duration);
  }
};

// An ended session's refusal, shown on the ear when it is one the ear knows.
void show_ended_refusal(AppHandle& app, std::string_view text) {
  // Text that matches no known refusal gives no code, and then the ear shows nothing.
  const std::optional<ListenRefusal> kind = listen_refusal_code(text);
  auto state = app.state();
  if (kind && state && state->assistant)
    state->assistant->show_listen_refusal(app, static_cast<std::uint8_t>(*kind));
}

} // namespace

std::shared_ptr<ListeningClock> real_listening_clock() {
  return std::make_shared<RealListeningClock>();
}

std::shared_ptr<Listening> make_listening(std::shared_ptr<ListeningClock> clock) {
  // Filled in before any part is made, because the press, the reply window and the ear all take
  // this same clock.
  if (!clock) clock = real_listening_clock();
  auto listening = std::make_shared<Listening>();
  listening->clock = clock;
  listening->live = std::make_shared<LiveLineBuffer>();
  listening->press = std::make_shared<PressSide>(clock);
  listening->reply = std::make_shared<ReplyWindow>(clock);
  auto ear = std::make_shared<LiveEar>(
      dictation_listen_starter(), LiveEar::Options{.clock = clock, .refused = show_ended_refusal});
  // The latch gets the ear before the next line moves the pointer into `mic`; swapped, it would be
  // handed a null one. Both members then share one ear.
  listening->latch_ears = std::make_shared<LatchEars>(ear);
  listening->mic = std::move(ear);
  return listening;
}

bool question_mic_listening(const std::shared_ptr<Listening>& listening) {
  return listening && listening->mic && listening->mic->is_listening();
}

void listening_changed(AppHandle& app) {
  assistant_change_signal().notify();
  // The state or the assistant may be absent; the change signal has gone out by then all the same.
  if (auto state = app.state(); state && state->assistant) state->assistant->refresh_ear_look(app);
}

} // namespace vorma::app::agent_window
