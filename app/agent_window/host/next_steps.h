// The kept post-meeting write-ups (at most four, oldest first) and what the
// user does with their next steps from the bubble: do one (a "proposed"
// turn), skip one, list them again; a step's status follows the turn that
// carries it out; a meeting's open steps are cleared when the assistant is
// switched off for it, and untouched ones when another meeting starts.
//
//   auto state = do_next_step(app, core, "turn-7-step-2");
//   auto shown = bubble_turn_snapshot(core->next_steps);   // "agent:turns", agent_next_steps
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent_window/turn/record.h"
#include "app/settings/agent_identity.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

struct TurnCore;

inline constexpr std::string_view kStepFromEarlierMeeting = "That step is from an earlier meeting.";
inline constexpr std::string_view kStartedAnotherMeeting =
    "You started another meeting, so these were cleared.";
inline constexpr std::string_view kOffForThisMeeting =
    "The assistant is off for this meeting, so these were cleared.";

// One kept write-up: its turn with the next steps, the assistant set-up it
// ran with (which names its workspace), its meeting and that meeting's generation.
struct KeptWriteUp {
  AgentTurn turn;
  settings::AgentProfile profile;
  std::string meeting_id;
  std::uint64_t generation = 0;
};

class NextStepsStore {
public:
  static constexpr std::size_t kKept = 4;

  // Every read and change happens under this lock; nothing is emitted while it is held.
  std::mutex mutex;
  std::deque<KeptWriteUp> kept; // oldest first
  std::uint64_t generation = 0; // the largest meeting generation seen

  // The kept write-up holding the step, and the step; null when none holds it.
  // Call with the lock held.
  KeptWriteUp* holder_of(std::string_view step_id, TurnNextStep** step = nullptr);
};

// The recording side's session generation (a new recording raises it); none
// without the application's session state.
std::optional<std::uint64_t> current_session_generation(AppHandle& app);

// A copy of the write-up turn without its skipped steps; none left: "silent"
// with `note` as its body.
AgentTurn shown_write_up(const AgentTurn& turn, std::string_view note);

// The kept write-ups as the bubble shows them, oldest first.
std::vector<OrderedJson> bubble_turn_snapshot(NextStepsStore& store);

// Runs the step as a "proposed" turn; the turn state after its admission, or
// why not ("That step isn't there to act on any more.", "That step is from an
// earlier meeting.", a workspace that is gone, the admission's refusal).
Result<TurnState> do_next_step(AppHandle& app, const std::shared_ptr<TurnCore>& core,
                               std::string_view step_id);
Status skip_next_step(AppHandle& app, TurnCore& core, std::string_view step_id);

// The step's status follows its turn (queued changes nothing): the step's
// write-up is shown again when the step changed.
void update_step_status(AppHandle& app, TurnCore& core, std::string_view step_id,
                        const AgentTurn& turn);
// A turn stopped by the host's stop: the step it carries out, if any, follows it.
void follow_stopped_turn(AppHandle& app, TurnCore& core, const AgentTurn& turn);
// Every step of the write-up holding the step gets `commands`; its write-up
// is shown again when one changed.
void set_write_up_commands(AppHandle& app, TurnCore& core, std::string_view step_id,
                           NextStepCommands commands);
// Whether a kept write-up still holds the step.
bool step_kept(NextStepsStore& store, std::string_view step_id);

// The assistant was switched off for the meeting: its open and queued steps
// go, and a step turn of it that runs is stopped.
void clear_steps_for_meeting_off(AppHandle& app, TurnCore& core, std::string_view meeting_id);
// Another meeting started: every earlier write-up's open and skipped steps go.
void clear_steps_for_new_meeting(AppHandle& app, TurnCore& core);

} // namespace vorma::app::agent_window
