/*
 * Decides what a committed transcript line means for the assistant and keeps the short window in
 * which a reply needs no name. A line is first stored and numbered, then judged: its meeting time
 * is converted to the window's millisecond clock, and it counts as an address if it names the
 * assistant or takes the open window. Settled turns open that window, and a taken, named or held
 * line closes it. The window guards its state with a mutex, so opening, reading and taking may
 * come from different threads.
 */
#include "app/agent_window/trigger.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/host/turn_core.h"
#include "app/agent_window/latch/words.h"
#include "app/agent_window/listening_state.h"
#include "app/agent_window/press.h"
#include "app/agent_window/resolve.h"
#include "app/agent_window/turn/press.h"
#include "app/agent_window/window/parts.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/settings/agent_identity.h"
#include "app/text/words.h"
#include "vorma-core/log.h"
#include "vorma-inference/vocab/unicode_text.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kTarget = "agent_window::trigger";
// Its own voice must not answer its reply window.
constexpr auto kVoiceEcho = std::chrono::milliseconds(300);
constexpr double kTicksPerSecond = 10'000'000.0;

using Clock = std::chrono::steady_clock;

// The test subtracts instead of adding, so it cannot wrap itself; a huge window length then gives
// a deadline at the maximum rather than one in the past.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

bool contains_run(const std::vector<std::string>& words, const std::vector<std::string>& run) {
  // An empty run must be refused here: a search for nothing matches at the first word, so an empty
  // name or alias would match any line that has words.
  if (run.empty() || run.size() > words.size()) return false;
  return std::ranges::search(words, run).begin() != words.end();
}

// When the line began on the reply window's clock, and whether that can be trusted.
struct LineTiming {
  std::uint64_t began_ms = 0;
  bool sure = false;
};

// Converts the line's start from meeting seconds to capture ticks, then to an age, and subtracts
// that age from the steady clock. With the anchor at 0 s and now at 100 s, a line starting at 98 s
// is 20,000,000 ticks old and so began 2 s ago.
LineTiming line_timing(Listening& listening, const LiveLine& line, const TriggerContext& context) {
  ReplyWindow& reply = *listening.reply;
  const auto now = listening.clock->now();
  const std::optional<ClockAnchor>& anchor = context.anchor;
  const std::uint64_t now_ticks = listening.clock->interrupt_ticks();
  // Dereferences the anchor, so it may be called only once the anchor is known to exist. Times
  // before the anchor would turn negative and wrap in the unsigned cast.
  const auto ticks_at = [&](double seconds) {
    return anchor->ticks + static_cast<std::uint64_t>(
                               std::llround((seconds - anchor->meeting_seconds) * kTicksPerSecond));
  };
  // The order matters: the anchor and both bounds are tested before ticks_at runs. An end later
  // than now means the anchor does not fit this line, so its timing is not relied on.
  if (!anchor || line.start < anchor->meeting_seconds || line.end < anchor->meeting_seconds ||
      ticks_at(line.end) > now_ticks)
    return {.began_ms = reply.now_ms(), .sure = false};

  // Cannot underflow for a line that starts no later than it ends, since the end was just found to
  // be no later than now.
  const std::uint64_t ago_ticks = now_ticks - ticks_at(line.start);
  const auto began =
      now - std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<std::uint64_t, std::ratio<1, 10'000'000>>(ago_ticks));
  // A line beginning exactly 300 ms after the voice went quiet still counts as echo. Echo only
  // makes the timing unsure, so such a line can still address the assistant by name.
  const bool echo = context.voice_idle_since && began <= *context.voice_idle_since + kVoiceEcho;
  return {.began_ms = reply.to_ms(began), .sure = !echo};
}

// A label without an id still yields an asker, with an empty id, which the tap reads as no
// identified speaker.
std::optional<TurnAsker> speaker_details(const LiveLine& line) {
  if (!line.speaker_id && !line.speaker_label) return std::nullopt;
  return TurnAsker{
      .id = line.speaker_id.value_or(""), .name = line.speaker_label, .color = line.speaker_color};
}

} // namespace

