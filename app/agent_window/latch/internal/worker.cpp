/*
 * Runs one latch from opening to close on the calling thread. Messages from the listener grow a
 * request, a pause closes it, and it then goes to the assistant through `latch_admit`. The loop
 * ends with a reason, and `finish` uses that to decide whether an open request is sent, given more
 * time or dropped. Times are milliseconds since the worker's start on the record's clock. The
 * request and speech state belong to this thread alone; the record's flags are how other threads
 * see it and stop it.
 */
#include "app/agent_window/latch/internal/worker.h"

#include <algorithm>
#include <optional>
#include <string>

#include "app/agent_window/after_meeting.h"
#include "app/agent_window/latch/admit.h"
#include "app/agent_window/latch/events.h"
#include "app/agent_window/latch/words.h"
#include "app/agent_window/presence_worker.h"
#include "app/agent_window/resolve.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/text/unicode.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window::internal {

namespace {

constexpr std::string_view kRunTarget = "agent_window::latch::run";

constexpr std::uint64_t kSilenceMs = 2000; // a pause this long closes the request
constexpr std::uint64_t kGraceMs = 5000;   // a request still spoken at the end may go on
constexpr std::uint64_t kEchoMs = 300;     // the assistant's voice still in the room
// The longest single wait, so the on/off switch and the span are looked at again at least about
// twice a second while nobody speaks.
constexpr std::uint64_t kLongestWaitMs = 500;

enum class EndReason { RanOut = 0, Stopped = 1, RailGone = 2, SessionEnded = 3, ChannelClosed = 4 };

std::string_view reason_text(EndReason reason) {
  switch (reason) {
  case EndReason::RanOut: return "its span ran out";
  case EndReason::Stopped: return "you stopped it";
  case EndReason::RailGone: return "the rail went away";
  case EndReason::SessionEnded:
  case EndReason::ChannelClosed: return "the session ended";
  }
  return "the session ended";
}

struct OpenRequest {
  std::string text;
  // Fixed when the request opens, so a change of workspace while the user is speaking does not
  // send it to another assistant.
  settings::AgentProfile assistant;
  std::uint64_t last_heard = 0; // when it last grew, or speech last stopped
};

// What a heard line is read against: the assistant of the live meeting (its
// pinned workspace, else the active one) and the workspaces it may switch to.
struct Hearer {
  // None when the state or its settings are missing; then no line can open a request.
  std::optional<settings::AgentProfile> assistant;
  std::vector<settings::AgentWorkspace> workspaces;
};

class Worker {
public:
  explicit Worker(LatchWorker& context) : w_(context) {}

  void run() {
    log::info(kRunTarget, "[agent] latch opened: {}s to run", w_.seconds);
    // Also handed to the loop as the last state shown, so that the same state is not sent twice.
    const LatchShown first{w_.seconds, w_.taking};
    emit_agent_latch(w_.app, first);
    finish(loop(first));
  }

private:
  std::uint64_t elapsed() const { return elapsed_ms(w_.started_at, w_.record->now()); }

  bool assistant_on() const {
    const std::shared_ptr<AppState> state = w_.app.state();
    return state && state->assistant && state->assistant->enabled();
  }

  std::optional<LatchMessage> wait(std::uint64_t timeout_ms) {
    const std::chrono::milliseconds timeout(timeout_ms);
    // A wait that was passed in takes the place of the channel's own.
    if (w_.parts.wait) return w_.parts.wait(w_.heard, timeout);
    return w_.heard.recv_for(timeout);
  }

  EndReason loop(LatchShown last) {
    while (assistant_on()) {
      const std::optional<std::uint64_t> left = w_.record->left_ms();
      // No time left means that the span ran out or was cleared by someone; the stop flag tells
      // the two apart.
      if (!left) return w_.record->stop_requested ? EndReason::Stopped : EndReason::RanOut;
      const auto seconds = static_cast<std::uint32_t>((*left + 999) / 1000);

      const std::uint64_t now = elapsed();
      // Does not apply while speech goes on, however long ago the last line came. With a line at
      // 4,000 ms and no speech since, the request closes on the first pass at 6,000 ms or later.
      // This comes before the state is built, so the same pass shows that nothing is being taken.
      if (request_ && !speaking_ && now >= request_->last_heard + kSilenceMs)
        close_request("silence");

      const LatchShown shown{seconds, request_.has_value()};
      // Sent when the second or the taking flag changed, not on each pass.
      if (shown != last) {
        w_.record->taking = shown.taking;
        emit_agent_latch(w_.app, shown);
        last = shown;
      }

      // Wakes at whichever comes first: the longest wait, the end of the span or the end of the
      // pause. With the last line at 4,000 ms and now at 5,800 ms the wait is 200 ms, not 500.
      std::uint64_t timeout = std::min(kLongestWaitMs, *left);
      if (request_ && !speaking_) {
        const std::uint64_t silence_at = request_->last_heard + kSilenceMs;
        timeout = std::min(timeout, silence_at > now ? silence_at - now : 0);
      }
      if (auto ended = receive(timeout)) {
        // A stop ends the listener too; the stop is why the latch closed.
        const bool stopped = w_.record->stop_requested || w_.record->quitting;
        return stopped ? EndReason::Stopped : *ended;
      }
    }
    return EndReason::RailGone;
  }

