/*
 * Tests the confirm plan on its own and the two commands end to end, against a library database
 * and a fake shell that records emitted events. The fixture sets up one meeting whose unknown
 * voices lead to a question about Cat; each test adds its lines, asks or confirms, and then
 * compares stored rows and event texts. The parameterized cases cover which line becomes the
 * anchor and which ids survive. The remaining tests cover vanished questions, the order of events,
 * and what stays in place when the second step fails.
 */
#include "app/speaker/commands/unclaimed.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/commands/testing/command_fixture.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/speaker/testing/reassign_fixture.h"
#include "app/speaker/testing/voiceref_audio_fixture.h"
#include "app/speaker/voice_refs/unclaimed.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker::commands {
namespace {

namespace fx = testing::voiceref_audio;
using testing::reassign::kMeeting;
using testing::reassign::Line;
using testing::reassign::ReassignLibrary;
using testing::reassign::voice;

using Ids = std::vector<std::string>;

// The event that closes a confirmation, compared as exact text. It is missing only when a step
// failed.
constexpr std::string_view kUnclaimedInvalidated =
    R"(db:invalidated {"domains":["unclaimedLines"]})";

// The locked system channel holds Ann and Ben, who have voices, and Cat, who
// has none: lines of an unknown voice are asked about for Cat. The meeting's
// voice audio is a 40 s tone.
class UnclaimedCommands : public app::commands::testing::LibraryCommandTest {
protected:
  // The base set-up has to run first, as the lines after it use its state, directory and pool. All
  // three speakers join the system channel, which is why the questions are expected there and not
  // on the microphone.
  void SetUp() override {
    LibraryCommandTest::SetUp();
    state_->voicerefs_dir = dir_.path() / "voicerefs";
    lib().meeting(kMeeting, /*mic_locked=*/false, /*system_locked=*/true);
    lib().speaker("ann", "Ann");
    lib().speaker("ben", "Ben");
    lib().speaker("cat", "Cat");
    // The colour reappears as speakerColor in the announced batch, although lock_rest passes only
    // a label.
    lib().exec("UPDATE speaker SET color = 7 WHERE id = 'cat'");
    lib().voice_ref("ann", 0, voice(0));
    lib().voice_ref("ben", 0, voice(1));
    for (const char* id : {"ann", "ben", "cat"})
      lib().participant(id, "system");
    // The tone runs from 0 to 40 s and so covers the anchors that the command tests move, such as
    // the line from 10 to 19 s. Without audio under the anchor there would be nothing to learn a
    // voice from.
    fx::write_shard(state_->voicerefs_dir, std::string(kMeeting), 0, 0.0,
                    fx::session_mp3(fx::steady(40, true)));
  }
  void TearDown() override { app::testing::drain(runtime_); }

  ReassignLibrary lib() { return ReassignLibrary(pool()); }

  // A line of nobody's voice lasting `seconds`, from `start`.
  void unknown_line(std::string id, double start, double seconds) {
    lib().line(
        {.id = std::move(id), .start = start, .end = start + seconds, .embedding = voice(5)});
  }
  // Calls the planner directly, without a command or events. The outer Result tells whether the
  // reads worked, the inner optional whether anything is left to confirm.
  Result<std::optional<UnclaimedConfirmPlan>>
  plan(const Ids& ids, std::string_view channel = "system", std::string_view speaker = "cat") {
    return plan_unclaimed_confirm(pool(), *state_->dismissed_unclaimed, kMeeting, channel, speaker,
                                  ids);
  }
  CommandResult confirm(const Ids& ids, std::string_view speaker = "cat") {
    return call("db_confirm_unclaimed_lines",
                {{"meetingId", kMeeting},
                 {"channel", "system"},
                 {"speakerId", speaker},
                 {"segmentIds", ids}},
                db_confirm_unclaimed_lines_command);
  }
  CommandResult questions() {
    return call("db_unclaimed_lines", {{"meetingId", kMeeting}}, db_unclaimed_lines_command);
  }
  // "speaker|manual|kind" of one line.
  std::string stored(std::string_view id) {
    // An untouched line reads "NULL|0|NULL", a plainly locked one "cat|0|locked" and the manually
    // moved anchor "cat|1|manual".
    return lib().rows(fmt::format(
        "SELECT speakerId, manualAssignment, assignmentKind FROM segment WHERE id = '{}'", id));
  }
  std::vector<std::string> events() const { return shell_.emitted_text(); }
  // The plain lock of `ids` to Cat as the fake shell keeps it (keys sorted).
  static std::string locked_batch(const Ids& ids) {
    // The assignments follow the order of `ids`, so comparing the whole text also checks that the
    // request order was kept.
    Json batch = {{"assignments", Json::array()}, {"unassignments", Json::array()}};
    for (const std::string& id : ids)
      batch["assignments"].push_back({{"segmentId", id},
                                      {"speakerId", "cat"},
                                      {"speakerLabel", "Cat"},
                                      {"speakerColor", 7},
                                      {"assignmentKind", "locked"},
                                      {"confidence", nullptr},
                                      {"runnerUp", nullptr},
                                      {"manualAssignment", false}});
    return "speaker:batch_assigned " + batch.dump();
  }
  // For checks on which event came first, where the payload does not matter.
  std::vector<std::string> event_names() const {
    std::vector<std::string> out;
    for (const auto& e : shell_.emitted())
      out.push_back(e.event);
    return out;
  }
};

// An empty `expected` means that no plan is made at all, which differs from a plan without an
// anchor.
struct PlanCase {
  const char* name;
  std::vector<std::pair<const char*, double>> lines; // unknown voices: (id, seconds), in order
  Ids requested;
  std::optional<UnclaimedConfirmPlan> expected;
};
// Found by GoogleTest through its name and signature; a failing case then prints its name instead
// of its raw bytes.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class UnclaimedPlans : public UnclaimedCommands, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(UnclaimedPlans, TheLongestLineOfSevenSecondsIsTheAnchor) {
  double start = 0;
  // Lines start 10 s apart and each case keeps them shorter than that, so they do not overlap.
  for (const auto& [id, seconds] : GetParam().lines) {
    unknown_line(id, start, seconds);
    start += 10;
  }
  // At 9 s this line is long enough to be an anchor, but it has Ann's voice and is not part of
  // Cat's question. Cases that request it show that length alone does not let an id in.
  lib().line({.id = "anns", .start = 100, .end = 109, .embedding = voice(0, 0.05f)});
  auto planned = plan(GetParam().requested);
  // Checks only that planning did not fail; whether there is a plan is compared on the next line.
  ASSERT_TRUE(planned) << planned.error().message;
  EXPECT_EQ(*planned, GetParam().expected);
}

