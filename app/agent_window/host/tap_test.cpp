/*
 * Drives a tap by hand, without a real run, and checks the record, the number of publications and
 * the look refreshes after each report. Time comes from a clock that moves only when a test
 * advances it, so limits and durations are checked to the millisecond. A recording publisher keeps
 * a copy of every published record. The timing log is written by the destructor, so the tests for
 * it drop the tap first and read the captured lines afterwards.
 */
#include "app/agent_window/host/tap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorma-core/testing/log_capture.h"

namespace vorma::app::agent_window {
namespace {

namespace cli = llm::cli_agent;
using std::chrono::milliseconds;
using Instant = std::chrono::steady_clock::time_point;

// Copies each record as it is published, because the tap goes on changing its own. There is no
// lock: these tests call the tap from one thread.
class RecordingPublisher final : public TapPublisher {
public:
  void turn_changed(const AgentTurn& turn) override { turns.push_back(turn); }
  void refresh() override { ++refreshes; }
  std::vector<AgentTurn> turns;
  int refreshes = 0;
};

// A test that needs another starting record replaces `tap`. The publisher is shared by all the
// taps of one test, so its counts run on from one tap to the next.
class TapTest : public ::testing::Test {
protected:
  // The members below have their initial values before this body runs, so the tap can read the
  // clock and take the publisher here.
  TapTest() { tap = make_tap(fresh()); }

  static AgentTurn fresh() {
    return new_turn({.id = "turn-1", .question = "q", .kind = TurnKind::Asked}, TurnStatus::Working,
                    "", "claudeCode");
  }
  std::unique_ptr<TurnTap> make_tap(AgentTurn record) {
    // The clock reads `now` through the fixture each time, so `advance` also affects taps that
    // exist already.
    return std::make_unique<TurnTap>(std::move(record), publisher, [this] { return now; });
  }
  void advance(milliseconds by) { now += by; }
  // Needs at least one publication, since `back` on an empty vector is undefined.
  const AgentTurn& last() const { return publisher->turns.back(); }
  std::size_t published() const { return publisher->turns.size(); }

