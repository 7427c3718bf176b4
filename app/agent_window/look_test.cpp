/*
 * Checks compose_ear_look against a table and against a fixed key list. Each case builds one
 * LookInputs, the parameterised test composes it once, and only the keys the case names are
 * compared, so a case shows which input wins without spelling out the whole record. Inputs are
 * plain values, so no host, settings, lock or clock takes part. A separate test pins the full set
 * of keys and their order, which the table leaves open.
 */
#include "app/agent_window/look.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace vorma::app::agent_window {
namespace {

using namespace std::chrono_literals;

// The default name is padded on purpose of contrast with the identity name "Ada" in idle(): the
// recording case expects sayName to be "Ada", so the spaces must not reach the look.
settings::AgentProfile assistant(settings::AgentMode mode, std::string name = " Ada ") {
  settings::AgentProfile profile;
  profile.workspace_id = "ws-1";
  profile.name = std::move(name);
  profile.mode = mode;
  return profile;
}

// An assistant set up and idle, nothing going on.
LookInputs idle() {
  LookInputs in;
  in.identity_name = "Ada";
  in.assistant = assistant(settings::AgentMode::OnAddress);
  return in;
}

// The time worked is passed in rather than measured, so a case can sit exactly on a threshold. The
// phase is set even for short times; "answering" at 4 s therefore comes from the time, not from a
// missing phase.
LookInputs working(TurnKind kind, std::chrono::milliseconds for_how_long) {
  LookInputs in = idle();
  in.turn = TurnState::working(kind);
  in.working_for = for_how_long;
  in.phase_line = TurnDoing::Thinking;
  return in;
}

// The inputs are a function, so they are built when the test runs and not while the table is
// initialised. The description also becomes the test's name, so it must stay unique once reduced
// to letters and digits.
struct Case {
  const char* what;
  std::function<LookInputs()> inputs;
  // The keys checked, with their expected values.
  OrderedJson expected;
};

class EarLook : public ::testing::TestWithParam<Case> {};

TEST_P(EarLook, Composes) {
  const Case& c = GetParam();
  const OrderedJson look = compose_ear_look(c.inputs());
  for (const auto& [key, value] : c.expected.items()) {
    // Fatal, so a missing key is not indexed on the const record below. It also keeps an expected
    // null meaning "present and null", not "absent".
    ASSERT_TRUE(look.contains(key)) << key;
    EXPECT_EQ(look[key], value) << key;
  }
}

const std::vector<Case> kCases = {
    {"the first seconds of an asked turn",
     [] { return working(TurnKind::Asked, 4s); },
     {{"base", "working"},
      {"line", "answering"},
      {"action", {{"kind", "stop"}}},
      {"turn", "asked"}}},
    {"a proposed turn at first",
     [] { return working(TurnKind::Proposed, 1s); },
     {{"line", "working"}}},
    {"from 5 seconds the phase",
     [] { return working(TurnKind::Asked, 5s); },
     {{"line", "thinking"}, {"elapsed", nullptr}}},
    {"no phase known yet",
     [] {
       // 9 s is past the 5-second switch to the phase, so the absent phase alone accounts for
       // "answering".
       LookInputs in = working(TurnKind::Asked, 9s);
       in.phase_line.reset();
       return in;
     },
     {{"line", "answering"}}},
    {"19 seconds still without a clock",
     [] { return working(TurnKind::Asked, 19900ms); },
     {{"elapsed", nullptr}}},
    {"20 seconds and on counts them",
     [] { return working(TurnKind::Asked, 21500ms); },
     {{"elapsed", 21}}},
    {"a write-up reads the meeting at once",
     [] { return working(TurnKind::Wrap, 1s); },
     {{"base", "workingUnasked"}, {"line", "readingMeeting"}, {"turn", "wrap"}}},
    {"a quiet turn falls through",
     [] {
       // At 30 s a turn that is not quiet would show its clock; the null elapsed and action show
       // that quiet suppresses both.
       LookInputs in = working(TurnKind::Asked, 30s);
       in.quiet = true;
       return in;
     },
     {{"base", "waiting"},
      {"line", "name"},
      {"quiet", true},
      {"action", nullptr},
      {"elapsed", nullptr}}},
    {"the microphone wins over a waiting consent",
     [] {
       // The consent loses the line and the action but is still reported under its own key.
       LookInputs in = idle();
       in.microphone = true;
       in.consent = llm::cli_agent::SubjectKind::Command;
       return in;
     },
     {{"line", "listeningNow"}, {"action", nullptr}, {"consent", true}}},
    {"the microphone not open yet",
     [] {
       LookInputs in = idle();
       in.microphone = true;
       in.microphone_waiting = true;
       return in;
     },
     {{"line", "waitingForMicrophone"}}},
    {"a waiting tool consent",
     [] {
       LookInputs in = working(TurnKind::Asked, 30s);
       in.consent = llm::cli_agent::SubjectKind::Tool;
       return in;
     },
     {{"line", "wantsTool"}, {"action", {{"kind", "review"}}}}},
    {"a refusal is shown",
     [] {
       LookInputs in = working(TurnKind::Asked, 30s);
       in.refusal = static_cast<std::uint8_t>(ListenRefusal::Dictating);
       return in;
     },
     {{"line", "refused"}, {"refusal", "dictating"}, {"action", nullptr}}},
    {"the latch taking a request",
     [] {
       // The microphone is in use as well, so this also shows the latch's line winning over
       // "listeningNow". The expected fraction is written 0.7f because the float 0.7f widened to
       // double does not equal the double 0.7.
       LookInputs in = idle();
       in.latch = LatchReading{.seconds = 42, .taking = true, .fraction = 0.7f};
       in.microphone = true;
       return in;
     },
     {{"line", "takingRequest"},
      {"base", "listening"},
      {"latch", 0.7f},
      {"afterMeeting", {{"seconds", 42}, {"taking", true}}}}},
    {"speaking a turn",
     [] {
       // voicing stays false: the speaking turn's id is enough for "speaking", and it is carried
       // into the action.
       LookInputs in = idle();
       in.speaking_turn = "turn-3";
       return in;
     },
     {{"line", "speaking"},
      {"speaking", true},
      {"action", {{"kind", "stopSpeaking"}, {"turn", "turn-3"}}}}},
    {"a held turn and a reminder",
     [] {
       // Line and action are chosen separately: the reminder takes the line while the held turn
       // supplies the action.
       LookInputs in = idle();
       in.held_turn = "turn-2";
       in.reminder = CountdownSnapshot{"Standup", 4};
       return in;
     },
     {{"line", "reminder"},
      {"holding", true},
      {"heldTurn", "turn-2"},
      {"action", {{"kind", "hear"}, {"turn", "turn-2"}}},
      {"reminder", {{"title", "Standup"}, {"minutes", 4}}}}},
    {"a folder change offered wins over the reminder",
     [] {
       LookInputs in = idle();
       in.notice = EarNotice{5, std::nullopt};
       in.notice_pending = true;
       in.reminder = CountdownSnapshot{std::nullopt, 2};
       return in;
     },
     {{"line", "wantsFolderChange"}, {"action", {{"kind", "review"}}}}},
    {"an agent program missing names it",
     [] {
       LookInputs in = idle();
       in.notice = EarNotice{2, "Claude Code"};
       in.notice_pending = true;
       return in;
     },
     {{"line", "notInstalled"}, {"program", "Claude Code"}, {"action", {{"kind", "read"}}}}},
    {"no reminder while recording",
     [] {
       // can_hold is left false here, yet canHold is expected true, so the key is not a plain copy
       // of that input.
       LookInputs in = idle();
       in.recording = true;
       in.reminder = CountdownSnapshot{"Standup", 4};
       return in;
     },
     {{"reminder", nullptr}, {"line", "listening"}, {"sayName", "Ada"}, {"canHold", true}}},
    {"a reply window of an assistant that answers to its name",
     [] {
       LookInputs in = idle();
       in.reply = ReplyWindowLeft{.seconds = 6, .fraction = 0.5f, .tied_to_asker = true};
       return in;
     },
     {{"line", "replySameVoice"},
      {"reply", {{"scope", "speaker"}, {"seconds", 6}, {"left", 0.5f}}}}},
    {"no reply window in the silent mode",
     [] {
       // The reply window is still in the inputs; the mode alone has to keep it out of both the
       // line and the record.
       LookInputs in = idle();
       in.assistant = assistant(settings::AgentMode::Silent);
       in.reply = ReplyWindowLeft{.seconds = 6, .fraction = 0.5f, .tied_to_asker = false};
       return in;
     },
     {{"line", "name"}, {"reply", nullptr}}},
    {"a silent assistant in a recording does not listen",
     [] {
       LookInputs in = idle();
       in.assistant = assistant(settings::AgentMode::Silent);
       in.recording = true;
       return in;
     },
     {{"base", "waiting"}, {"line", "notListening"}, {"sayName", nullptr}}},
    {"no identity",
     [] {
       LookInputs in;
       return in;
     },
     {{"line", "noAssistant"}, {"name", nullptr}, {"needsFolder", false}}},
    {"an identity without a folder",
     [] {
       LookInputs in = idle();
       in.assistant.reset();
       return in;
     },
     {{"line", "needsFolder"}, {"needsFolder", true}, {"name", "Ada"}}},
    {"a meeting that turned the assistant off needs no folder",
     [] {
       // Same inputs as the case before except for meeting_off, which alone turns needsFolder to
       // false.
       LookInputs in = idle();
       in.assistant.reset();
       in.meeting_off = true;
       return in;
     },
     {{"line", "name"}, {"needsFolder", false}}},
    {"queued turns all counted apart",
     [] {
       LookInputs in = working(TurnKind::Asked, 1s);
       in.turn = TurnState::running(TurnKind::Asked, 3);
       in.queued_apart = 3;
       return in;
     },
     {{"queued", 0}}},
    {"queued turns",
     [] {
       // Three turns are queued and one is counted apart, so 3 - 1 = 2 remain; in the case above 3
       // - 3 leaves 0.
       LookInputs in = working(TurnKind::Asked, 1s);
       in.turn = TurnState::running(TurnKind::Asked, 3);
       in.queued_apart = 1;
       return in;
     },
     {{"queued", 2}}},
    {"a stopped state",
     [] {
       LookInputs in = idle();
       in.turn = TurnState::stopped();
       return in;
     },
     {{"stopped", true}, {"turn", nullptr}, {"line", "name"}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, EarLook, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // GoogleTest does not accept spaces in a parameterised test's name, so
                           // "a stopped state" becomes "astoppedstate".
                           std::string name;
                           for (char c : std::string(info.param.what))
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name;
                         });

// The idle inputs leave most optional values empty, so this also proves that absent values still
// yield their keys.
TEST(EarLookRecord, CarriesEveryKeyInItsOrder) {
  const OrderedJson look = compose_ear_look(idle());
  std::vector<std::string> keys;
  for (const auto& [key, value] : look.items())
    keys.push_back(key);
  // Compared as a sequence: a key added to the look must be added here at the same position.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "base",       "line",    "turn",         "queued",  "quiet",    "stopped",
                      "microphone", "latch",   "afterMeeting", "reply",   "consent",  "holding",
                      "heldTurn",   "again",   "action",       "elapsed", "speaking", "reminder",
                      "refusal",    "program", "recording",    "canHold", "name",     "needsFolder",
                      "hasPack",    "follows", "sayName"}));
}

} // namespace
} // namespace vorma::app::agent_window