// The reply window --------------------------------------------------------

ReplyWindow::ReplyWindow(std::shared_ptr<ListeningClock> clock)
    : clock_(std::move(clock)), epoch_(clock_->now()) {}

std::uint64_t ReplyWindow::to_ms(Clock::time_point at) const {
  // Without this, a time before the epoch would give a negative count and become a huge unsigned
  // number.
  if (at <= epoch_) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(at - epoch_).count());
}

std::uint64_t ReplyWindow::now_ms() const { return to_ms(clock_->now()); }

void ReplyWindow::open(std::optional<std::string> asker, std::uint64_t length_ms) {
  const std::uint64_t now = now_ms();
  std::lock_guard lock(mutex_);
  open_ = Open{.asker = std::move(asker),
               .opened_at = now,
               .deadline = saturating_add(now, length_ms),
               .length = length_ms};
}

void ReplyWindow::close() {
  std::lock_guard lock(mutex_);
  open_.reset();
}

std::optional<ReplyWindowLeft> ReplyWindow::left() const {
  const std::uint64_t now = now_ms();
  std::lock_guard lock(mutex_);
  // An expired window is only reported as absent, not cleared, because a line that began before
  // the deadline may be committed after it and can still take the window.
  if (!open_ || now >= open_->deadline) return std::nullopt;
  const std::uint64_t remaining = open_->deadline - now;
  // Rounds up, so the last part of a second still shows as 1: with 2500 ms left of 8000, this
  // gives 3 seconds and a fraction of 0.3125.
  return ReplyWindowLeft{.seconds = (remaining + 999) / 1000,
                         .fraction = static_cast<float>(remaining) /
                                     static_cast<float>(std::max<std::uint64_t>(open_->length, 1)),
                         .tied_to_asker = open_->asker.has_value()};
}

// Judges by when the line began, not by the present time; the opening instant is inside and the
// deadline outside. Check and reset share one lock, so two lines cannot both take the same window.
// A line from the wrong asker leaves it open for the right one.
bool ReplyWindow::take_answer(std::uint64_t began_ms, std::string_view asker) {
  std::lock_guard lock(mutex_);
  if (!open_ || began_ms < open_->opened_at || began_ms >= open_->deadline) return false;
  if (open_->asker && *open_->asker != asker) return false;
  open_.reset();
  return true;
}

void open_reply_window(ReplyWindow& window, const ReplyTurn& turn) {
  // A typed or suppressed turn returns without closing a window that an earlier turn opened.
  if (!turn.asker || turn.suppressed) return;
  // What was spoken decides over what was written, and trimming keeps trailing blanks from hiding
  // the question mark.
  const std::string answer = inference::vocab::unicode::trim_white_space(
      turn.spoken ? std::string_view(*turn.spoken) : std::string_view(turn.written));
  if (answer.ends_with('?'))
    window.open(std::nullopt, kReplyAfterQuestionMs);
  else
    window.open(turn.asker, kReplyAfterAnswerMs);
}

std::optional<ReplyWindowLeft> reply_window_left(WindowParts& parts) {
  // Parts built before the listening side (or without a reply window) simply
  // have no window open.
  if (!parts.listening || !parts.listening->reply) return std::nullopt;
  return parts.listening->reply->left();
}

// The trigger -------------------------------------------------------------

std::string line_asker(const LiveLine& line) { return line.speaker_label.value_or(line.source); }

bool names_assistant(std::string_view text, std::string_view name,
                     std::span<const std::string> aliases) {
  const std::vector<std::string> words = text::text_words(text);
  if (contains_run(words, text::text_words(name))) return true;
  return std::ranges::any_of(aliases, [&](const std::string& alias) {
    return contains_run(words, text::text_words(alias));
  });
}