  Instant now = Instant{} + std::chrono::hours(1);
  std::shared_ptr<RecordingPublisher> publisher = std::make_shared<RecordingPublisher>();
  std::unique_ptr<TurnTap> tap;
};

TEST_F(TapTest, MarksMoveThePhaseAndPublishOnlyWhatChanged) {
  AgentTurn quiet = fresh();
  quiet.quiet = true;
  tap = make_tap(quiet);
  struct Step {
    TimingMark mark;
    std::optional<TurnPhase> phase;
    std::optional<TurnDoing> doing;
    std::size_t published;
    int refreshes;
  };
  // The steps build on each other, and the two counts are totals so far. KeyDown starts no phase
  // and publishes nothing; Admitted publishes once, and Resolved and Spawning stay in the same
  // phase and add nothing. FirstTool raises the total from 3 to 4 although it changes both the
  // phase and `quiet`. The last FirstText repeats an earlier mark and is ignored.
  const std::vector<Step> steps = {
      {TimingMark::KeyDown, std::nullopt, std::nullopt, 0, 0},
      {TimingMark::Admitted, TurnPhase::Starting, TurnDoing::StartingUp, 1, 1},
      {TimingMark::Resolved, TurnPhase::Starting, TurnDoing::StartingUp, 1, 1},
      {TimingMark::Spawning, TurnPhase::Starting, TurnDoing::StartingUp, 1, 1},
      {TimingMark::Init, TurnPhase::Waiting, TurnDoing::WaitingForModel, 2, 2},
      {TimingMark::FirstMessage, TurnPhase::Waiting, TurnDoing::WaitingForModel, 2, 2},
      {TimingMark::FirstThinking, TurnPhase::Thinking, TurnDoing::Thinking, 3, 3},
      {TimingMark::FirstTool, TurnPhase::UsingTool, TurnDoing::UsingTool, 4, 4},
      {TimingMark::FirstText, TurnPhase::Writing, TurnDoing::WritingAnswer, 5, 5},
      {TimingMark::SpokenOpened, TurnPhase::Writing, TurnDoing::WritingAnswer, 5, 5},
      {TimingMark::FirstText, TurnPhase::Writing, TurnDoing::WritingAnswer, 5, 5},
  };
  for (const Step& step : steps) {
    tap->turn_mark(step.mark);
    const AgentTurn record = tap->snapshot();
    EXPECT_EQ(record.phase, step.phase) << mark_name(step.mark);
    EXPECT_EQ(record.doing, step.doing) << mark_name(step.mark);
    EXPECT_EQ(published(), step.published) << mark_name(step.mark);
    EXPECT_EQ(publisher->refreshes, step.refreshes) << mark_name(step.mark);
    // The quiet turn shows from the first tool on.
    EXPECT_EQ(record.quiet, published() < 4) << mark_name(step.mark);
  }
}

TEST_F(TapTest, RevealShowsAQuietTurnOnce) {
  AgentTurn quiet = fresh();
  quiet.quiet = true;
  tap = make_tap(quiet);
  tap->reveal();
  ASSERT_EQ(published(), 1u);
  EXPECT_FALSE(last().quiet);
  EXPECT_EQ(publisher->refreshes, 1);
  // The turn is shown already, so the second call neither publishes nor refreshes.
  tap->reveal();
  EXPECT_EQ(published(), 1u);
  EXPECT_EQ(publisher->refreshes, 1);
}

TEST_F(TapTest, ToolEventsCountTheirStepAndShowTheToolInUse) {
  struct Case {
    cli::ToolEvent event;
    bool library;
    // A pointer to the member lets each row name the one counter that has to move.
    std::uint64_t TurnWork::*counter;
    std::optional<ToolCategory> tool;
    TurnDoing doing;
  };
  // Rows "e" and "f" report the same lookup and differ only in the library flag, which decides
  // between Library and Other. The last row has no started call before it: a call reported only
  // once done is counted as well.
  const std::vector<Case> cases = {
      {cli::ToolUse{"a", cli::ToolCategory::Read, {}}, true, &TurnWork::read, ToolCategory::Read,
       TurnDoing::ReadingFiles},
      {cli::ToolUse{"b", cli::ToolCategory::Search, {}}, true, &TurnWork::searched,
       ToolCategory::Search, TurnDoing::ReadingFiles},
      {cli::ToolUse{"c", cli::ToolCategory::Edit, {}}, true, &TurnWork::changed,
       ToolCategory::Change, TurnDoing::ChangingFiles},
      {cli::ToolUse{"d", cli::ToolCategory::Shell, "ls"}, true, &TurnWork::ran,
       ToolCategory::Command, TurnDoing::RunningCommand},
      {cli::ToolUse{"e", cli::ToolCategory::LibraryLookup, {}}, true, &TurnWork::library,
       ToolCategory::Library, TurnDoing::SearchingMeetings},
      {cli::ToolUse{"f", cli::ToolCategory::LibraryLookup, {}}, false, &TurnWork::other,
       ToolCategory::Other, TurnDoing::UsingTool},
      {cli::ToolUse{"g", cli::ToolCategory::Other, {}}, true, &TurnWork::other, ToolCategory::Other,
       TurnDoing::UsingTool},
      {cli::ToolDone{cli::ToolCategory::Edit}, true, &TurnWork::changed, ToolCategory::Change,
       TurnDoing::ChangingFiles},
  };
  for (const Case& c : cases) {
    tap = make_tap(fresh());
    // Puts the turn in the tool phase first, since `doing` depends on the phase and the tool
    // together. The mark publishes too, so `before` is read after it.
    tap->turn_mark(TimingMark::FirstTool);
    const std::size_t before = published();
    tap->tool_event(c.event, c.library);
    const AgentTurn record = tap->snapshot();
    EXPECT_EQ(record.work.*c.counter, 1u);
    // The expected counter is known to be 1, so a sum of 1 shows that none of the others moved.
    const std::uint64_t total = record.work.read + record.work.searched + record.work.changed +
                                record.work.ran + record.work.library + record.work.other;
    EXPECT_EQ(total, 1u);
    EXPECT_EQ(record.tool, c.tool);
    EXPECT_EQ(record.doing, c.doing);
    // The counter, the tool and `doing` change in one publication, not in three.
    EXPECT_EQ(published(), before + 1);
  }
}

TEST_F(TapTest, AToolResultCountsNothingAndAFinishedShellCallIsACommand) {
  const cli::ToolUse shell{"t1", cli::ToolCategory::Shell, "git status"};
  tap->tool_event(shell, true);
  // The result belongs to the call counted just above, so `ran` has to stay at 1.
  tap->tool_event(cli::ToolResult{"t1", false}, true);
  EXPECT_EQ(tap->snapshot().work.ran, 1u);
  tap->tool_finished(shell, cli::ToolResult{"t1", false});
  tap->tool_finished(cli::ToolUse{"t2", cli::ToolCategory::Shell, "make"}, {"t2", true});
  // Neither of the last two calls leaves a command: one is not a shell call, the other has no
  // command text.
  tap->tool_finished(cli::ToolUse{"t3", cli::ToolCategory::Read, {}}, {"t3", true});
  tap->tool_finished(cli::ToolUse{"t4", cli::ToolCategory::Shell, {}}, {"t4", true});
  // The flag means failed: "git status" ended with `ok` false and so is stored as true.
  const std::vector<TurnCommand> expected = {{"git status", true}, {"make", false}};
  EXPECT_EQ(tap->snapshot().commands, expected);
  EXPECT_EQ(last().commands, expected);
}

TEST_F(TapTest, InTheWritingPhaseAToolShowsForTwoSecondsUnlessReportedDuringTheWriting) {
  // The tool is reported before the writing begins, so the writing mark that follows sets the
  // start from which its two seconds are counted.
  tap->tool_event(cli::ToolUse{"r", cli::ToolCategory::Read, {}}, true);
  tap->turn_mark(TimingMark::FirstText);
  EXPECT_EQ(tap->snapshot().doing, TurnDoing::ReadingFiles);
  // 1999 ms count as 1 whole second, which is too short; one more millisecond makes it 2, and the
  // tool gives way to the writing.
  advance(milliseconds(1999));
  EXPECT_FALSE(tap->rederive_doing());
  advance(milliseconds(1));
  EXPECT_TRUE(tap->rederive_doing());
  EXPECT_EQ(last().doing, TurnDoing::WritingAnswer);

  // A tool reported after the writing began forgets when it began.
  tap->tool_event(cli::ToolUse{"s", cli::ToolCategory::Shell, "ls"}, true);
  EXPECT_EQ(tap->snapshot().doing, TurnDoing::RunningCommand);
  // Far beyond two seconds, yet the command stays shown: its report dropped the start time, so the
  // phase keeps counting as 0 seconds old.
  advance(std::chrono::seconds(30));
  EXPECT_FALSE(tap->rederive_doing());
  EXPECT_EQ(tap->snapshot().doing, TurnDoing::RunningCommand);
}

TEST_F(TapTest, TheFirstRefusalIsKeptWholeAndLaterOnesOnlyCount) {
  tap->tool_denied({"/etc/passwd", 1, cli::DenialReason::OutsideWorkingDirectories,
                    cli::ToolCategory::Read, "u1"});
  tap->tool_denied(
      {std::nullopt, 1, cli::DenialReason::RequiresApproval, cli::ToolCategory::Shell, "u2"});
  tap->tool_denied({"/srv", 1, cli::DenialReason::Other, cli::ToolCategory::Edit, "u3"});
  // The count is 1 + 1 + 1, while category, reason and path all come from the first denial; the
  // second had no path and must not erase the one kept.
  EXPECT_EQ(tap->snapshot().refusal,
            (TurnRefusal{3, ToolCategory::Read, "outside", "/etc/passwd"}));
  EXPECT_EQ(published(), 3u);

  struct Case {
    cli::DenialReason reason;
    cli::ToolCategory category;
    TurnRefusal refusal;
  };
  // Covers the reasons that the first part cannot show, because only a first refusal stores its
  // reason. A denied lookup is filed under Library, with no flag needed.
  const std::vector<Case> cases = {
      {cli::DenialReason::RequiresApproval,
       cli::ToolCategory::Shell,
       {1, ToolCategory::Command, "unchecked", std::nullopt}},
      {cli::DenialReason::Other,
       cli::ToolCategory::LibraryLookup,
       {1, ToolCategory::Library, "unknown", std::nullopt}},
  };
  for (const Case& c : cases) {
    // A new tap for each row, or the refusal of the first row would be kept.
    tap = make_tap(fresh());
    tap->tool_denied({std::nullopt, 1, c.reason, c.category, std::nullopt});
    EXPECT_EQ(tap->snapshot().refusal, c.refusal);
  }
}

TEST_F(TapTest, HeardMeetingOffAndVoicingArePublished) {
  tap->set_heard(42);
  tap->set_meeting_off();
  tap->voicing_update(TurnVoicing{3, 9}, "It is");
  // One publication for each call. Every record published is complete, so the last one also holds
  // the two earlier changes.
  ASSERT_EQ(published(), 3u);
  EXPECT_EQ(last().work.heard, 42u);
  EXPECT_TRUE(last().work.meeting_off);
  EXPECT_EQ(last().voicing, (TurnVoicing{3, 9}));
  EXPECT_EQ(last().said, "It is");
}

TEST_F(TapTest, TheSpokenTextIsKeptForTheHandOverAndARestartDropsIt) {
  // No voice is attached here, so the text is only gathered and never published. The space at the
  // end of this piece must survive to join it to the next.
  tap->voice_spoken_piece("It is ");
  tap->voice_spoken_piece("three.");
  tap->voice_spoken_closed();
  EXPECT_EQ(tap->spoken_so_far(), "It is three.");
  tap->voice_spoken_restart();
  tap->voice_spoken_piece("Four.");
  // Comes after the new text on purpose: `begin` must not clear what was received.
  tap->begin();
  EXPECT_EQ(tap->spoken_so_far(), "Four.");
  EXPECT_EQ(published(), 0u);
}

TEST_F(TapTest, StampingFinishesTheRecordAndLaterChangesAreDropped) {
  AgentTurn quiet = fresh();
  quiet.quiet = true;
  tap = make_tap(quiet);
  tap->turn_mark(TimingMark::Admitted);
  // Fills in a tool, a phase and a voicing first, so that the checks after the stamp have
  // something to find cleared.
  tap->tool_event(cli::ToolUse{"r", cli::ToolCategory::Read, {}}, true);
  tap->voicing_update(TurnVoicing{1, 2}, std::nullopt);
  advance(milliseconds(1500));

  const AgentTurn stamped = tap->stamp_turn_elapsed();
  EXPECT_TRUE(tap->finished());
  // The clock has moved only once since this tap was made, so the turn lasted exactly the 1500 ms
  // advanced above.
  EXPECT_EQ(stamped.work.millis, 1500u);
  EXPECT_EQ(stamped.phase, std::nullopt);
  EXPECT_EQ(stamped.doing, std::nullopt);
  EXPECT_EQ(stamped.tool, std::nullopt);
  EXPECT_EQ(stamped.voicing, std::nullopt);
  EXPECT_FALSE(stamped.quiet);
  // Stamping clears the progress fields but keeps the counters of the work done.
  EXPECT_EQ(stamped.work.read, 1u);

  // Taken after the stamp, so any publication or refresh from the calls below would show as a
  // difference.
  const std::size_t before = published();
  const int refreshes = publisher->refreshes;
  tap->set_heard(3);
  tap->set_meeting_off();
  tap->tool_event(cli::ToolUse{"s", cli::ToolCategory::Shell, "ls"}, true);
  tap->tool_finished(cli::ToolUse{"s", cli::ToolCategory::Shell, "ls"}, {"s", true});
  tap->tool_denied({});
  tap->voicing_update(TurnVoicing{1, 5}, "x");
  tap->voice_spoken_piece("late");
  tap->turn_mark(TimingMark::FirstText);
  tap->reveal();
  EXPECT_FALSE(tap->rederive_doing());
  EXPECT_EQ(published(), before);
  EXPECT_EQ(publisher->refreshes, refreshes);
  // Compares the whole record, so a late change to any field would be noticed, even one that was
  // not published.
  EXPECT_EQ(tap->snapshot(), stamped);
  EXPECT_EQ(tap->spoken_so_far(), "");
}

TEST_F(TapTest, TheTimingLogListsEachMarkOnceInTimeOrderFromTheEarliest) {
  ::vorma::testing::LogCapture logs;
  AgentTurn addressed = fresh();
  addressed.kind = TurnKind::Addressed;
  // This drops the fixture's first tap while logs are already captured. It has no marks and so
  // writes no line of its own.
  tap = make_tap(addressed);
  const Instant start = now;
  // Recorded before KeyDown although it happened 250 ms later; the log has to put the two in order
  // of time.
  tap->mark_at(TimingMark::Heard, start + milliseconds(250));
  tap->mark_at(TimingMark::KeyDown, start);
  advance(milliseconds(300));
  tap->turn_mark(TimingMark::Admitted);
  // The clock is now at 300 + 900 = 1200 ms from the start. The repeated Admitted falls here but
  // is logged with its first time, 300.
  advance(milliseconds(900));
  tap->turn_mark(TimingMark::Admitted); // a second mark of a kind is ignored
  tap->turn_mark(TimingMark::FirstText);
  tap->stamp_turn_elapsed();
  // Has the same instant as FirstText, 1200 ms, and is listed after it because it was recorded
  // later.
  tap->turn_mark(TimingMark::Released); // recorded after the finish too
  // Destroying the tap is what writes the timing line.
  tap.reset();

  std::vector<std::string> timing;
  for (const auto& line : logs.lines())
    if (line.message.starts_with("agent turn timing")) {
      timing.push_back(line.message);
      EXPECT_EQ(line.level, log::Level::Info);
      EXPECT_EQ(line.target, "vorma_app::agent_window::record");
    }
  // Comparing the whole list also shows that exactly one timing line was written.
  EXPECT_EQ(timing, (std::vector<std::string>{
                        "agent turn timing (Addressed): key_down=0 heard=250 admitted=300 "
                        "first_text=1200 released=1200"}));
}

TEST_F(TapTest, ATurnWithoutMarksLogsNoTiming) {
  ::vorma::testing::LogCapture logs;
  // Changes and publishes the record but is not a mark, so the destructor still has nothing to
  // log.
  tap->set_heard(1);
  tap.reset();
  EXPECT_FALSE(logs.contains("agent turn timing"));
}

} // namespace
} // namespace vorma::app::agent_window
