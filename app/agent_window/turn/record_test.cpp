/*
 * Pins down the JSON text an AgentTurn is written as, the values a new turn starts with, the words
 * of the enumerations, the derived doing mark, the shapes of the turn state and the codes for
 * refusal texts. The JSON cases fill a turn and compare exact text, so a key that is added,
 * renamed or moved shows up as a failure. The later cases are tables with one input and its
 * expected result per row. No state is shared: each test builds its own turns.
 */
#include "app/agent_window/turn/record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorma::app::agent_window {
namespace {

// Goes through new_turn with just id, question and kind in the admission, so asker, follow_up and
// cued keep their defaults and the body is empty. It returns by value, so a test may change its
// turn freely.
AgentTurn fresh_turn() {
  return new_turn({.id = "turn-3", .question = "What did Ana say?", .kind = TurnKind::Asked},
                  TurnStatus::Working, "", "claudeCode");
}

TEST(TurnJson, AFreshTurnCarriesEveryKeyInOrderWithNullsAndEmptyLists) {
  // The text is compared whole, which makes key order part of the check. Optionals without a value
  // are written as null and empty lists as [], not left out, so a reader finds the same keys in a
  // bare turn as in a full one. The adjacent raw literals join into one line without spaces.
  EXPECT_EQ(turn_json_text(fresh_turn()),
            R"({"id":"turn-3","question":"What did Ana say?","status":"working","body":"",)"
            R"("spoken":null,"writtenIsSpoken":false,"said":null,"voicing":null,)"
            R"("backend":"claudeCode","kind":"asked","work":{"heard":0,"meetingOff":false,)"
            R"("read":0,"searched":0,"changed":0,"ran":0,"other":0,"library":0,"millis":null},)"
            R"("asker":null,"followUp":false,"declined":false,"refusal":null,"cause":null,)"
            R"("commands":[],"nextSteps":[],"phase":null,"doing":null,"speech":null,)"
            R"("quiet":false})");
}

TEST(TurnJson, EveryOptionalPresentIsWrittenWholeAndANegativeColourStaysNegative) {
  // The colour is written as a signed number: the expected text has -16776961, not the 4294967296
  // - 16776961 = 4278190335 that the same 32 bits give when read unsigned. cued is set as well but
  // has no key in the expected text.
  AgentTurn turn = new_turn({.id = "turn-9",
                             .question = "and then?",
                             .kind = TurnKind::Addressed,
                             .asker = TurnAsker{"spk-1", "Ana", -16776961},
                             .follow_up = true,
                             .cued = true},
                            TurnStatus::Failed, "Claude Code is not signed in.", "codex");
  turn.spoken = "Done.";
  turn.written_is_spoken = true;
  turn.said = "Done.";
  // Two different numbers, so swapped members would be noticed: 2 has to come out under "heard"
  // and 5 under "saying".
  turn.voicing = TurnVoicing{2, 5};
  // No two counts are equal, so a count written under the wrong key changes the expected text.
  turn.work = {.heard = 12,
               .meeting_off = true,
               .read = 1,
               .searched = 2,
               .changed = 3,
               .ran = 4,
               .other = 5,
               .library = 6,
               .millis = 1234};
  turn.declined = true;
  turn.refusal = TurnRefusal{3, ToolCategory::Command, "outside", "/etc/passwd"};
  // Filled by position; the expected text shows the order as kind, program, action, bin, state.
  // Moving a member of the struct would put these strings under other keys.
  turn.cause =
      BackendStatus{"notSignedIn", "Claude Code", "Sign in", "claude", llm::CliSignInStatus::No};
  turn.commands = {{"ls -la", false}, {"make", true}};
  // Also by position: id, title, detail, status, turn, commands. The turn named here is "turn-10",
  // another than the one that carries the step.
  turn.next_steps = {{"step-1", "Send notes", "Mail the notes", NextStepStatus::Running, "turn-10",
                      NextStepCommands::JustRun}};
  turn.phase = TurnPhase::UsingTool;
  turn.doing = TurnDoing::RunningCommand;
  turn.speech = SpeechHold::NoPack;
  turn.quiet = true;
  turn.tool = ToolCategory::Command; // kept, never sent

  EXPECT_EQ(turn_json_text(turn),
            R"({"id":"turn-9","question":"and then?","status":"failed",)"
            R"("body":"Claude Code is not signed in.","spoken":"Done.","writtenIsSpoken":true,)"
            R"("said":"Done.","voicing":{"heard":2,"saying":5},"backend":"codex",)"
            R"("kind":"addressed","work":{"heard":12,"meetingOff":true,"read":1,"searched":2,)"
            R"("changed":3,"ran":4,"other":5,"library":6,"millis":1234},)"
            R"("asker":{"id":"spk-1","name":"Ana","color":-16776961},"followUp":true,)"
            R"("declined":true,"refusal":{"count":3,"kind":"command","reason":"outside",)"
            R"("path":"/etc/passwd"},"cause":{"kind":"notSignedIn","program":"Claude Code",)"
            R"("action":"Sign in","bin":"claude","state":"no"},)"
            R"("commands":[{"text":"ls -la","failed":false},{"text":"make","failed":true}],)"
            R"("nextSteps":[{"id":"step-1","title":"Send notes","detail":"Mail the notes",)"
            R"("status":"running","turn":"turn-10","commands":"justRun"}],)"
            R"("phase":"usingTool","doing":"runningCommand","speech":"noPack","quiet":true})");
  // There are two ways to the JSON, the value from turn_json and the text from turn_json_text.
  // With every optional filled, they have to agree byte for byte, key order included.
  EXPECT_EQ(turn_json(turn).dump(), turn_json_text(turn));
}

TEST(TurnJson, AnAskerWithoutNameOrColourWritesNullsAndTheValueMatchesTheText) {
  AgentTurn turn = fresh_turn();
  // An asker known by id alone stays an object with null for name and colour. That differs from
  // having no asker, where the whole key is null as in the fresh turn.
  turn.asker = TurnAsker{"spk-2", std::nullopt, std::nullopt};
  const OrderedJson value = turn_json(turn);
  EXPECT_EQ(value["asker"].dump(), R"({"id":"spk-2","name":null,"color":null})");
  EXPECT_EQ(value.dump(), turn_json_text(turn));
}

TEST(TurnJson, BytesThatAreNotUtf8AreReplacedInsteadOfLosingTheTurn) {
  AgentTurn turn = fresh_turn();
  // The byte 0xFF cannot occur in well-formed UTF-8. The writer has to put U+FFFD in its place and
  // keep the readable "caf" and the rest of the turn.
  turn.body = "caf\xff";
  const std::string text = turn_json_text(turn);
  // EF BF BD is U+FFFD in UTF-8. That middle piece is an ordinary literal because a raw one would
  // keep the backslashes as characters.
  EXPECT_NE(text.find(R"("body":"caf)"
                      "\xEF\xBF\xBD"
                      R"(")"),
            std::string::npos)
      << text;
}

