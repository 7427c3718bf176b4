/*
 * Writes turn records and the turn state as JSON, and derives a turn's status line and the code of
 * a listen refusal. Enum values serve as indexes into word tables, so each table must keep the
 * order of its enum. turn_json assembles the record from small writers for the nested parts, and
 * turn_json_text dumps the result. It writes the stored `doing`, so derive_turn_doing has to run
 * after a change of phase or tool and before the turn is written.
 */
#include "app/agent_window/turn/record.h"

#include <array>
#include <cstddef>
#include <utility>

#include "app/agent_window/resolve.h"

namespace vorma::app::agent_window {

namespace {

// Uses the enum's number as the index: TurnStatus::Silent is 3 and gives the fourth word,
// "silent". A number outside the table throws std::out_of_range instead of reading past the end.
template <std::size_t N, class Enum>
std::string_view word(const std::array<std::string_view, N>& words, Enum value) {
  return words.at(static_cast<std::size_t>(value));
}

// In the order of ListenRefusal. A word put in the wrong place still compiles and sends the front
// end the wrong reason.
constexpr std::array<std::string_view, 13> kListenRefusalWords = {
    "alreadyListening", "dictating",      "meetingRecording", "importing",      "notReady",
    "catchingUp",       "noMicrophone",   "nothingHeard",     "tooManyWaiting", "noAssistant",
    "needsFolder",      "meetingHasNone", "couldNotListen"};

// The refusal texts in code order, up to NoAssistant.
constexpr std::array<std::string_view, 9> kListenRefusalTexts = {
    "The microphone is already open.",
    "vorma is dictating right now.",
    "A meeting is using the microphone.",
    "vorma is importing a file.",
    "vorma is not ready to listen yet.",
    "vorma is still catching up. Try again in a moment.",
    "The microphone is not available.",
    "Nothing was said.",
    "Too many questions are already waiting. Let it catch up first."};

// In the order of TurnDoing, read row by row. The size is written out, so a forgotten word would
// still compile: the later words would shift by one and the last entry would be empty.
constexpr std::array<std::string_view, 34> kDoingWords = {
    "takingRequest",     "sayWhatYouNeed",
    "listeningNow",      "waitingForMicrophone",
    "refused",           "noAssistant",
    "needsFolder",       "wantsCommand",
    "wantsTool",         "speaking",
    "answering",         "readingMeeting",
    "working",           "startingUp",
    "waitingForModel",   "thinking",
    "readingFiles",      "runningCommand",
    "searchingMeetings", "changingFiles",
    "usingTool",         "writingAnswer",
    "replyAnyone",       "replySameVoice",
    "hasAnswer",         "couldNotAnswer",
    "notInstalled",      "notSignedIn",
    "hasNextSteps",      "wantsFolderChange",
    "reminder",          "listening",
    "notListening",      "name"};

OrderedJson voicing_json(const TurnVoicing& voicing) {
  OrderedJson out = OrderedJson::object();
  out["heard"] = voicing.heard;
  out["saying"] = voicing.saying;
  return out;
}

OrderedJson work_json(const TurnWork& work) {
  OrderedJson out = OrderedJson::object();
  out["heard"] = work.heard;
  out["meetingOff"] = work.meeting_off;
  out["read"] = work.read;
  out["searched"] = work.searched;
  out["changed"] = work.changed;
  out["ran"] = work.ran;
  out["other"] = work.other;
  out["library"] = work.library;
  // Null while the turn has not finished, so a reader can tell that from a turn that took 0
  // milliseconds.
  out["millis"] = optional_json(work.millis);
  return out;
}

OrderedJson asker_json(const TurnAsker& asker) {
  OrderedJson out = OrderedJson::object();
  out["id"] = asker.id;
  out["name"] = optional_json(asker.name);
  out["color"] = optional_json(asker.color);
  return out;
}

OrderedJson refusal_json(const TurnRefusal& refusal) {
  OrderedJson out = OrderedJson::object();
  out["count"] = refusal.count;
  out["kind"] = json_name(refusal.kind);
  out["reason"] = refusal.reason;
  out["path"] = optional_json(refusal.path);
  return out;
}

OrderedJson cause_json(const BackendStatus& cause) {
  OrderedJson out = OrderedJson::object();
  out["kind"] = cause.kind;
  out["program"] = cause.program;
  out["action"] = cause.action;
  out["bin"] = cause.bin;
  out["state"] = llm::json_name(cause.state);
  return out;
}

OrderedJson command_json(const TurnCommand& command) {
  OrderedJson out = OrderedJson::object();
  out["text"] = command.text;
  out["failed"] = command.failed;
  return out;
}

OrderedJson next_step_json(const TurnNextStep& step) {
  OrderedJson out = OrderedJson::object();
  out["id"] = step.id;
  out["title"] = step.title;
  out["detail"] = step.detail;
  out["status"] = json_name(step.status);
  out["turn"] = optional_json(step.turn);
  out["commands"] = json_name(step.commands);
  return out;
}

// Calls the writer only when there is a value. Otherwise it gives JSON null, which keeps the key
// in the record.
template <class T, class Write>
OrderedJson optional_record(const std::optional<T>& value, Write write) {
  return value ? write(*value) : OrderedJson(nullptr);
}

// The type of the value picks the json_name overload, so one helper serves phase, doing and
// speech.
template <class T> OrderedJson optional_word(const std::optional<T>& value) {
  return value ? OrderedJson(json_name(*value)) : OrderedJson(nullptr);
}

// Read and Search share one status line. Other leaves the switch for the general line, as would a
// number that names no category. Without a default label, a compiler can warn when a new category
// is not handled.
TurnDoing tool_doing(ToolCategory tool) {
  switch (tool) {
  case ToolCategory::Read:
  case ToolCategory::Search: return TurnDoing::ReadingFiles;
  case ToolCategory::Change: return TurnDoing::ChangingFiles;
  case ToolCategory::Command: return TurnDoing::RunningCommand;
  case ToolCategory::Library: return TurnDoing::SearchingMeetings;
  case ToolCategory::Other: break;
  }
  return TurnDoing::UsingTool;
}

// Reached only when no tool is set, so UsingTool gives the general line here. derive_turn_doing
// handles Writing without a tool itself, before it would call this.
TurnDoing phase_doing(TurnPhase phase) {
  switch (phase) {
  case TurnPhase::Starting: return TurnDoing::StartingUp;
  case TurnPhase::Waiting: return TurnDoing::WaitingForModel;
  case TurnPhase::Thinking: return TurnDoing::Thinking;
  case TurnPhase::UsingTool: return TurnDoing::UsingTool;
  case TurnPhase::Writing: break;
  }
  return TurnDoing::WritingAnswer;
}

} // namespace

std::optional<ListenRefusal> listen_refusal_code(std::string_view text) {
  // The position of the matching text is the code: "Nothing was said." stands at index 7, which is
  // ListenRefusal::NothingHeard. The texts must therefore follow the enum from its first value
  // without a gap.
  for (std::size_t i = 0; i < kListenRefusalTexts.size(); ++i)
    if (text == kListenRefusalTexts[i]) return static_cast<ListenRefusal>(i);
  if (text == kNeedsAssistant) return ListenRefusal::NoAssistant;
  // These two have to be caught before the last return, which would otherwise report them as
  // CouldNotListen.
  if (text == "The assistant is not on screen." || text == "The microphone is not open.")
    return std::nullopt;
  return ListenRefusal::CouldNotListen;
}

std::string_view json_name(ListenRefusal value) { return word(kListenRefusalWords, value); }

std::string_view json_name(TurnStatus value) {
  static constexpr std::array<std::string_view, 6> kWords = {"queued", "working", "answered",
                                                             "silent", "failed",  "stopped"};
  return word(kWords, value);
}

std::string_view json_name(TurnKind value) {
  static constexpr std::array<std::string_view, 4> kWords = {"asked", "addressed", "wrap",
                                                             "proposed"};
  return word(kWords, value);
}

std::string_view json_name(TurnPhase value) {
  static constexpr std::array<std::string_view, 5> kWords = {"starting", "waiting", "thinking",
                                                             "usingTool", "writing"};
  return word(kWords, value);
}

std::string_view json_name(SpeechHold value) {
  static constexpr std::array<std::string_view, 5> kWords = {"held", "noSpokenPart", "voiceOff",
                                                             "noPack", "refused"};
  return word(kWords, value);
}

std::string_view json_name(ToolCategory value) {
  static constexpr std::array<std::string_view, 6> kWords = {"read",    "search",  "change",
                                                             "command", "library", "other"};
  return word(kWords, value);
}

std::string_view json_name(NextStepStatus value) {
  static constexpr std::array<std::string_view, 7> kWords = {
      "open", "queued", "running", "answered", "failed", "stopped", "skipped"};
  return word(kWords, value);
}

std::string_view json_name(NextStepCommands value) {
  static constexpr std::array<std::string_view, 3> kWords = {"off", "ask", "justRun"};
  return word(kWords, value);
}

std::string_view json_name(TurnDoing value) { return word(kDoingWords, value); }

std::string_view log_name(TurnKind value) {
  static constexpr std::array<std::string_view, 4> kNames = {"Asked", "Addressed", "Wrap",
                                                             "Proposed"};
  return word(kNames, value);
}

std::string_view log_name(TurnStatus value) {
  static constexpr std::array<std::string_view, 6> kNames = {"Queued", "Working", "Answered",
                                                             "Silent", "Failed",  "Stopped"};
  return word(kNames, value);
}

// The admission is const, so its texts are copied, while the body is taken by value and moved in.
// The phase stays empty, so derive_turn_doing gives no status line until one is set.
AgentTurn new_turn(const TurnAdmission& admission, TurnStatus status, std::string body,
                   std::string_view backend) {
  AgentTurn turn;
  turn.id = admission.id;
  turn.question = admission.question;
  turn.status = status;
  turn.body = std::move(body);
  turn.backend = std::string(backend);
  turn.kind = admission.kind;
  turn.asker = admission.asker;
  turn.follow_up = admission.follow_up;
  turn.cued = admission.cued;
  return turn;
}

OrderedJson turn_json(const AgentTurn& turn) {
  OrderedJson out = OrderedJson::object();
  out["id"] = turn.id;
  out["question"] = turn.question;
  out["status"] = json_name(turn.status);
  out["body"] = turn.body;
  out["spoken"] = optional_json(turn.spoken);
  out["writtenIsSpoken"] = turn.written_is_spoken;
  out["said"] = optional_json(turn.said);
  out["voicing"] = optional_record(turn.voicing, voicing_json);
  out["backend"] = turn.backend;
  out["kind"] = json_name(turn.kind);
  out["work"] = work_json(turn.work);
  out["asker"] = optional_record(turn.asker, asker_json);
  out["followUp"] = turn.follow_up;
  out["declined"] = turn.declined;
  out["refusal"] = optional_record(turn.refusal, refusal_json);
  out["cause"] = optional_record(turn.cause, cause_json);
  // Built as an array first, so a turn without commands sends an empty list rather than null. The
  // next steps below work the same way.
  OrderedJson commands = OrderedJson::array();
  for (const TurnCommand& command : turn.commands)
    commands.push_back(command_json(command));
  out["commands"] = std::move(commands);
  OrderedJson steps = OrderedJson::array();
  for (const TurnNextStep& step : turn.next_steps)
    steps.push_back(next_step_json(step));
  out["nextSteps"] = std::move(steps);
  out["phase"] = optional_word(turn.phase);
  out["doing"] = optional_word(turn.doing);
  out["speech"] = optional_word(turn.speech);
  out["quiet"] = turn.quiet;
  return out;
}

// The -1 keeps the text on one line without indentation, and `false` leaves non-ASCII characters
// as they are instead of escaping them. The default error handler would throw on invalid UTF-8.
std::string turn_json_text(const AgentTurn& turn) {
  // Texts from outside (a child's output, a transcript line) may carry bytes
  // that are not UTF-8: they are replaced rather than losing the whole turn.
  return turn_json(turn).dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// A tool in use outranks the phase, except once writing has lasted two seconds. With a Command
// tool in the Writing phase, 1 second still gives RunningCommand and 2 seconds give WritingAnswer;
// without a tool, Writing gives WritingAnswer at once. Without a phase, `doing` is cleared even if
// a tool is set.
bool derive_turn_doing(AgentTurn& turn, std::uint64_t seconds_since_writing) {
  std::optional<TurnDoing> doing;
  if (turn.phase) {
    if (*turn.phase == TurnPhase::Writing && (!turn.tool || seconds_since_writing >= 2))
      doing = TurnDoing::WritingAnswer;
    else if (turn.tool)
      doing = tool_doing(*turn.tool);
    else
      doing = phase_doing(*turn.phase);
  }
  // Compared before the old value is overwritten. Two empty values count as equal, so a turn that
  // had no status line and still has none reports no change.
  const bool changed = doing != turn.doing;
  turn.doing = doing;
  return changed;
}

// Idle and stopped carry only their kind. Working adds the kind of turn, and queued also the
// number waiting: TurnState::running(TurnKind::Asked, 2) gives "queued", "asked" and 2. A Queued
// state with 0 pending is written as "working", without the `pending` key.
OrderedJson turn_state_json(const TurnState& state) {
  OrderedJson out = OrderedJson::object();
  switch (state.kind) {
  case TurnState::Kind::Idle: out["kind"] = "idle"; break;
  case TurnState::Kind::Stopped: out["kind"] = "stopped"; break;
  case TurnState::Kind::Working:
  case TurnState::Kind::Queued:
    // "queued" always has someone waiting: with nobody it is "working".
    if (state.kind == TurnState::Kind::Queued && state.pending > 0) {
      out["kind"] = "queued";
      out["turn"] = json_name(state.turn);
      out["pending"] = state.pending;
    } else {
      out["kind"] = "working";
      out["turn"] = json_name(state.turn);
    }
    break;
  }
  return out;
}

} // namespace vorma::app::agent_window
