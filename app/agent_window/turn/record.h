// One question to the assistant as the bubble sees it (`AgentTurn`), the
// small turn-state union (`TurnState`), and their JSON. The shape written here
// is the only one: every key always present, absent values as null.
//
//   AgentTurn turn = new_turn({.id = "turn-3", .question = "What did Ana say?",
//                              .kind = TurnKind::Asked}, TurnStatus::Working, "", "claudeCode");
//   std::string text = turn_json_text(turn);   // the payload of "agent:turn"
//   OrderedJson state = turn_state_json(TurnState::working(TurnKind::Asked));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/llm/cli_agent/status.h"
#include "vorma-core/json.h"

namespace vorma::app::agent_window {

enum class TurnStatus : std::uint8_t { Queued, Working, Answered, Silent, Failed, Stopped };
enum class TurnKind : std::uint8_t { Asked, Addressed, Wrap, Proposed };
enum class TurnPhase : std::uint8_t { Starting, Waiting, Thinking, UsingTool, Writing };
enum class SpeechHold : std::uint8_t { Held, NoSpokenPart, VoiceOff, NoPack, Refused };
// What a tool step of the agent does (the turn's tool in use, and refusals).
enum class ToolCategory : std::uint8_t { Read, Search, Change, Command, Library, Other };
enum class NextStepStatus : std::uint8_t {
  Open,
  Queued,
  Running,
  Answered,
  Failed,
  Stopped,
  Skipped
};
enum class NextStepCommands : std::uint8_t { Off, Ask, JustRun };
// The 34 status lines shared by a working turn's `doing` and the ear's line.
enum class TurnDoing : std::uint8_t {
  TakingRequest,
  SayWhatYouNeed,
  ListeningNow,
  WaitingForMicrophone,
  Refused,
  NoAssistant,
  NeedsFolder,
  WantsCommand,
  WantsTool,
  Speaking,
  Answering,
  ReadingMeeting,
  Working,
  StartingUp,
  WaitingForModel,
  Thinking,
  ReadingFiles,
  RunningCommand,
  SearchingMeetings,
  ChangingFiles,
  UsingTool,
  WritingAnswer,
  ReplyAnyone,
  ReplySameVoice,
  HasAnswer,
  CouldNotAnswer,
  NotInstalled,
  NotSignedIn,
  HasNextSteps,
  WantsFolderChange,
  Reminder,
  Listening,
  NotListening,
  Name,
};

// Why the assistant could not listen; the ear's look shows it.
enum class ListenRefusal : std::uint8_t {
  AlreadyListening,
  Dictating,
  MeetingRecording,
  Importing,
  NotReady,
  CatchingUp,
  NoMicrophone,
  NothingHeard,
  TooManyWaiting,
  NoAssistant,
  NeedsFolder,
  MeetingHasNone,
  CouldNotListen,
};

// The refusal a listen refusal text stands for, compared exactly. The text
// asking for a name and a folder gives NoAssistant (its caller refines it to
// NeedsFolder or MeetingHasNone); "The assistant is not on screen." and "The
// microphone is not open." give none; any other text CouldNotListen.
std::optional<ListenRefusal> listen_refusal_code(std::string_view text);

// The JSON words, exactly as the front end reads them.
std::string_view json_name(ListenRefusal value);
std::string_view json_name(TurnStatus value);
std::string_view json_name(TurnKind value);
std::string_view json_name(TurnPhase value);
std::string_view json_name(SpeechHold value);
std::string_view json_name(ToolCategory value);
std::string_view json_name(NextStepStatus value);
std::string_view json_name(NextStepCommands value);
std::string_view json_name(TurnDoing value);
// "Asked", "Addressed", "Wrap", "Proposed" and "Queued" … "Stopped": the log names.
std::string_view log_name(TurnKind value);
std::string_view log_name(TurnStatus value);

struct TurnVoicing {
  std::uint64_t heard = 0;  // UTF-16 offset into the trimmed spoken part
  std::uint64_t saying = 0; // end of the piece being said now
  bool operator==(const TurnVoicing&) const = default;
};

struct TurnWork {
  std::uint64_t heard = 0; // transcript lines the turn took in
  bool meeting_off = false;
  std::uint64_t read = 0;
  std::uint64_t searched = 0;
  std::uint64_t changed = 0;
  std::uint64_t ran = 0;
  std::uint64_t other = 0;
  std::uint64_t library = 0;
  std::optional<std::uint64_t> millis; // none until the turn finished
  bool operator==(const TurnWork&) const = default;
};

// The identified speaker who asked out loud.
struct TurnAsker {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::int32_t> color;
  bool operator==(const TurnAsker&) const = default;
};

struct TurnRefusal {
  std::uint64_t count = 1;
  ToolCategory kind = ToolCategory::Other;
  std::string reason = "unknown"; // "outside", "unchecked" or "unknown"
  std::optional<std::string> path;
  bool operator==(const TurnRefusal&) const = default;
};

// Why the command-line agent could not run the turn (key `cause`).
struct BackendStatus {
  std::string kind;    // "notInstalled", "notSignedIn" or "keyInTerminal"
  std::string program; // display name
  std::string action;  // label of the fixing action
  std::string bin;     // executable name
  llm::CliSignInStatus state = llm::CliSignInStatus::Unknown;
  bool operator==(const BackendStatus&) const = default;
};

struct TurnCommand {
  std::string text;
  bool failed = false;
  bool operator==(const TurnCommand&) const = default;
};

struct TurnNextStep {
  std::string id;
  std::string title;
  std::string detail;
  NextStepStatus status = NextStepStatus::Open;
  std::optional<std::string> turn;
  NextStepCommands commands = NextStepCommands::Off;
  bool operator==(const TurnNextStep&) const = default;
};

struct AgentTurn {
  std::string id;
  std::string question;
  TurnStatus status = TurnStatus::Working;
  std::string body;
  std::optional<std::string> spoken;
  bool written_is_spoken = false;
  std::optional<std::string> said;
  std::optional<TurnVoicing> voicing;
  std::string backend = "claudeCode"; // "claudeCode" or "codex"
  TurnKind kind = TurnKind::Asked;
  TurnWork work{};
  std::optional<TurnAsker> asker;
  bool follow_up = false;
  bool declined = false;
  std::optional<TurnRefusal> refusal;
  std::optional<BackendStatus> cause;
  std::vector<TurnCommand> commands;
  std::vector<TurnNextStep> next_steps;
  std::optional<TurnPhase> phase;
  std::optional<TurnDoing> doing;
  std::optional<SpeechHold> speech;
  bool quiet = false;
  // Not sent: the tool in use, from which `doing` is derived.
  std::optional<ToolCategory> tool;
  // Not sent: the answer is to be voiced once ready (hold-to-talk and cued replies).
  bool cued = false;
  bool operator==(const AgentTurn&) const = default;
};

// What an admission fixes of a new turn.
struct TurnAdmission {
  std::string id{};
  std::string question{};
  TurnKind kind = TurnKind::Asked;
  std::optional<TurnAsker> asker{}; // the identified speaker, for the JSON `asker`
  bool follow_up = false;
  bool cued = false;
};

// A fresh turn record: everything else at its start value.
AgentTurn new_turn(const TurnAdmission& admission, TurnStatus status, std::string body,
                   std::string_view backend);

// "agent:turn" payload text, and the same as a JSON value (lists, next steps).
std::string turn_json_text(const AgentTurn& turn);
OrderedJson turn_json(const AgentTurn& turn);

// Recomputes `doing` from the phase, the tool in use and the whole seconds
// since the writing phase began (0 without a mark); true when it changed.
bool derive_turn_doing(AgentTurn& turn, std::uint64_t seconds_since_writing);

// Whether a turn is running, and of which kind, with how many wait.
struct TurnState {
  enum class Kind : std::uint8_t { Idle, Working, Queued, Stopped };
  Kind kind = Kind::Idle;
  TurnKind turn = TurnKind::Asked; // meaningful for Working and Queued
  std::uint64_t pending = 0;       // at least 1 for Queued
  bool operator==(const TurnState&) const = default;

  // A turn works, or questions wait behind one.
  bool busy() const { return kind == Kind::Working || kind == Kind::Queued; }

  static TurnState idle() { return {}; }
  static TurnState stopped() { return {Kind::Stopped, TurnKind::Asked, 0}; }
  static TurnState working(TurnKind kind) { return {Kind::Working, kind, 0}; }
  // Working when nothing waits.
  static TurnState running(TurnKind kind, std::uint64_t waiting) {
    return {waiting == 0 ? Kind::Working : Kind::Queued, kind, waiting};
  }
};

OrderedJson turn_state_json(const TurnState& state);

} // namespace vorma::app::agent_window
