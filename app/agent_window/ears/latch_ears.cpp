/*
 * Turns the progress of a streaming microphone session into latch messages. Opening first ends the
 * previous pump, then opens the session and starts a thread that carries pieces from the session's
 * channel to the latch's; the handle, thread and stop flag are stored under the mutex once the
 * thread runs. Ending speaks to the ear alone, and the pump then finishes when the session's
 * channel closes.
 */
#include "app/agent_window/ears/latch_ears.h"

#include <utility>

#include "app/dictation/dictation_manager.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kTarget = "agent_window::ears::latch";
// The latch keeps listening this long after its span when a request is
// still being spoken; the session must outlast it to hear the rest.
constexpr std::chrono::seconds kLatchGrace{5};
// The stop flag is read between waits, so on a silent session a join can take about this long.
constexpr auto kPumpLook = std::chrono::milliseconds(200);

std::optional<LatchMessage> latch_message(const dictation::ListenProgress& piece) {
  LatchMessage message;
  switch (piece.kind) {
  case dictation::ListenProgress::Kind::Text:
    message.kind = LatchMessage::Kind::Heard;
    message.text = piece.text;
    return message;
  case dictation::ListenProgress::Kind::Speaking:
    message.kind = LatchMessage::Kind::Speech;
    message.speaking = piece.speaking;
    return message;
  case dictation::ListenProgress::Kind::Closed:
    message.kind = LatchMessage::Kind::SessionEnd;
    return message;
  }
  return std::nullopt;
}

// Passes the session's pieces on until it closes, its text channel ends (the
// latch then sees its channel close), the latch goes away or the pump is stopped.
void pump(LiveText live, channel::Sender<LatchMessage> latch,
          std::shared_ptr<std::atomic<bool>> stop) {
  while (!stop->load()) {
    std::optional<dictation::ListenProgress> piece = live.recv_for(kPumpLook);
    if (!piece) {
      // A timed-out wait and an ended channel both give no piece; only the ended one stops the
      // pump.
      if (live.disconnected()) return;
      continue;
    }
    std::optional<LatchMessage> message = latch_message(*piece);
    if (!message) continue;
    // Read before the move below; the close itself is still sent on before the pump returns.
    const bool closed = message->kind == LatchMessage::Kind::SessionEnd;
    if (!latch.send(std::move(*message)) || closed) return;
  }
}

} // namespace

LatchEars::LatchEars(std::shared_ptr<QuestionMic> ear) : ear_(std::move(ear)) {}

LatchEars::~LatchEars() { stop_pump(); }

Result<channel::Receiver<LatchMessage>>
LatchEars::open_latch_listener(AppHandle& app, std::chrono::seconds span,
                               std::string_view meeting_id) {
  stop_pump();
  // A span of 60 seconds asks for a session of 65.
  const auto bound = static_cast<std::uint64_t>((span + kLatchGrace).count());
  VORMA_ASSIGN_OR_RETURN(LiveText live, ear_->open_with(app, bound, 0, std::string(meeting_id)));
  auto [sender, receiver] = channel::make_unbounded<LatchMessage>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto started =
      NamedThread::spawn("agent-latch-ear", [live = std::make_shared<LiveText>(std::move(live)),
                                             sender = std::move(sender),
                                             stop]() { pump(std::move(*live), sender, stop); });
  if (!started) {
    log::error(kTarget, "Failed to start the latch's ears: {}", started.error().message);
    // The session is already open at this point and would keep the microphone taken if it were
    // left.
    ear_->stop_streaming(app);
    return fail("vorma is not ready to listen yet.");
  }
  std::lock_guard lock(mutex_);
  app_ = &app;
  pump_ = std::move(*started);
  pump_stop_ = std::move(stop);
  return std::move(receiver);
}

void LatchEars::end_latch_listener(bool end) {
  AppHandle* app = nullptr;
  {
    // The lock covers only the copy of the pointer; the ear is called without it.
    std::lock_guard lock(mutex_);
    app = app_;
  }
  if (!app) return;
  if (end)
    ear_->stop_streaming(*app);
  else
    ear_->finish_streaming(*app);
}

void LatchEars::stop_pump() {
  NamedThread pump;
  {
    std::lock_guard lock(mutex_);
    if (pump_stop_) pump_stop_->store(true);
    // The thread is moved out under the lock and joined after it, so the wait does not hold the
    // mutex.
    pump = std::move(pump_);
  }
  if (pump.joinable()) pump.join();
}

} // namespace vorma::app::agent_window