TEST(NewTurn, StartsFromTheAdmissionWithEverythingElseAtItsStartValue) {
  const AgentTurn turn = new_turn({.id = "turn-1",
                                   .question = "q",
                                   .kind = TurnKind::Proposed,
                                   .asker = TurnAsker{"spk", "Bo", 7},
                                   .follow_up = true,
                                   .cued = true},
                                  TurnStatus::Queued, "waiting", "codex");
  // Built from a default AgentTurn plus the nine fields that come from the admission and the three
  // arguments. A new field that new_turn fills from its input has to be added here too.
  AgentTurn expected;
  expected.id = "turn-1";
  expected.question = "q";
  expected.status = TurnStatus::Queued;
  expected.body = "waiting";
  expected.backend = "codex";
  expected.kind = TurnKind::Proposed;
  expected.asker = TurnAsker{"spk", "Bo", 7};
  expected.follow_up = true;
  expected.cued = true;
  EXPECT_EQ(turn, expected);
}

TEST(TurnWords, EnumerationsWriteTheirWordsInDeclarationOrder) {
  EXPECT_EQ(json_name(TurnStatus::Queued), "queued");
  EXPECT_EQ(json_name(TurnStatus::Stopped), "stopped");
  EXPECT_EQ(json_name(TurnKind::Proposed), "proposed");
  // log_name keeps the capital of the enumerator, whereas json_name starts in lower case:
  // "Addressed" against "addressed".
  EXPECT_EQ(log_name(TurnKind::Addressed), "Addressed");
  EXPECT_EQ(json_name(SpeechHold::Refused), "refused");
  EXPECT_EQ(json_name(ToolCategory::Change), "change");
  EXPECT_EQ(json_name(NextStepStatus::Skipped), "skipped");
  EXPECT_EQ(json_name(NextStepCommands::JustRun), "justRun");
  // The clock words the ear times run from "answering" to "writingAnswer".
  EXPECT_EQ(json_name(TurnDoing::TakingRequest), "takingRequest");
  // The numbers are pinned beside the words because the range from 10 to 21 has a meaning of its
  // own. An enumerator put in before or inside it would move one or both ends.
  EXPECT_EQ(static_cast<int>(TurnDoing::Answering), 10);
  EXPECT_EQ(json_name(TurnDoing::Answering), "answering");
  EXPECT_EQ(static_cast<int>(TurnDoing::WritingAnswer), 21);
  EXPECT_EQ(json_name(TurnDoing::WritingAnswer), "writingAnswer");
  EXPECT_EQ(json_name(TurnDoing::SearchingMeetings), "searchingMeetings");
  EXPECT_EQ(json_name(TurnDoing::ChangingFiles), "changingFiles");
  EXPECT_EQ(json_name(TurnDoing::WantsFolderChange), "wantsFolderChange");
  // A far point of the enumeration is pinned as well, so an insertion after WritingAnswer and
  // before Name does not pass unnoticed.
  EXPECT_EQ(static_cast<int>(TurnDoing::Name), 33);
  EXPECT_EQ(json_name(TurnDoing::Name), "name");
  EXPECT_EQ(json_name(ListenRefusal::MeetingHasNone), "meetingHasNone");
  EXPECT_EQ(json_name(ListenRefusal::CouldNotListen), "couldNotListen");
}

