/*
 * Keeps at most one listen session in a slot behind a mutex and talks to its job over channels:
 * one for the single answer, one for the finish or abandon signal, and for streams one for live
 * pieces. Opening starts the job and fills the slot under the lock. Every ending moves the session
 * out under the lock, then signals the job or reads its answer without it, so waiting for an
 * answer blocks neither state queries nor another open.
 */
#include "app/agent_window/ears/live.h"

#include <utility>

#include "app/dictation/listen_session.h"
#include "app/frame/app_handle.h"
#include "vorma-core/log.h"
#include "vorma-inference/vocab/unicode_text.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kTarget = "agent_window::ears::live";
constexpr std::string_view kNotReady = "vorma is not ready to listen yet.";
constexpr std::string_view kAlreadyOpen = "The microphone is already open.";
constexpr std::string_view kNotOpen = "The microphone is not open.";
constexpr std::string_view kNothing = "Nothing was said.";

using Clock = std::chrono::steady_clock;

// How a job stands: ended, and whether its session was stored (only then
// does its end tell the rest; a refused job ends inside the open, under the
// slot's lock).
struct JobMarks {
  std::atomic<bool> finished{false};
  std::atomic<bool> stored{false};
};

// The job's place in the listener's queue: released when the job ends (or
// is refused), which marks the session finished.
class FinishNotice final : public dictation::ListenWaiter {
public:
  FinishNotice(AppHandle& app, std::shared_ptr<JobMarks> marks,
               std::function<void(AppHandle&)> changed)
      : app_(app), marks_(std::move(marks)), changed_(std::move(changed)) {}
  ~FinishNotice() override {
    // Marked before the callback, so a callback that asks whether the ear awaits the listener
    // already sees this job as ended.
    marks_->finished.store(true);
    if (marks_->stored.load()) changed_(app_);
  }

private:
  AppHandle& app_;
  std::shared_ptr<JobMarks> marks_;
  std::function<void(AppHandle&)> changed_;
};

// A close waiting on a listener that said it was busy, counted while it waits.
class PendingClose {
public:
  // The count falls on whichever path the close returns. Copying is ruled out because a copy would
  // lower it twice.
  PendingClose(std::atomic<std::uint64_t>& count, bool counted) : count_(count), counted_(counted) {
    if (counted_) ++count_;
  }
  ~PendingClose() {
    if (counted_) --count_;
  }
  PendingClose(const PendingClose&) = delete;
  PendingClose& operator=(const PendingClose&) = delete;

private:
  std::atomic<std::uint64_t>& count_;
  bool counted_;
};

} // namespace

struct LiveEar::Session {
  channel::Receiver<dictation::ListenResult> reply;
  Clock::time_point opened_at;
  channel::Sender<bool> control; // false: finish and deliver; true: abandon
  std::shared_ptr<JobMarks> job;
  bool streaming = false;
  bool busy = false;

  // A listener that dropped its end without answering counts too, since no answer can follow.
  bool answered() const { return reply.len() > 0 || reply.disconnected(); }
};

ListenStarter dictation_listen_starter() {
  return [](AppHandle& app, std::unique_ptr<dictation::ListenCommand> job,
            dictation::ListenWaiterPtr waiter) -> Result<bool> {
    // Looked up at each start and not when the starter is made, so the requester may be registered
    // on the handle later.
    auto requester = app.managed<dictation::ListenSessionRequester>();
    if (!requester || !requester->request) return fail(std::string(kNotReady));
    return requester->request(app, std::move(job), std::move(waiter));
  };
}

LiveEar::LiveEar(ListenStarter starter, Options options)
    : starter_(std::move(starter)), options_(std::move(options)) {
  if (!options_.clock) options_.clock = real_listening_clock();
  if (!options_.changed) options_.changed = listening_changed;
}

LiveEar::~LiveEar() = default;

Status LiveEar::open_question_mic(AppHandle& app) {
  return open(app, kQuestionBound, 0, std::nullopt, std::nullopt);
}

Result<LiveText> LiveEar::open_with(AppHandle& app, std::uint64_t bound, std::int32_t parameter,
                                    std::optional<std::string> text) {
  // The sender goes to the job and the caller keeps the receiver; having a sender is what marks
  // the session as streaming.
  auto [sender, receiver] = channel::make_unbounded<dictation::ListenProgress>();
  VORMA_TRY(open(app, bound, parameter, std::move(text), std::move(sender)));
  return std::move(receiver);
}