  // One wait for the listener, its message handled; the listener's end when it ended.
  std::optional<EndReason> receive(std::uint64_t timeout_ms) {
    std::optional<LatchMessage> message = wait(timeout_ms);
    // An empty result is either a wait that timed out or a channel that closed; just the second
    // ends the latch.
    if (!message)
      return w_.heard.disconnected() ? std::optional(EndReason::ChannelClosed) : std::nullopt;
    // Taken after the wait, so it is the time of the message and not of the call.
    const std::uint64_t at = elapsed();
    switch (message->kind) {
    case LatchMessage::Kind::Heard: handle_line(at, message->text); break;
    case LatchMessage::Kind::Speech:
      // A repeated start is ignored, so the start of the speech does not move while it goes on.
      if (message->speaking && !speaking_) {
        speaking_ = true;
        speech_start_ = at;
      } else if (!message->speaking && speaking_) {
        speaking_ = false;
        // The pause counts from the end of the speech and not from the last finished line.
        if (request_) request_->last_heard = at;
      }
      break;
    case LatchMessage::Kind::SessionEnd: return EndReason::SessionEnded;
    }
    return std::nullopt;
  }

  // Read anew on each call, so a change of settings or of the meeting's pin applies from the next
  // line on.
  Hearer hearer() const {
    Hearer out;
    const std::shared_ptr<AppState> state = w_.app.state();
    if (!state || !state->settings) return out;
    const auto settings = state->settings->snapshot();
    if (!settings) return out;
    out.assistant = resolve_agent_for(settings->agents, live_meeting_pin(*state));
    out.workspaces = settings->agents.workspaces;
    return out;
  }

  // Whether the assistant's own voice may be what was heard: it played within
  // 300 ms of the line, or of the speech the line came from.
  bool assistant_spoke(std::uint64_t at) {
    std::uint64_t window = kEchoMs;
    if (speaking_) {
      std::uint64_t since = speech_start_;
      // Counts from the previous line if that came later than the start of the speech. Speech from
      // 10,000 ms with a line at 12,500 ms gives a window of 2,800 ms; with an earlier line at
      // 11,500 ms it is 1,300 ms.
      if (heard_any_ && last_line_ > since) since = last_line_;
      window += at > since ? at - since : 0;
    }
    // Noted for lines that are then not taken too, since the next line's window starts here.
    heard_any_ = true;
    last_line_ = at;
    const std::shared_ptr<AppState> state = w_.app.state();
    if (!state || !state->assistant || !w_.parts.spoke_within) return false;
    return w_.parts.spoke_within(std::chrono::milliseconds(window));
  }

