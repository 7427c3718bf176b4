// The turn step of a question: the user prompt composed from the meeting's
// transcript, the previous exchange, the local time and the question; the
// number of transcript lines (and a meeting the assistant was off for) told
// to the turn's progress; then the streamed-answer run.
//
//   TurnAnswer answer = run_turn_step(std::move(step), read_clock(), stream_answer);
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "app/agent_window/prompt/user_prompt.h"
#include "app/agent_window/runner/runner.h"

namespace vorma::app {
class AppHandle;
namespace database {
class DbPool;
}
} // namespace vorma::app

namespace vorma::app::agent_window {

struct TurnCore;

// What a turn's prompt takes from the live meeting.
struct TurnContext {
  std::vector<TranscriptLine> transcript;
  bool meeting_off = false; // the live meeting pins no assistant: nothing of it is given
};

// The live meeting's stored lines; empty without a live meeting. Blocks (reads
// the library).
TurnContext live_meeting_context(AppHandle& app);

// The meeting's lines by start time, labelled with their speakers' names;
// redacted lines are left out. A failed read is logged and gives no lines.
std::vector<TranscriptLine> meeting_transcript(database::DbPool& pool, std::string_view meeting_id);

struct TurnStep {
  UserPromptInput prompt;
  bool meeting_off = false;
  bool may_decline = false;
  RunInputs inputs; // its `prompt` is filled here; `sink` must be set
};

using StreamStep = std::function<TurnAnswer(RunInputs inputs, bool may_decline)>;

TurnAnswer run_turn_step(TurnStep step, const ClockReading& clock, const StreamStep& stream);

// The run environment of the program: its tool finder, MCP sources, the
// child's PATH and the back ends' sign-in checks.
RunEnvironment program_run_environment(AppHandle& app);

// The host's run environment: the one its parts gave (tests), else the program's.
RunEnvironment host_run_environment(AppHandle& app, const TurnCore& core);

} // namespace vorma::app::agent_window
