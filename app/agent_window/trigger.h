// A committed line of the live transcript as the assistant hears it: whether
// it addresses the assistant (its name, or an answer within the reply window
// opened after a spoken answer), tells it to stop, or is nothing for it.
//
//   Trigger heard = trigger_from_utterance(parts, line, profile, /*blocked=*/false, anchor);
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::settings {
struct AgentProfile;
}

namespace vorma::app::agent_window {

struct WindowParts;

// The reply window: after a spoken answer the asker (or anyone, after a
// question) may answer without the assistant's name for 8 (15) seconds.
class ReplyWindow {
public:
  virtual ~ReplyWindow() = default;
};

struct ReplyWindowLeft {
  std::uint64_t seconds = 0;
  float fraction = 0;
  bool tied_to_asker = false;
  bool operator==(const ReplyWindowLeft&) const = default;
};
std::optional<ReplyWindowLeft> reply_window_left(WindowParts& parts);

} // namespace vorma::app::agent_window