// derive_turn_doing writes turn.doing from the phase, the tool in use and a number of seconds, and
// returns whether the value changed.
TEST(DeriveTurnDoing, FollowsThePhaseTheToolInUseAndTheWritingMark) {
  struct Case {
    const char* name;
    std::optional<TurnPhase> phase;
    std::optional<ToolCategory> tool;
    std::uint64_t seconds;
    std::optional<TurnDoing> doing;
  };
  // Without a phase there is no doing, even with a tool set. Otherwise a tool in use outranks the
  // phase: Thinking with a Change tool gives ChangingFiles. Writing is the exception, and only
  // with time: at 1 second the Read tool still shows as ReadingFiles, at 2 seconds it becomes
  // WritingAnswer.
  const std::vector<Case> cases = {
      {"no phase", std::nullopt, ToolCategory::Read, 5, std::nullopt},
      {"starting", TurnPhase::Starting, std::nullopt, 0, TurnDoing::StartingUp},
      {"waiting", TurnPhase::Waiting, std::nullopt, 0, TurnDoing::WaitingForModel},
      {"thinking", TurnPhase::Thinking, std::nullopt, 0, TurnDoing::Thinking},
      {"tool phase, no tool", TurnPhase::UsingTool, std::nullopt, 0, TurnDoing::UsingTool},
      {"read", TurnPhase::UsingTool, ToolCategory::Read, 0, TurnDoing::ReadingFiles},
      {"search", TurnPhase::UsingTool, ToolCategory::Search, 0, TurnDoing::ReadingFiles},
      {"change", TurnPhase::Thinking, ToolCategory::Change, 0, TurnDoing::ChangingFiles},
      {"command", TurnPhase::UsingTool, ToolCategory::Command, 9, TurnDoing::RunningCommand},
      {"library", TurnPhase::UsingTool, ToolCategory::Library, 0, TurnDoing::SearchingMeetings},
      {"other", TurnPhase::UsingTool, ToolCategory::Other, 0, TurnDoing::UsingTool},
      {"writing, no tool", TurnPhase::Writing, std::nullopt, 0, TurnDoing::WritingAnswer},
      {"writing, tool, 1 s", TurnPhase::Writing, ToolCategory::Read, 1, TurnDoing::ReadingFiles},
      {"writing, tool, 2 s", TurnPhase::Writing, ToolCategory::Read, 2, TurnDoing::WritingAnswer},
  };
  for (const Case& c : cases) {
    AgentTurn turn = fresh_turn();
    turn.phase = c.phase;
    turn.tool = c.tool;
    // A fresh turn has no doing, so the first call reports a change just where the row expects a
    // value. The "no phase" row goes from nothing to nothing and returns false.
    EXPECT_EQ(derive_turn_doing(turn, c.seconds), c.doing.has_value()) << c.name;
    EXPECT_EQ(turn.doing, c.doing) << c.name;
    EXPECT_FALSE(derive_turn_doing(turn, c.seconds)) << c.name << ": unchanged the second time";
  }
}

