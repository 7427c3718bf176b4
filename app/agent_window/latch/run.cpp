#include "app/agent_window/latch/run.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "app/agent_window/host/held_lines.h"
#include "app/agent_window/latch/events.h"
#include "app/agent_window/latch/internal/record.h"
#include "app/agent_window/latch/internal/worker.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "vorma-core/log.h"
#include "vorma-core/thread.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kRunTarget = "agent_window::latch::run";

// The serial of the latch worker running on this thread (0: none): a worker
// cannot join itself.
thread_local std::uint64_t t_worker_serial = 0;

// A worker's thread and the serial that tells it from the workers before it.
struct OwnedWorker {
  NamedThread thread;
  std::uint64_t serial = 0;

  bool on_this_thread() const { return thread.joinable() && serial == t_worker_serial; }
};

bool assistant_on(AppHandle& app) {
  const std::shared_ptr<AppState> state = app.state();
  return state && state->assistant && state->assistant->enabled();
}

LatchParts filled(LatchParts parts) {
  if (!parts.ears) parts.ears = std::make_shared<NoEars>();
  if (!parts.clock) parts.clock = [] { return std::chrono::steady_clock::now(); };
  return parts;
}

} // namespace

struct PostMeetingLatch::State {
  State(LatchParts given, const HeldLines& held)
      : parts(filled(std::move(given))), lines(held),
        record(std::make_shared<internal::LatchRecord>(parts.clock)) {}

  // Asks the running worker to close: it sees the cleared span on its next pass.
  void request_stop() {
    record->stop_requested = true;
    record->clear_span();
    parts.ears->end_latch_listener(true);
  }

  // Under `start_mutex`: joins `done`, unless it is this very thread (a worker
  // that reopens or quits the latch from its own close), which cannot join
  // itself; that one is kept in `parked` until another thread's start, quit
  // or the latch's end joins it.
  void retire(OwnedWorker done) {
    if (!done.thread.joinable()) return;
    if (!done.on_this_thread()) {
      done.thread.join();
      return;
    }
    join_parked();
    parked = std::move(done);
  }

  // Under `start_mutex`: the parked worker is joined unless it runs this thread.
  void join_parked() {
    if (parked.thread.joinable() && !parked.on_this_thread()) parked.thread.join();
  }

  const LatchParts parts;
  const HeldLines& lines;
  const std::shared_ptr<internal::LatchRecord> record;
  std::mutex start_mutex;    // one start (or quit) at a time
  OwnedWorker worker;        // under `start_mutex`
  OwnedWorker parked;        // under `start_mutex`: see `retire`
  std::uint64_t spawned = 0; // under `start_mutex`: the last worker's serial
};

PostMeetingLatch::PostMeetingLatch(LatchParts parts, const HeldLines& lines)
    : state_(std::make_shared<State>(std::move(parts), lines)) {}

PostMeetingLatch::~PostMeetingLatch() { quit(); }

Status PostMeetingLatch::start(AppHandle& app, const settings::AgentProfile& profile,
                               std::string_view meeting_id) {
  State& s = *state_;
  std::lock_guard guard(s.start_mutex);
  const bool on = assistant_on(app);
  if (s.record->quitting) return fail(std::string(kLatchAssistantOff));
  if (!s.lines.has_meeting(meeting_id))
    return fail(std::string(on ? kNothingSaidInMeeting : kLatchAssistantOff));
  if (!on) return fail(std::string(kLatchAssistantOff));
  if (profile.mode == settings::AgentMode::Silent) return fail(std::string(kNotAnsweringToName));
  // One worker per record: a second latch would share its span and flags.
  if (s.record->open) return fail(std::string(kMicrophoneAlreadyOpen));
  s.join_parked();
  s.retire(std::move(s.worker)); // the previous latch's worker, done by now

  VORMA_ASSIGN_OR_RETURN(auto heard,
                         s.parts.ears->open_latch_listener(app, kLatchSpan, meeting_id));

  s.record->stop_requested = false;
  s.record->open = true;
  s.record->taking = false;
  const auto started_at = s.record->begin_span(kLatchSpan);

  auto worker = std::make_shared<internal::LatchWorker>(internal::LatchWorker{
      .app = app,
      .heard = std::move(heard),
      .seconds = static_cast<std::uint32_t>(kLatchSpan.count()),
      .taking = false,
      .ears = s.parts.ears,
      .record = s.record,
      .started_at = started_at,
      .parts = s.parts,
  });
  const std::uint64_t serial = ++s.spawned;
  auto thread = NamedThread::spawn("agent-latch", [worker, serial] {
    t_worker_serial = serial;
    internal::run_latch_worker(*worker);
  });
  if (!thread) {
    log::error(kRunTarget, "[agent] could not start the latch thread: {}", thread.error().message);
    s.record->clear_span();
    s.record->open = false;
    // Nobody listens to it now, so the microphone is let go too.
    s.parts.ears->end_latch_listener(true);
    emit_agent_latch(app, std::nullopt);
    return {};
  }
  s.worker = OwnedWorker{std::move(*thread), serial};
  return {};
}

void PostMeetingLatch::stop() { state_->request_stop(); }

std::optional<LatchReading> PostMeetingLatch::reading() const { return state_->record->reading(); }

bool PostMeetingLatch::open() const { return state_->record->open; }

void PostMeetingLatch::quit() {
  State& s = *state_;
  OwnedWorker worker;
  OwnedWorker parked;
  {
    std::lock_guard guard(s.start_mutex);
    s.record->quitting = true;
    worker = std::move(s.worker);
    if (!s.parked.on_this_thread()) parked = std::move(s.parked);
  }
  if (s.record->open) s.request_stop();
  // Joined outside the lock: a closing worker may still ask for a start (refused now).
  if (parked.thread.joinable()) parked.thread.join();
  if (!worker.on_this_thread()) {
    if (worker.thread.joinable()) worker.thread.join();
    return;
  }
  std::lock_guard guard(s.start_mutex);
  s.retire(std::move(worker));
}

} // namespace vorma::app::agent_window
