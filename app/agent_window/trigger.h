// A committed line of the live transcript as the assistant hears it: whether
// it addresses the assistant (its name, or an answer within the reply window
// opened after a spoken answer), tells it to stop, or is nothing for it; and
// the reply window itself, which lets the asker (or anyone, after a question)
// answer without the assistant's name for 8 (15) seconds.
//
//   auto kept = note_heard_line(parts, meeting_id, line);
//   Trigger heard = trigger_from_utterance(*parts.listening, *kept, profile, context);
//   if (auto* address = std::get_if<TriggerAddress>(&heard)) ...
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "app/agent_window/ears/live_lines.h"
#include "app/agent_window/turn/record.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::settings {
struct AgentProfile;
}

namespace vorma::app::agent_window {

struct Listening;
class ListeningClock;
struct WindowParts;

inline constexpr std::uint64_t kReplyAfterQuestionMs = 15000;
inline constexpr std::uint64_t kReplyAfterAnswerMs = 8000;

struct ReplyWindowLeft {
  std::uint64_t seconds = 0;
  float fraction = 0;
  bool tied_to_asker = false;
  bool operator==(const ReplyWindowLeft&) const = default;
};

// The reply window, on the host's millisecond clock (milliseconds since the
// window's clock was made; 0 for times before).
class ReplyWindow {
public:
  explicit ReplyWindow(std::shared_ptr<ListeningClock> clock);

  std::uint64_t now_ms() const;
  std::uint64_t to_ms(std::chrono::steady_clock::time_point at) const;

  // Replaces any earlier window; an asker of none lets anyone answer.
  void open(std::optional<std::string> asker, std::uint64_t length_ms);
  void close();
  std::optional<ReplyWindowLeft> left() const;
  // A line of `asker` that began at `began_ms` answers the open window;
  // the window closes when it does.
  bool take_answer(std::uint64_t began_ms, std::string_view asker);

private:
  struct Open {
    std::optional<std::string> asker{};
    std::uint64_t opened_at = 0;
    std::uint64_t deadline = 0;
    std::uint64_t length = 0;
  };

  std::shared_ptr<ListeningClock> clock_;
  std::chrono::steady_clock::time_point epoch_;
  mutable std::mutex mutex_;
  std::optional<Open> open_;
};

// A settled turn as the reply window reads it.
struct ReplyTurn {
  std::optional<std::string> asker{}; // the key of whoever asked aloud; none: typed
  std::optional<std::string> spoken{};
  std::string written{};
  bool suppressed = false;
};

// After a voice-asked answer: 15 s for anyone when it ends in "?", else 8 s
// for the asker alone.
void open_reply_window(ReplyWindow& window, const ReplyTurn& turn);
std::optional<ReplyWindowLeft> reply_window_left(WindowParts& parts);

// The meeting time of an instant of the capture clock (ticks of 100 ns).
struct ClockAnchor {
  std::uint64_t ticks = 0;
  double meeting_seconds = 0;
};

struct TriggerStop {
  bool operator==(const TriggerStop&) const = default;
};
struct TriggerAddress {
  std::string asker{}; // the line's speaker label, else its source
  std::uint64_t sequence = 0;
  std::optional<TurnAsker> speaker{};
  bool others = false;    // another voice than the user's microphone
  bool by_window = false; // it answered the reply window rather than naming the assistant
  bool operator==(const TriggerAddress&) const = default;
};
using Trigger = std::variant<std::monostate, TriggerStop, TriggerAddress>;

struct TriggerContext {
  bool assistant_on = false;
  // Voices other than the user's may not address the assistant.
  bool blocked = false;
  std::optional<ClockAnchor> anchor{};
  // When the assistant's voice last went quiet (now while it speaks); none: never spoke.
  std::optional<std::chrono::steady_clock::time_point> voice_idle_since{};
};

// The asker of a line: its speaker label, else its source.
std::string line_asker(const LiveLine& line);

// Whether the words of the assistant's name, or of an alias, occur in the
// line's words one after another.
bool names_assistant(std::string_view text, std::string_view name,
                     std::span<const std::string> aliases);

Trigger trigger_from_utterance(Listening& listening, const LiveLine& line,
                               const settings::AgentProfile& profile,
                               const TriggerContext& context);

// True while the voice speaks, or when it went quiet at most `limit` before `now`.
bool spoke_within(std::optional<std::chrono::steady_clock::time_point> idle_since,
                  std::chrono::steady_clock::time_point now,
                  std::chrono::steady_clock::duration limit);
bool spoke_within(WindowParts& parts, std::chrono::steady_clock::duration limit);

// A committed line of the meeting `meeting_id`: into the live buffer (the
// stored, numbered copy is given back) and the host's held lines.
std::optional<LiveLine> note_heard_line(WindowParts& parts, std::string_view meeting_id,
                                        LiveLine line);

// The user is about to speak: warm a child for the current assistant.
void listen_warm_up(AppHandle& app, WindowParts& parts);

} // namespace vorma::app::agent_window
