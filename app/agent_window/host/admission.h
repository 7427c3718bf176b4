// Admitting a question into the host's turn slot: trimmed, numbered
// ("turn-N"), then started at once (its drive begins), queued behind the
// running turn (a "queued" record is shown), or refused with a text.
//
//   auto state = admit_question(app, core, kind, "  What did Ana say? ", {});
//   // working: the drive runs it; an error: "Type a question first.", "busy", …
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "app/agent_window/host/turn_request.h"
#include "app/agent_window/turn/record.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

struct TurnCore;
class TurnHost;

inline constexpr std::string_view kTypeAQuestion = "Type a question first.";
inline constexpr std::string_view kBusy = "busy";
inline constexpr std::string_view kTooManyWaiting =
    "Too many questions are already waiting. Let it catch up first.";

struct AdmitOptions {
  std::optional<RequestAsker> asker{}; // none: typed into the bubble
  TurnKind kind = TurnKind::Asked;
  bool cued = false;          // the answer is voiced once ready; never a quiet turn
  bool no_queue = false;      // "busy" instead of waiting behind a running turn
  bool after_meeting = false; // said aloud while the post-meeting latch listened
  std::optional<std::chrono::steady_clock::time_point> key_down{}, key_up{}, heard{};
};

// The turn state after the admission, or the refusal. A question of white
// space only uses no turn number.
Result<TurnState> admit_question(AppHandle& app, const std::shared_ptr<TurnCore>& core,
                                 std::shared_ptr<TurnHost> host, std::string_view question,
                                 AdmitOptions options);

} // namespace vorma::app::agent_window