  void handle_line(std::uint64_t at, const std::string& line) {
    const std::size_t chars = text::unicode_length(line);
    Hearer heard = hearer();
    // A line that names the assistant is taken even over its own voice, so the user can interrupt
    // it. `assistant_spoke` stands first because it must run for each line to keep the time of the
    // last one.
    if (assistant_spoke(at) && !(heard.assistant && mentions_name_word(line, *heard.assistant))) {
      log::info(kRunTarget,
                "[agent] latch heard a line: {} chars, not taken: the assistant was speaking",
                chars);
      return;
    }
    if (heard.assistant) {
      const settings::AgentProfile& assistant = *heard.assistant;
      // Controls count just while no request is open and go out at once, without waiting for a
      // pause. Inside a request the same words are part of its text unless they stop it.
      if (!request_ && (is_cancel_phrase(line, assistant.name, assistant.aliases) ||
                        is_spoken_switch(line, assistant, heard.workspaces))) {
        log::info(kRunTarget, "[agent] latch heard a line: {} chars, a control", chars);
        latch_admit(w_.app, assistant, line);
        return;
      }
      if (request_ && stops_the_request(line, assistant)) {
        log::info(kRunTarget, "[agent] latch heard a line: {} chars, a stop", chars);
        // Dropped without reaching the assistant; the text is moved out so its length can still be
        // logged.
        const OpenRequest dropped = std::move(*request_);
        request_.reset();
        log::info(kRunTarget, "[agent] latch request closed: stopped, {} chars",
                  text::unicode_length(dropped.text));
        return;
      }
    }

    // A blank line is not taken and does not push back the end of the pause.
    const std::string_view trimmed = text::unicode_trim(line);
    std::string_view outcome = "not taken";
    bool opened = false;
    if (trimmed.empty()) {
      // nothing to take
    } else if (request_) {
      // Lines are joined by one space: "send the notes" and "to Ana" become "send the notes to
      // Ana".
      request_->text += ' ';
      request_->text += trimmed;
      request_->last_heard = at;
      outcome = "added to the request";
    } else if (auto assistant = hearer().assistant) {
      request_ = OpenRequest{std::string(trimmed), std::move(*assistant), at};
      outcome = "opened a request";
      opened = true;
    }
    log::info(kRunTarget, "[agent] latch heard a line: {} chars, {}", chars, outcome);
    if (opened) log::info(kRunTarget, "[agent] latch request opened");
  }

  void close_request(std::string_view reason) {
    if (!request_) return;
    // Moved out and reset before the admission, so the request cannot be sent a second time.
    const OpenRequest closing = std::move(*request_);
    request_.reset();
    log::info(kRunTarget, "[agent] latch request closed: {}, {} chars", reason,
              text::unicode_length(closing.text));
    latch_admit(w_.app, closing.assistant, closing.text);
  }

  // A request still being spoken as the span ran out may go on for a while;
  // a session end, a closed channel or the application's end cut it short.
  void grace() {
    // The pause is not looked at here: lines are added until five seconds are over or the listener
    // ends, and the request is then sent. When the application is quitting it stays open, and
    // `finish` drops it.
    const std::uint64_t until = elapsed() + kGraceMs;
    while (!w_.record->quitting) {
      const std::uint64_t now = elapsed();
      if (now >= until) break;
      if (receive(std::min(kLongestWaitMs, until - now))) break;
    }
    if (!w_.record->quitting) close_request("deadline");
  }

  void finish(EndReason reason) {
    log::info(kRunTarget, "[agent] latch closed: {}", reason_text(reason));
    // Speech without a request counts too, because its first line may still arrive and open one.
    const bool in_grace = reason == EndReason::RanOut && (request_ || speaking_);
    // The user did not call it off, so the request is sent. After a stop, a switched-off assistant
    // or a closed channel it is left for the drop below.
    if (reason == EndReason::SessionEnded) close_request("the session ended");

    // From here readings are none and the bubble shows the latch as closed, even if the extra time
    // still follows.
    w_.record->clear_span();
    // In the extra time the listener must deliver what it still holds, or the end of the sentence
    // would be lost.
    w_.ears->end_latch_listener(!in_grace);
    emit_agent_latch(w_.app, std::nullopt);
    if (in_grace) grace();

    if (request_) {
      log::info(kRunTarget, "[agent] latch request closed: dropped, {} chars",
                text::unicode_length(request_->text));
      request_.reset();
    }
    // Both flags go down before the calls below, which let things go on that waited for the latch.
    // `open` stays true through the extra time.
    w_.record->taking = false;
    w_.record->open = false;
    // A change of assistant held back while the latch listened may go ahead now.
    on_meeting_ended(w_.app);
    wake_presence_worker(w_.app, PresenceReason::Ended);
    // Comes last, so whoever is told finds the latch fully closed.
    if (w_.parts.closed) w_.parts.closed();
  }

  // Borrowed from the caller, who must keep it alive until the run returns.
  LatchWorker& w_;
  std::optional<OpenRequest> request_;
  bool speaking_ = false;
  std::uint64_t speech_start_ = 0;
  bool heard_any_ = false;
  std::uint64_t last_line_ = 0;
};

} // namespace

// Blocks until the latch is closed and its clean-up is done, so it belongs on a thread of its own.
void run_latch_worker(LatchWorker& worker) { Worker(worker).run(); }

} // namespace vorma::app::agent_window::internal
