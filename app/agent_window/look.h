// The ear's look: one line of what the assistant is doing, computed from the
// host, the settings and the recording session, sent to the ear and the
// bubble ("agent:ear") and answering `agent_ear_look`; each sending also
// refreshes the tray's icon. The look is composed from inputs read once, so
// the composition is pure.
//
//   refresh_ear_look(app);                    // returns at once
//   std::optional<OrderedJson> look = ear_look(app);
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/agent_window/assistant_host.h"
#include "app/agent_window/host/events.h"
#include "app/agent_window/meeting_countdown.h"
#include "app/agent_window/trigger.h"
#include "app/agent_window/turn/record.h"
#include "app/agent_window/window/bubble.h"
#include "app/llm/cli_agent/records.h"
#include "app/settings/agent_identity.h"
#include "vorma-core/json.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

struct TurnCore;

// The running turn's record as it stands; none while no run has begun.
std::optional<AgentTurn> running_turn_record(const TurnCore& core);

// Everything one look is made of.
struct LookInputs {
  bool recording = false;                          // the tray shows a recording
  std::optional<settings::AgentProfile> assistant; // the meeting's (or the active) assistant
  std::optional<std::string> identity_name;        // none: no identity is set up
  bool meeting_off = false;                        // the live meeting chose no assistant
  TurnState turn;
  bool quiet = false;
  // The running turn: how long it has worked, and its phase's line.
  std::optional<std::chrono::milliseconds> working_for;
  std::optional<TurnDoing> phase_line;
  std::optional<LatchReading> latch;
  std::optional<ReplyWindowLeft> reply;
  bool microphone = false;         // in use for the assistant
  bool microphone_waiting = false; // in use, not open yet
  bool can_hold = false;
  std::optional<llm::cli_agent::SubjectKind> consent; // the waiting ask's kind
  std::optional<EarNotice> notice;
  bool notice_pending = false;
  std::optional<std::string> held_turn;
  std::optional<std::string> again;
  std::optional<std::string> speaking_turn;
  bool voicing = false;
  std::uint64_t queued_apart = 0;
  bool has_pack = false;
  std::optional<std::uint8_t> refusal; // the refusal kind shown now
  std::uint32_t listen_commands = 0;
  std::optional<CountdownSnapshot> reminder;
};

// The look record, every key present (null when absent), in its key order.
OrderedJson compose_ear_look(const LookInputs& in);

// None without the application state or while the assistant is off.
std::optional<LookInputs> read_look_inputs(AppHandle& app);
std::optional<OrderedJson> ear_look(AppHandle& app);
// Computes the look and emits it to "agent-ear" then "agent" under the look
// lock, then refreshes the tray's icon.
void emit_agent_ear(AppHandle& app);
// `emit_agent_ear` as a task.
void refresh_ear_look(AppHandle& app);

// What the host's tick plans its next refresh from: whether the look shows a
// clock word, how long the working turn has run, whether a reply window is
// open. None without the application state.
std::optional<TickReading> look_tick_reading(AppHandle& app);

} // namespace vorma::app::agent_window
