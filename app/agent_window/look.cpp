/*
 * Turns the assistant's present state into one JSON look for the ear and bubble windows.
 * `read_look_inputs` gathers host, settings, tray and window state into a `LookInputs`;
 * `compose_ear_look` works from that value alone, with `base_of` choosing the mood and `line_of`
 * the line and its button. `emit_agent_ear` does both and sends the result, while
 * `refresh_ear_look` queues it on the runtime. `look_tick_reading` goes through the same inputs
 * and line choice, so it agrees with what a look read at that moment would show.
 */
#include "app/agent_window/look.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "app/agent_window/host/events.h"
#include "app/agent_window/host/tap.h"
#include "app/agent_window/host/turn_core.h"
#include "app/agent_window/press.h"
#include "app/agent_window/resolve.h"
#include "app/agent_window/voice/upkeep.h"
#include "app/agent_window/window/parts.h"
#include "app/agent_window/window/presence.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/tray/tray_refresh.h"
#include "app/tray/tray_tracker.h"
#include "platform/shell/shell.h"
#include "vorma-core/log.h"

namespace vorma::app::agent_window {

namespace {

constexpr std::string_view kTarget = "agent_window::look";
constexpr std::string_view kNoWorkspace = "none";

using namespace std::chrono_literals;
using Doing = TurnDoing;

// Looks never overlap: both windows get each look whole, in order.
struct LookLock {
  std::mutex mutex;
};

// `kind` is a view and is set from string literals here, so it needs no owner; a kind built at run
// time would dangle.
struct Button {
  std::string_view kind;
  std::optional<std::string> turn;
};

struct Line {
  Doing doing = Doing::Name;
  std::optional<Button> button;
};

// Compares positions in `TurnDoing`, as `phase_line` does: reordering that enum or inserting a
// value changes which lines count as work.
bool working_line(Doing doing) {
  return doing >= Doing::Answering && doing <= Doing::WritingAnswer;
}

bool phase_line(Doing doing) { return doing >= Doing::StartingUp && doing <= Doing::WritingAnswer; }

bool answers_to_name(const LookInputs& in) {
  return in.assistant && in.assistant->mode == settings::AgentMode::OnAddress;
}

bool reminder_shown(const LookInputs& in) { return in.reminder && !in.recording; }

bool working_shown(const LookInputs& in) { return in.turn.busy() && !in.quiet; }

// A quiet turn does not count as working, so the mood stays "listening" or "waiting" as if nothing
// ran. An open latch or a recording gives "listening" only when the assistant answers to its name.
std::string_view base_of(const LookInputs& in) {
  if (working_shown(in)) return in.turn.turn == TurnKind::Wrap ? "workingUnasked" : "working";
  if ((in.latch || in.recording) && answers_to_name(in)) return "listening";
  return "waiting";
}

bool needs_folder(const LookInputs& in) {
  // There is an assistant identity, but no agent was resolved for the present meeting or folder; a
  // meeting switched off on purpose is not a missing folder.
  return in.identity_name && !in.meeting_off && !in.assistant;
}

Doing notice_line(std::uint64_t kind) {
  switch (kind) {
  case 0: return Doing::HasAnswer;
  case 1: return Doing::CouldNotAnswer;
  case 2: return Doing::NotInstalled;
  case 3: return Doing::NotSignedIn;
  case 4: return Doing::HasNextSteps;
  // Kinds of 5 and above all land here; `line_of` uses the same bound to offer "review" instead of
  // "read", so the two must change together.
  default: return Doing::WantsFolderChange;
  }
}

Doing working_turn_line(const LookInputs& in) {
  if (in.turn.turn == TurnKind::Wrap) return Doing::ReadingMeeting;
  // For the first five seconds, or with no start time known, the line stays general. At 4.9 s a
  // proposed turn shows Working; from 5 s on the running phase takes over, if there is one. A wrap
  // turn has returned before this.
  const bool early = !in.working_for || *in.working_for < 5s;
  if (early || !in.phase_line)
    return in.turn.turn == TurnKind::Proposed ? Doing::Working : Doing::Answering;
  return *in.phase_line;
}

// The order of the checks is the priority: the first that holds decides both the line and the
// button. A pending consent therefore hides speech and work, and moving a check changes what the
// user can press.
Line line_of(const LookInputs& in, std::string_view base) {
  const auto listening_line = [&in] {
    return in.microphone_waiting ? Doing::WaitingForMicrophone : Doing::ListeningNow;
  };
  if (in.microphone && !in.latch) return {listening_line(), std::nullopt};
  // Placed between the two microphone checks: an open microphone without a latch hides a refusal,
  // while with a latch the refusal hides the latch's own line.
  if (in.refusal) return {Doing::Refused, std::nullopt};
  if (in.microphone && in.latch)
    return {in.latch->taking ? Doing::TakingRequest : Doing::SayWhatYouNeed, std::nullopt};
  if (in.consent)
    return {*in.consent == llm::cli_agent::SubjectKind::Tool ? Doing::WantsTool
                                                             : Doing::WantsCommand,
            Button{"review", std::nullopt}};
  if (in.speaking_turn) return {Doing::Speaking, Button{"stopSpeaking", in.speaking_turn}};
  if (in.voicing) return {Doing::Speaking, Button{"stop", std::nullopt}};
  if (working_shown(in)) return {working_turn_line(in), Button{"stop", std::nullopt}};
  if (in.listen_commands > 0) return {listening_line(), std::nullopt};
  if (!in.identity_name) return {Doing::NoAssistant, std::nullopt};
  if (needs_folder(in)) return {Doing::NeedsFolder, std::nullopt};
  if (in.reply && answers_to_name(in))
    return {in.reply->tied_to_asker ? Doing::ReplySameVoice : Doing::ReplyAnyone, {}};

  std::optional<Line> notice;
  // An answer held back to be heard comes before a pending notice, and its button carries the turn
  // to play.
  if (in.held_turn)
    notice = Line{Doing::HasAnswer, Button{"hear", in.held_turn}};
  else if (in.notice_pending && in.notice)
    notice = Line{notice_line(in.notice->kind),
                  Button{in.notice->kind >= 5 ? "review" : "read", std::nullopt}};
  if (notice) {
    // A reminder replaces the wording but leaves the button: a held answer during a countdown
    // reads as Reminder and still offers "hear". A folder change keeps its own line.
    if (reminder_shown(in) && notice->doing != Doing::WantsFolderChange)
      notice->doing = Doing::Reminder;
    return *notice;
  }
  if (reminder_shown(in)) return {Doing::Reminder, std::nullopt};
  if (base == "listening") return {Doing::Listening, std::nullopt};
  // Shown work has returned above, so a recording that is still "waiting" here means the assistant
  // does not answer to its name, hence NotListening.
  if (base == "waiting") return {in.recording ? Doing::NotListening : Doing::Name, std::nullopt};
  return {Doing::Name, std::nullopt};
}

OrderedJson optional_text(const std::optional<std::string>& text) {
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

OrderedJson button_json(const std::optional<Button>& button) {
  if (!button) return nullptr;
  OrderedJson out = OrderedJson::object();
  out["kind"] = button->kind;
  // Just these two kinds carry a "turn" key; for the others the key is left out rather than set to
  // null.
  if (button->kind == "hear" || button->kind == "stopSpeaking")
    out["turn"] = optional_text(button->turn);
  return out;
}

OrderedJson refusal_json(std::uint8_t kind) {
  // Checked before the cast, so a number past `CouldNotListen` becomes null instead of an enum
  // value without a name. This relies on `CouldNotListen` staying the highest code.
  if (kind > static_cast<std::uint8_t>(ListenRefusal::CouldNotListen)) return nullptr;
  return json_name(static_cast<ListenRefusal>(kind));
}

std::optional<std::string> trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Blank text gives no value rather than an empty string, so a name of spaces ends up as null in
  // the look.
  if (first == std::string_view::npos) return std::nullopt;
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

bool waits_for_microphone(const WindowParts& parts) {
  return parts.listening && parts.listening->mic && parts.listening->mic->awaiting_listener();
}

bool tray_shows_recording(AppHandle& app) {
  auto tracker = app.managed<tray::TrayTracker>();
  return tracker && tracker->engine_status() == database::EngineStatus::Recording;
}

// Needs `in.assistant` and `in.microphone` filled in beforehand: the first decides whether the
// reply window is read, and the second is widened here, not replaced.
void read_window_parts(WindowParts& parts, LookInputs& in) {
  const SpeechView speech = speech_view(parts);
  in.held_turn = speech.held_turn;
  if (parts.core) {
    in.again = parts.core->declined.newest_turn();
    if (auto front = parts.core->run->consent.front()) in.consent = front->kind;
    if (auto tap = parts.core->slot.running_tap()) {
      // One snapshot serves quiet, voicing and doing, so they describe the same moment of the
      // turn. Without a running tap `working_for` stays unset, and `line_of` then keeps to the
      // general working line.
      const AgentTurn turn = tap->snapshot();
      in.quiet = turn.quiet;
      in.voicing = turn.voicing.has_value();
      if (turn.doing && phase_line(*turn.doing)) in.phase_line = turn.doing;
      in.working_for = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - tap->started());
    }
  }
  {
    std::lock_guard lock(parts.bubble->notice_mutex);
    in.notice = parts.bubble->notice;
  }
  in.notice_pending = parts.bubble->notice_pending;
  in.microphone = in.microphone || question_mic_listening(parts.listening);
  // Follows the line above because waiting counts only while some microphone is in use.
  in.microphone_waiting = in.microphone && waits_for_microphone(parts);
  if (answers_to_name(in)) in.reply = reply_window_left(parts);
  in.has_pack = speech.has_pack;
  if (const std::uint8_t refusal = shown_refusal(parts); refusal != kNoShownRefusal)
    in.refusal = refusal;
}

} // namespace

std::optional<AgentTurn> running_turn_record(const TurnCore& core) {
  auto tap = core.slot.running_tap();
  if (!tap) return std::nullopt;
  return tap->snapshot();
}

OrderedJson compose_ear_look(const LookInputs& in) {
  const std::string_view base = base_of(in);
  const Line line = line_of(in, base);
  const bool busy = in.turn.busy();

  OrderedJson out = OrderedJson::object();
  out["base"] = base;
  out["line"] = json_name(line.doing);
  out["turn"] = busy ? OrderedJson(json_name(in.turn.turn)) : OrderedJson(nullptr);
  const bool queued = in.turn.kind == TurnState::Kind::Queued;
  // Compared before subtracting so the count cannot drop below zero: 3 pending with 1 set apart
  // gives 2, and 1 with 1 gives 0.
  out["queued"] =
      queued && in.turn.pending > in.queued_apart ? in.turn.pending - in.queued_apart : 0;
  out["quiet"] = busy && in.quiet;
  out["stopped"] = in.turn.kind == TurnState::Kind::Stopped;
  out["microphone"] = in.microphone;
  out["latch"] =
      in.latch && in.latch->fraction ? OrderedJson(*in.latch->fraction) : OrderedJson(nullptr);
  if (in.microphone && in.latch)
    out["afterMeeting"] = OrderedJson{{"seconds", in.latch->seconds}, {"taking", in.latch->taking}};
  else
    out["afterMeeting"] = nullptr;
  if (in.reply && answers_to_name(in))
    out["reply"] = OrderedJson{{"scope", in.reply->tied_to_asker ? "speaker" : "anyone"},
                               {"seconds", in.reply->seconds},
                               {"left", in.reply->fraction}};
  else
    out["reply"] = nullptr;
  out["consent"] = in.consent.has_value();
  out["holding"] = in.held_turn.has_value() || in.notice_pending;
  out["heldTurn"] = optional_text(in.held_turn);
  out["again"] = optional_text(in.again);
  out["action"] = button_json(line.button);
  // Appears from 20 s on and is cut to whole seconds: 19.9 s gives null and 20.9 s gives 20. A
  // quiet turn does not get a working line, so it shows no time.
  if (working_line(line.doing) && in.working_for && *in.working_for >= 20s)
    out["elapsed"] = std::chrono::duration_cast<std::chrono::seconds>(*in.working_for).count();
  else
    out["elapsed"] = nullptr;
  out["speaking"] = in.speaking_turn.has_value() || in.voicing;
  if (reminder_shown(in))
    out["reminder"] = OrderedJson{{"title", optional_text(in.reminder->title)},
                                  {"minutes", in.reminder->minutes}};
  else
    out["reminder"] = nullptr;
  // Tied to the chosen line, so a refusal hidden behind an open microphone is null here as well.
  out["refusal"] =
      line.doing == Doing::Refused && in.refusal ? refusal_json(*in.refusal) : OrderedJson(nullptr);
  // Tests the final line: when a reminder has taken over a NotInstalled notice, the program is
  // left out too.
  const bool names_program = line.doing == Doing::NotInstalled || line.doing == Doing::NotSignedIn;
  out["program"] =
      names_program && in.notice ? optional_text(in.notice->text) : OrderedJson(nullptr);
  out["recording"] = in.recording;
  out["canHold"] = in.can_hold || in.recording;
  out["name"] = optional_text(in.identity_name);
  out["needsFolder"] = needs_folder(in);
  out["hasPack"] = in.has_pack;
  out["follows"] = nullptr; // no follow-up question is offered yet
  std::optional<std::string> say_name;
  if (in.recording && answers_to_name(in)) say_name = trimmed(in.assistant->name);
  out["sayName"] = optional_text(say_name);
  return out;
}

std::optional<LookInputs> read_look_inputs(AppHandle& app) {
  const auto state = app.state();
  if (!state || !state->assistant || !state->assistant->enabled()) return std::nullopt;
  AssistantHost& host = *state->assistant;
  LookInputs in;
  std::optional<MeetingPin> pin = live_meeting_pin(*state);
  if (state->settings) {
    const auto settings = state->settings->snapshot();
    // The pin of a live meeting goes into the choice of agent; the result may be empty, which
    // `needs_folder` and `answers_to_name` both allow for.
    in.assistant = resolve_agent_for(settings->agents, pin);
    if (settings->agents.identity) in.identity_name = settings->agents.identity->name;
  }
  in.meeting_off = pin && pin->workspace_id == kNoWorkspace;
  in.speaking_turn = host.speaking_turn();
  in.recording = tray_shows_recording(app);
  in.reminder = host.read_countdown();
  in.turn = host.turn_state();
  in.latch = host.latch_reading();
  // The latch listens through the microphone while it is open.
  in.microphone = in.latch.has_value();
  in.can_hold = host.press().can_listen();
  in.listen_commands = host.press().closings().load();
  // Comes last because `read_window_parts` builds on the assistant and microphone values set
  // above.
  if (auto parts = window_parts(app)) read_window_parts(*parts, in);
  return in;
}

std::optional<OrderedJson> ear_look(AppHandle& app) {
  auto in = read_look_inputs(app);
  if (!in) return std::nullopt;
  return compose_ear_look(*in);
}

void emit_agent_ear(AppHandle& app) {
  {
    auto lock_holder = app.managed_or_make<LookLock>();
    // Held from reading the state until both windows are served, so an older look cannot arrive
    // after a newer one. The mutex is not recursive: nothing called in this block may emit a look
    // on the same thread.
    std::lock_guard lock(lock_holder->mutex);
    if (auto look = ear_look(app)) {
      const std::string text = look->dump();
      for (std::string_view label : {kEarLabel, kBubbleLabel}) {
        // Starts as a failure so that a window that is not open takes the same path as a failed
        // send: it is logged, and the loop goes on to the next window.
        Status sent = fail("it is not open");
        if (app.shell().window(label))
          sent = app.shell().emit_payload_text("agent:ear", text, std::string(label));
        if (!sent)
          log::debug(kTarget, "agent: no {} window for the look: {}", label, sent.error().message);
      }
    }
  }
  // Runs after the lock is released, and also when there was no look to send, so the tray keeps up
  // with the assistant off.
  if (auto tracker = app.managed<tray::TrayTracker>())
    tray::refresh_tray_state(app, tracker->engine_status());
}

void refresh_ear_look(AppHandle& app) {
  // The task holds `app` by reference and may run after this returns, so the handle must outlive
  // it.
  app.runtime().spawn([&app] { emit_agent_ear(app); });
}

std::optional<TickReading> look_tick_reading(AppHandle& app) {
  if (!app.state()) return std::nullopt;
  TickReading reading;
  // With the assistant off these two fields keep their defaults, but a reading is still returned
  // and the reply window is still checked.
  if (auto in = read_look_inputs(app)) {
    reading.clock_word = working_line(line_of(*in, base_of(*in)).doing);
    reading.elapsed = in->working_for;
  }
  if (auto parts = window_parts(app)) reading.reply_window = reply_window_left(*parts).has_value();
  return reading;
}

} // namespace vorma::app::agent_window