// The second parameter has no use in dictation's listen sessions.
Status LiveEar::open(AppHandle& app, std::uint64_t bound, std::int32_t,
                     std::optional<std::string> text,
                     std::optional<channel::Sender<dictation::ListenProgress>> live) {
  if (!app.state()) return fail(std::string(kNotReady));
  {
    std::lock_guard lock(slot_mutex_);
    // A session that has answered but was not yet taken out also refuses the open. Collecting it
    // or asking for the listening state empties the slot.
    if (slot_) return fail(std::string(kAlreadyOpen));
    // One place is enough: a session leaves the slot before it is signalled, so it gets at most
    // one signal.
    auto [control_tx, control_rx] = channel::make_bounded<bool>(1);
    auto [reply_tx, reply_rx] = channel::make_bounded<dictation::ListenResult>(1);
    auto marks = std::make_shared<JobMarks>();
    auto session = std::make_unique<Session>();
    session->streaming = live.has_value();
    session->opened_at = options_.clock->now();

    auto job = std::make_unique<dictation::ListenCommand>();
    job->reply = std::move(reply_tx);
    job->progress = std::move(live);
    job->stop = std::move(control_rx);
    job->meeting_id = std::move(text);
    job->bound = std::chrono::seconds(bound);
    // The starter runs under the slot's lock, so two opens never both start a job.
    VORMA_ASSIGN_OR_RETURN(session->busy,
                           starter_(app, std::move(job),
                                    std::make_unique<FinishNotice>(app, marks, options_.changed)));
    session->reply = std::move(reply_rx);
    session->control = std::move(control_tx);
    // A job that ended before this mark gave no notice of its own; the call after the lock reports
    // the change for it.
    marks->stored.store(true);
    session->job = std::move(marks);
    slot_ = std::move(session);
  }
  // Called without the lock, because a callback that asks for the state locks the same mutex.
  options_.changed(app);
  return {};
}

Result<QuestionHeard> LiveEar::close_question_mic(AppHandle& app) {
  const Clock::time_point closing_at = options_.clock->now();
  std::unique_ptr<Session> session;
  bool counted = false;
  {
    std::lock_guard lock(slot_mutex_);
    if (!slot_ || slot_->streaming) return fail(std::string(kNotOpen));
    // Must be read before the session is moved out of the slot on the next line.
    counted = slot_->busy && !slot_->job->finished.load();
    session = std::move(slot_);
  }
  // Counted before the callback runs, so the ear still reports waiting for a busy listener
  // although the slot is empty.
  PendingClose pending(pending_closes_, counted);
  options_.changed(app);
  (void)session->control.offer(false);

  // Time spent in the callback and the signal comes off the wait: with 15 seconds allowed and 2
  // gone, 13 are left. Once the allowance is used up the wait is zero, never negative.
  const auto waited = options_.clock->now() - closing_at;
  const auto left = waited < options_.close_wait ? options_.close_wait - waited : Clock::duration{};
  std::optional<dictation::ListenResult> answer = session->reply.recv_for(left);
  if (!answer) {
    log::warn(kTarget, "[agent] listen never reported: {}",
              session->reply.disconnected() ? "channel is empty and disconnected"
                                            : "timed out waiting on receive operation");
    return fail(std::string(kNothing));
  }
  // The listener's own refusal is passed on as it is; a text of nothing but white space counts as
  // nothing said.
  VORMA_TRY(*answer);
  std::string text = inference::vocab::unicode::trim_white_space(**answer);
  if (text.empty()) return fail(std::string(kNothing));
  return QuestionHeard{.text = std::move(text),
                       .opened_at = session->opened_at,
                       .closing_at = closing_at,
                       .heard_at = options_.clock->now()};
}

void LiveEar::collect_ended_session(AppHandle& app) {
  std::unique_ptr<Session> session = take(Which::Answered);
  if (!session) return;
  options_.changed(app);
  // A stream's reply is not read here, so its refusal is not shown.
  if (session->streaming) return;
  std::optional<dictation::ListenResult> answer = session->reply.try_recv();
  // Only a refusal is reported; a recognised text found here is dropped, as no close asked for it.
  if (answer && !*answer && options_.refused) options_.refused(app, answer->error().message);
}

void LiveEar::stop(AppHandle& app) { end(app, Which::Any, true); }
// The streaming variants leave an open question untouched, since take hands out nothing when the
// kind does not match.
void LiveEar::stop_streaming(AppHandle& app) { end(app, Which::Streaming, true); }
void LiveEar::finish_streaming(AppHandle& app) { end(app, Which::Streaming, false); }

bool LiveEar::is_listening() {
  // Must come before the lock: it takes the same mutex, which cannot be locked twice by one
  // thread.
  drop_answered();
  std::lock_guard lock(slot_mutex_);
  return slot_ != nullptr;
}

bool LiveEar::awaiting_listener() {
  drop_answered();
  std::lock_guard lock(slot_mutex_);
  // With an empty slot, a close may still be waiting on a busy listener for the session it took.
  if (!slot_) return pending_closes_.load() != 0;
  // The busy flag is fixed at the start; it stops counting once the job has finished. A stream
  // never counts as waiting.
  return !slot_->streaming && slot_->busy && !slot_->job->finished.load();
}

std::unique_ptr<LiveEar::Session> LiveEar::take(Which which) {
  std::lock_guard lock(slot_mutex_);
  if (!slot_) return nullptr;
  if (which == Which::Streaming && !slot_->streaming) return nullptr;
  if (which == Which::Answered && !slot_->answered()) return nullptr;
  // Moving the pointer out empties the slot, so of two endings racing for one session only one
  // gets it.
  return std::move(slot_);
}

void LiveEar::end(AppHandle& app, Which which, std::optional<bool> control) {
  std::unique_ptr<Session> session = take(which);
  if (!session) return;
  // Without a control value the session is dropped with no signal sent.
  if (control) (void)session->control.offer(bool(*control));
  options_.changed(app);
}

// An answered session is over: it goes unread (its session is dropped
// outside the lock).
void LiveEar::drop_answered() { (void)take(Which::Answered); }

} // namespace vorma::app::agent_window