TEST(DeriveTurnDoing, ReportsAChangeWhenThePhaseEnds) {
  AgentTurn turn = fresh_turn();
  turn.phase = TurnPhase::Thinking;
  // An assertion that ends the test, since without a first value there would be nothing to clear
  // below.
  ASSERT_TRUE(derive_turn_doing(turn, 0));
  turn.phase.reset();
  // Going from Thinking back to no value counts as a change, so a caller that acts on the result
  // also learns that the mark has gone.
  EXPECT_TRUE(derive_turn_doing(turn, 0));
  EXPECT_EQ(turn.doing, std::nullopt);
}

TEST(TurnStateJson, HasExactlyTheFourShapes) {
  struct Case {
    TurnState state;
    const char* json;
  };
  // running picks the shape from the number waiting: 0 gives working, 2 gives queued with its
  // pending count. The last row builds a Queued state directly with 0 waiting, so there the JSON
  // writer itself has to fall back to working.
  const std::vector<Case> cases = {
      {TurnState::idle(), R"({"kind":"idle"})"},
      {TurnState::stopped(), R"({"kind":"stopped"})"},
      {TurnState::working(TurnKind::Wrap), R"({"kind":"working","turn":"wrap"})"},
      {TurnState::running(TurnKind::Asked, 0), R"({"kind":"working","turn":"asked"})"},
      {TurnState::running(TurnKind::Addressed, 2),
       R"({"kind":"queued","turn":"addressed","pending":2})"},
      // A queued state with nobody waiting would break the front end's rule.
      {TurnState{TurnState::Kind::Queued, TurnKind::Proposed, 0},
       R"({"kind":"working","turn":"proposed"})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(turn_state_json(c.state).dump(), c.json);
}

TEST(ListenRefusalCode, MapsTheExactTextsAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<ListenRefusal> code;
  };
  // There are three outcomes: a known text gives its own code, two texts give no code at all, and
  // anything else gives CouldNotListen. The match is exact, so "nothing was said." with a small n,
  // the same sentence with a trailing space and the empty text all end as CouldNotListen.
  // Rewording a message therefore means changing the mapping with it.
  const std::vector<Case> cases = {
      {"The microphone is already open.", ListenRefusal::AlreadyListening},
      {"vorma is dictating right now.", ListenRefusal::Dictating},
      {"A meeting is using the microphone.", ListenRefusal::MeetingRecording},
      {"vorma is importing a file.", ListenRefusal::Importing},
      {"vorma is not ready to listen yet.", ListenRefusal::NotReady},
      {"vorma is still catching up. Try again in a moment.", ListenRefusal::CatchingUp},
      {"The microphone is not available.", ListenRefusal::NoMicrophone},
      {"Nothing was said.", ListenRefusal::NothingHeard},
      {"Too many questions are already waiting. Let it catch up first.",
       ListenRefusal::TooManyWaiting},
      {"Give the assistant a name and a folder before asking it anything.",
       ListenRefusal::NoAssistant},
      {"The assistant is not on screen.", std::nullopt},
      {"The microphone is not open.", std::nullopt},
      {"nothing was said.", ListenRefusal::CouldNotListen},
      {"Nothing was said. ", ListenRefusal::CouldNotListen},
      {"", ListenRefusal::CouldNotListen},
      {"The device broke.", ListenRefusal::CouldNotListen},
  };
  for (const Case& c : cases)
    EXPECT_EQ(listen_refusal_code(c.text), c.code) << c.text;
}

} // namespace
} // namespace vorma::app::agent_window