// The cases sit on the edges of the rules. A line of 6.9 s is too short and one of 7.0 s just long
// enough. With two lines of 8 s requested as b, a, the later one, a, is the anchor. In the overlap
// case the 8 s line a is open but was not requested, so it is neither anchor nor locked; "anns"
// and "ghost" fall away, and b, at 3 s, is locked alone.
INSTANTIATE_TEST_SUITE_P(
    UnclaimedCommands, UnclaimedPlans,
    ::testing::Values(PlanCase{"AllShortAreLocked",
                               {{"a", 3}, {"b", 6.9}, {"c", 5}},
                               {"c", "a", "b"},
                               UnclaimedConfirmPlan{std::nullopt, {"c", "a", "b"}}},
                      PlanCase{"OneLongLineAmongShortOnes",
                               {{"a", 3}, {"b", 7.0}, {"c", 5}},
                               {"a", "b", "c"},
                               UnclaimedConfirmPlan{"b", {"a", "c"}}},
                      PlanCase{"TheLongestOfSeveralLongOnes",
                               {{"a", 8}, {"b", 9.5}, {"c", 7.5}},
                               {"a", "b", "c"},
                               UnclaimedConfirmPlan{"b", {"a", "c"}}},
                      PlanCase{"OfEqualsTheLaterInTheRequest",
                               {{"a", 8}, {"b", 8}},
                               {"b", "a"},
                               UnclaimedConfirmPlan{"a", {"b"}}},
                      PlanCase{"OnlyTheOverlapWithTheQuestion",
                               {{"a", 8}, {"b", 3}},
                               {"anns", "ghost", "b"},
                               UnclaimedConfirmPlan{std::nullopt, {"b"}}},
                      PlanCase{
                          "NothingLeftOfTheRequest", {{"a", 8}}, {"anns", "ghost"}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnclaimedCommands, AQuestionForAnotherSpeakerOrChannelIsGone) {
  unknown_line("a", 0, 8);
  // Each pair gets one key right and the other wrong, so a match on the channel or the speaker
  // alone would be caught.
  for (const auto& [channel, speaker] : {std::pair{"system", "ben"}, std::pair{"mic", "cat"}}) {
    auto planned = plan({"a"}, channel, speaker);
    ASSERT_TRUE(planned) << planned.error().message;
    EXPECT_EQ(*planned, std::nullopt) << channel << " " << speaker;
  }
}

TEST_F(UnclaimedCommands, ListsTheOpenQuestionsButNotADismissedOne) {
  unknown_line("a", 0, 3);
  unknown_line("b", 10, 4);
  auto listed = questions();
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(listed->dump(), R"([{"channel":"system","speakerId":"cat","segmentIds":["a","b"]}])");

  // The dismissal goes into the application state, the same object that both commands hand to the
  // question loader, so no row changes and the next listing already leaves the question out.
  state_->dismissed_unclaimed->add(std::string(kMeeting), "system", "cat");
  listed = questions();
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(listed->dump(), "[]");

  // A "yes" that arrives after the "no" finds no question: nothing moves.
  auto done = confirm({"a", "b"});
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(stored("a"), "NULL|0|NULL");
  EXPECT_EQ(events(), std::vector<std::string>{std::string(kUnclaimedInvalidated)});
}

TEST_F(UnclaimedCommands, AYesAfterTheQuestionWentOnlyRefreshesIt) {
  unknown_line("a", 0, 8);
  unknown_line("b", 10, 3);
  // Unlocking the channel closes the question. It is done in plain SQL, which emits nothing, so
  // the single event expected below comes from the command.
  lib().exec("UPDATE meeting SET systemLocked = 0");
  auto done = confirm({"a", "b"});
  ASSERT_TRUE(done) << done.error().message;
  // The caller cannot tell a stale "yes" from a successful one by the result, as both return null.
  EXPECT_EQ(*done, OrderedJson());
  EXPECT_EQ(stored("a"), "NULL|0|NULL");
  EXPECT_EQ(stored("b"), "NULL|0|NULL");
  EXPECT_EQ(events(), std::vector<std::string>{std::string(kUnclaimedInvalidated)});
}

TEST_F(UnclaimedCommands, ShortLinesAreAllLockedInOneBatch) {
  unknown_line("a", 0, 3);
  unknown_line("b", 10, 6);
  unknown_line("c", 20, 2);
  // Must exist before the command runs, or the log line would be missed.
  vorma::testing::LogCapture logs;
  // Requested against the order of the meeting, so that the batch can be seen to follow the
  // request.
  auto done = confirm({"b", "a"});
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(*done, OrderedJson());
  EXPECT_EQ(stored("a"), "cat|0|locked");
  EXPECT_EQ(stored("b"), "cat|0|locked");
  EXPECT_EQ(stored("c"), "NULL|0|NULL") << "not confirmed";
  // The longest requested line has 6 s, so there is no anchor, no manual move and no learned
  // reference.
  EXPECT_EQ(lib().rows("SELECT count(*) FROM voice_reference WHERE speakerId = 'cat'"), "0");
  const auto sent = events();
  // The exact count proves that no anchor move took place, as that would have sent a learning
  // outcome first. The batch announcement accounts for the first two events, the command for the
  // last.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], locked_batch({"b", "a"}));
  EXPECT_EQ(sent[1], R"(db:invalidated {"domains":["meetings","speakers","transcript"]})");
  EXPECT_EQ(sent[2], kUnclaimedInvalidated);
  EXPECT_TRUE(logs.contains(fmt::format("unclaimed lines: confirmed for meeting={}", kMeeting)));
}

TEST_F(UnclaimedCommands, TheLongestLineIsMovedByHandAndTheOthersLocked) {
  unknown_line("a", 0, 3);
  unknown_line("b", 10, 9);
  unknown_line("c", 20, 8);
  // Both b (9 s) and c (8 s) are long enough, but a confirmation moves one line only, so c is
  // locked like the short a.
  auto done = confirm({"a", "b", "c"});
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(stored("b"), "cat|1|manual");
  EXPECT_EQ(stored("a"), "cat|0|locked");
  EXPECT_EQ(stored("c"), "cat|0|locked");
  EXPECT_EQ(lib().rows("SELECT slot, segmentId FROM voice_reference WHERE speakerId = 'cat'"),
            "0|b")
      << "the anchor's tone teaches Cat's voice";
  // The anchor's move and what follows it come first; the plain lock of the
  // rest (no confidence, whatever the sweep gave them) and the refresh last.
  const auto sent = events();
  // Only the first event and the last three are pinned down; how many the anchor's move sends in
  // between is left open. The size check also keeps the iterator arithmetic below in range.
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(event_names().front(), "voice_reference:learning_outcome");
  EXPECT_EQ(std::vector<std::string>(sent.end() - 3, sent.end()),
            (std::vector<std::string>{
                locked_batch({"a", "c"}),
                R"(db:invalidated {"domains":["meetings","speakers","transcript"]})",
                std::string(kUnclaimedInvalidated)}));
}

TEST_F(UnclaimedCommands, AFailedLockKeepsTheAnchorsMove) {
  unknown_line("a", 0, 3);
  unknown_line("b", 10, 9);
  // Only the plain lock of the rest carries no confidence; voice-based locks do.
  lib().exec("CREATE TRIGGER refuse_locks BEFORE UPDATE ON segment WHEN NEW.assignmentKind = "
             "'locked' AND NEW.confidence IS NULL BEGIN SELECT RAISE(ABORT, 'locks refused'); END");
  auto done = confirm({"a", "b"});
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().message.find("locks refused"), std::string::npos) << done.error().message;
  // The move was finished before the locks were tried and is not undone by their failure.
  EXPECT_EQ(stored("b"), "cat|1|manual");
  EXPECT_EQ(event_names().front(), "voice_reference:learning_outcome") << "the move was announced";
  // The command returned the error before reaching its final event.
  for (const std::string& sent : events())
    EXPECT_NE(sent, kUnclaimedInvalidated);
}

} // namespace
} // namespace vorma::app::speaker::commands