// The checks run from the most to the least restrictive, and only some touch the reply window. The
// listening side must have its press, live buffer, reply window and clock set, as they are used
// unchecked.
Trigger trigger_from_utterance(Listening& listening, const LiveLine& line,
                               const settings::AgentProfile& profile,
                               const TriggerContext& context) {
  if (!context.assistant_on) return std::monostate{};
  const bool microphone = line.source == kMicrophoneSource;
  // A line said while holding to talk is the hold's question, not an address.
  if (microphone &&
      (listening.press->window_open() || line.sequence <= listening.live->consumed())) {
    listening.reply->close();
    return std::monostate{};
  }
  const LineTiming timing = line_timing(listening, line, context);

  if (profile.mode == settings::AgentMode::Silent) {
    if (microphone && is_cancel_phrase(line.text, profile.name, profile.aliases)) {
      log::debug(kTarget, "Agent told to stop by utterance {}", line.sequence);
      return TriggerStop{};
    }
    return std::monostate{};
  }
  const bool others_may = profile.backend != settings::AgentBackend::Codex &&
                          profile.heard_from != settings::AgentHeardFrom::OnlyMe &&
                          !context.blocked;
  // Leaves before the window is touched, so a voice that may not address the assistant can neither
  // use up nor close it.
  if (!microphone && !others_may) return std::monostate{};

  const std::string asker = line_asker(line);
  const bool named = names_assistant(line.text, profile.name, profile.aliases);
  // A name works even with unsure timing, and closes the window so that the next line cannot also
  // count as a reply. Without a name, sureness is tested first, because take_answer closes the
  // window on success.
  if (named)
    listening.reply->close();
  else if (!timing.sure || !listening.reply->take_answer(timing.began_ms, asker))
    return std::monostate{};
  log::debug(kTarget, "Agent addressed by utterance {}, on {}", line.sequence,
             named ? "its name" : "an open reply window");
  return TriggerAddress{.asker = asker,
                        .sequence = line.sequence,
                        .speaker = speaker_details(line),
                        .others = !microphone,
                        .by_window = !named};
}

bool spoke_within(std::optional<Clock::time_point> idle_since, Clock::time_point now,
                  Clock::duration limit) {
  if (!idle_since) return false;
  // Clamps to zero because the idle time can be later than `now`: the overload below reads both as
  // arguments of one call, whose evaluation order C++ leaves open.
  const auto elapsed = now > *idle_since ? now - *idle_since : Clock::duration::zero();
  return elapsed <= limit;
}

bool spoke_within(WindowParts& parts, Clock::duration limit) {
  if (!parts.voice) return false;
  return spoke_within(parts.voice->idle_since(), Clock::now(), limit);
}

// The conversation ---------------------------------------------------------

std::optional<LiveLine> note_heard_line(WindowParts& parts, std::string_view meeting_id,
                                        LiveLine line) {
  // Blank lines are dropped before either store sees them, so they take no sequence number. The
  // listening side must exist when a line has text, while the core is optional.
  if (inference::vocab::unicode::trim_white_space(line.text).empty()) return std::nullopt;
  // Must come before the line is moved into the live buffer below, since it copies the line's
  // fields.
  if (parts.core)
    parts.core->held_lines.add({std::string(meeting_id),
                                {.speaker = line.speaker_label,
                                 .source = line.source,
                                 .text = line.text,
                                 .start = line.start}});
  return parts.listening->live->note_heard_line(std::move(line), meeting_id,
                                                [](const LiveLine&) { return LineVerdict::Keep; });
}

void listen_warm_up(AppHandle& app, WindowParts& parts) {
  auto state = app.state();
  if (!state || !state->assistant || !parts.core) return;
  std::optional<settings::AgentProfile> profile = current_agent(*state);
  if (!profile) return;
  press_turn(app, parts.core, profile, state->assistant->ear_visible());
}

} // namespace vorma::app::agent_window
