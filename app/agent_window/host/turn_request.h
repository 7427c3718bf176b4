// A question admitted to the assistant, as the host carries it from admission
// to its run: who asked (and by which channel), how it came, and the
// hold-to-talk moments; and the host's list of lines the assistant declined,
// which the user may ask again.
//
//   TurnRequest request{.id = "turn-4", .question = "What did Ana promise?"};
//   AgentTurn record = new_turn(admission_of(request), TurnStatus::Working, "", "claudeCode");
//   declined.add({record.id, request.question, *request.asker});
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/agent_window/turn/record.h"

namespace vorma::app::agent_window {

// How a spoken question reached the program: the user's own microphone, or
// the far side of a call.
enum class AskerChannel : std::uint8_t { Microphone, Call };

// "microphone" or "call".
std::string_view channel_name(AskerChannel channel);

// Who asked out loud: the label the transcript shows, the channel, and the
// identified speaker when there is one.
struct RequestAsker {
  std::string label{};
  AskerChannel channel = AskerChannel::Microphone;
  std::optional<TurnAsker> speaker{};
  bool follow_up = false;
  bool operator==(const RequestAsker&) const = default;
};

// The asker of a question spoken into the user's own microphone (held to
// talk, or said just after a meeting): no identified speaker.
RequestAsker microphone_asker();

struct TurnRequest {
  std::string id{};
  std::string question{};              // trimmed
  std::optional<RequestAsker> asker{}; // none: typed into the bubble
  TurnKind kind = TurnKind::Asked;
  // The answer is to be voiced once it is ready (and the turn is never quiet).
  bool cued = false;
  // Said aloud just after a meeting, while the post-meeting latch listened.
  bool after_meeting = false;
  std::optional<std::chrono::steady_clock::time_point> key_down{}, key_up{}, heard{};
};

// What a fresh turn record takes from the request.
TurnAdmission admission_of(const TurnRequest& request);

// A question the assistant declined, kept so that it can be asked again.
struct DeclinedLine {
  std::string turn_id{};
  std::string question{};
  RequestAsker asker{};
};

// The newest 16 declined lines; adding a 17th drops the oldest.
class DeclinedLines {
public:
  static constexpr std::size_t kKept = 16;

  void add(DeclinedLine line);
  std::optional<DeclinedLine> find(std::string_view turn_id) const;
  // The turn of the line declined last, which the ear offers to ask again.
  std::optional<std::string> newest_turn() const;
  std::size_t size() const;

private:
  mutable std::mutex mutex_;
  std::deque<DeclinedLine> lines_;
};

} // namespace vorma::app::agent_window
