// The write-up of an ended meeting through the controller, with the stand-in
// agent as `claude` and the meeting's lines held by the host; and the
// finishing of settled write-ups (kept, replaced, pushed out, cleared).
#include "app/agent_window/host/write_up.h"

#include <gtest/gtest.h>

#include "app/agent_window/host/admission.h"
#include "app/agent_window/host/testing/after_meeting_rig.h"
#include "app/agent_window/wrap/reply.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::agent_window {
namespace {

namespace step = testing::step;
using testing::AfterMeetingRig;

// A usable reply: two proposals, each with a title and a detail that names a moment of the
// meeting. The raw strings are joined by the compiler, so the JSON reaches the parser without a
// line break.
constexpr std::string_view kTwoProposals =
    R"({"proposals": [{"title": "Send the notes", "detail": "Mail them to Ana, as agreed at )"
    R"(00:14:03."}, {"title": "Open a ticket for the login bug", "detail": "Ben described it )"
    R"(at 00:20:11."}]})";
// Written out in full here, so a change of wording in the code under test shows up as a failure.
constexpr std::string_view kSuperseded =
    "Another meeting started before this finished, so there is nothing to show.";

// The scenario of a run that completes: a message, the JSON as one piece of text, then the result.
// The stopped write-up below hangs instead of sending the last two.
std::vector<Json> replying(std::string_view json) {
  return {step::message(), step::text(std::string(json)), step::result()};
}

// Builds a well-formed reply of any size, so that a refusal comes from a limit and not from broken
// JSON. The default title of 10 characters is short enough to pass, which leaves the count as the
// thing under test; a length of 81 does the reverse.
std::string proposals_of(std::size_t count, std::size_t title_length = 10) {
  std::string list;
  // The separator goes before each item but the first, so there is no trailing comma and a count
  // of 0 gives an empty list.
  for (std::size_t n = 0; n < count; ++n)
    list += std::string(n ? ", " : "") + R"({"title": ")" + std::string(title_length, 't') +
            R"(", "detail": "At 00:00:01."})";
  return R"({"proposals": [)" + list + "]}";
}

// The scratch folders in the rig's temporary folder (those whose name starts with `prefix`).
std::size_t folders_left(const AfterMeetingRig& rig, std::string_view prefix = "") {
  std::size_t count = 0;
  // An empty prefix matches each name, so the default counts all folders directly inside the
  // temporary folder; plain files are left out.
  for (const auto& entry : std::filesystem::directory_iterator(rig.scratch.path()))
    count += entry.is_directory() && entry.path().filename().string().starts_with(prefix) ? 1 : 0;
  return count;
}

TEST(WriteUp, AnEndedMeetingIsWrittenUpWithoutToolsInAScratchFolderThatIsGoneAfterwards) {
  AfterMeetingRig rig;
  // Matches the generation passed with the meeting below. With a different one the answer would be
  // dropped as superseded, as a later test shows with 4 against 3.
  rig.set_session_generation(3);
  // 150 words are just enough: 149 are refused in the next test. They are held as three lines,
  // which the heard count checks further down.
  rig.hold_words("m-1", 150);
  // Lines of a second meeting, there to prove that they are not counted into the write-up of m-1.
  rig.hold_words("m-2", 40);
  rig.agent.scenario("claude", replying(kTwoProposals));

  ASSERT_TRUE(rig.controller->start_end_of_meeting_turn(rig.app(), rig.profile, {"m-1", 3}));
  ASSERT_TRUE(rig.settles("turn-1"));
  // Waits for the drive to end as well, so the folder and card checks look at what it left behind
  // and do not race with it.
  rig.drives.join();

  const auto run = rig.agent.last_run("claude");
  const std::filesystem::path cwd(run.cwd());
  EXPECT_EQ(cwd.parent_path(), rig.scratch.path());
  EXPECT_TRUE(cwd.filename().string().starts_with(kWrapFolderPrefix));
  // The name is the prefix plus six more characters. The test pins their number and not their
  // value, as they differ from run to run.
  EXPECT_EQ(cwd.filename().string().size(), kWrapFolderPrefix.size() + 6);
  EXPECT_FALSE(std::filesystem::exists(cwd));
  EXPECT_EQ(folders_left(rig), 0u);
  // No tools means both that no configuration was recorded and that the flag for it is absent from
  // the arguments.
  EXPECT_FALSE(run.mcp_config());
  const auto args = run.args();
  EXPECT_EQ(std::ranges::count(args, "--mcp-config"), 0);
  // The meeting's lines travel on standard input; one held line of 50 words must be found there
  // whole.
  EXPECT_NE(run.stdin_text().find(testing::words(50)), std::string::npos);
  EXPECT_EQ(rig.core().held_lines.last_ended_meeting(), "m-1");

  // The turn may be published as answered more than once, so the checks read the last one, which
  // is what the user ends up seeing.
  const auto settled = rig.published("turn-1", TurnStatus::Answered);
  ASSERT_FALSE(settled.empty());
  const AgentTurn& turn = settled.back();
  EXPECT_EQ(turn.kind, TurnKind::Wrap);
  EXPECT_EQ(turn.question, kWriteUpQuestion);
  EXPECT_EQ(turn.body, "Next, I could do two things");
  EXPECT_EQ(turn.work.heard, 3u); // the three lines of m-1
  ASSERT_EQ(turn.next_steps.size(), 2u);
  // Step ids are the turn's id plus a position counted from 1, so they stay distinct between
  // write-ups.
  EXPECT_EQ(turn.next_steps[0].id, "turn-1-step-1");
  EXPECT_EQ(turn.next_steps[0].title, "Send the notes");
  EXPECT_EQ(turn.next_steps[1].id, "turn-1-step-2");
  EXPECT_EQ(turn.next_steps[1].status, NextStepStatus::Open);
  EXPECT_EQ(turn.next_steps[1].commands, NextStepCommands::JustRun);

  // The list has one entry per write-up and not per step: two proposals still give a size of 1,
  // under the turn's id.
  const OrderedJson listed = rig.controller->next_steps();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], "turn-1");
  const auto cards = rig.proposal_cards_shown();
  // Likewise one card stands for the whole write-up and carries the number of its proposals.
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].data.proposed_actions, 2u);
  EXPECT_EQ(cards[0].data.actions,
            (std::vector<notifications::NotificationAction>{{"agent", "Show the assistant"}}));
}

TEST(WriteUp, AMeetingWithTooLittleOfItHeldIsNotWrittenUp) {
  struct Case {
    const char* name;
    std::size_t words_of_m1;
    std::size_t words_of_m2;
    std::string_view text;
  };
  // The first case is one word below the limit. The second holds plenty of words, all of another
  // meeting, so it passes only if words are counted per meeting and the refusal says that nothing
  // was said.
  const std::vector<Case> cases = {
      {"149 words", 149, 0, kTooShort},
      {"only another meeting's lines", 0, 200, kNothingSaidInMeeting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AfterMeetingRig rig;
    rig.hold_words("m-1", c.words_of_m1);
    rig.hold_words("m-2", c.words_of_m2);
    auto ended = rig.controller->start_end_of_meeting_turn(rig.app(), rig.profile, {"m-1", 0});
    // The refusal comes back from the call itself, before a turn number is used or the meeting is
    // noted as ended. The busy refusal further down differs: there both have already happened.
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().message, c.text);
    EXPECT_EQ(rig.core().turns_counted(), 0u);
    EXPECT_EQ(rig.core().held_lines.last_ended_meeting(), std::nullopt);
    EXPECT_TRUE(rig.events->log().turns.empty());
  }
}

// A reply that is not a usable list fails (or is quiet) and keeps nothing.
TEST(WriteUp, TheReplyDecidesHowTheTurnEnds) {
  struct Case {
    const char* name;
    std::string reply;
    TurnStatus status;
    std::string body;
  };
  // The first two cases are one past their limits, 4 proposals against 3 and 81 characters against
  // 80. An empty list is a valid answer, so it ends the turn quietly and not as a failure.
  const std::vector<Case> cases = {
      {"four proposals", proposals_of(4), TurnStatus::Failed,
       "The assistant proposed more than 3 next steps."},
      {"a title of 81 characters", proposals_of(1, 81), TurnStatus::Failed,
       "A next step's title was longer than 80 characters."},
      {"nothing proposed", R"({"proposals": []})", TurnStatus::Silent,
       std::string(kNothingToFollowUp)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AfterMeetingRig rig;
    rig.hold_words("m-1", 150);
    rig.agent.scenario("claude", replying(c.reply));
    ASSERT_TRUE(rig.controller->start_end_of_meeting_turn(rig.app(), rig.profile, {"m-1", 0}));
    ASSERT_TRUE(rig.settles("turn-1"));
    rig.drives.join();
    const auto ended = rig.published("turn-1", c.status);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended.back().body, c.body);
    // A refused list is dropped as a whole: four sound proposals do not leave the first three
    // behind.
    EXPECT_TRUE(ended.back().next_steps.empty());
    EXPECT_TRUE(rig.kept().empty());
    EXPECT_TRUE(rig.proposal_cards_shown().empty());
    EXPECT_EQ(folders_left(rig), 0u);
  }
}

TEST(WriteUp, WithoutAScratchFolderTheTurnFails) {
  AfterMeetingRig rig;
  // A base folder that does not exist makes creating the scratch folder fail.
  rig.temp_base = rig.scratch.path() / "missing";
  rig.hold_words("m-1", 150);
  // The start still succeeds, because the folder is made later, during the turn. The failure
  // therefore shows up as a failed turn and not as an error from this call.
  ASSERT_TRUE(rig.controller->start_end_of_meeting_turn(rig.app(), rig.profile, {"m-1", 0}));
  ASSERT_TRUE(rig.settles("turn-1"));
  rig.drives.join();
  const auto failed = rig.published("turn-1", TurnStatus::Failed);
  ASSERT_EQ(failed.size(), 1u);
  // Just the start of the text is pinned, since the cause after the colon is not this test's
  // concern.
  EXPECT_TRUE(failed.back().body.starts_with("The assistant couldn't start: "))
      << failed.back().body;
  // The agent must not run in some other folder when its own could not be made.
  EXPECT_TRUE(rig.agent.runs("claude").empty());
}

TEST(WriteUp, AWriteUpIsNeverQueuedBehindAnotherTurn) {
  AfterMeetingRig rig;
  testing::FakeRuns& runs = rig.runs();
  // A question that stays running until the test finishes it, so the assistant is busy for as long
  // as needed.
  auto kind = std::make_shared<testing::FakeKind>(rig.app(), rig.events, runs);
  ASSERT_TRUE(admit_question(rig.app(), rig.controller->core(), kind, "Hold on.", {}));
  // Without this wait the write-up could be asked for before the question's run has begun.
  ASSERT_TRUE(runs.wait_started(1));
  rig.hold_words("m-1", 150);

  auto ended = rig.controller->start_end_of_meeting_turn(rig.app(), rig.profile, {"m-1", 0});
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message, kBusy);
  // The meeting was noted and a turn number used, but no turn was made.
  EXPECT_EQ(rig.core().held_lines.last_ended_meeting(), "m-1");
  // One number for the held question and one for the refused write-up, so the next turn would be
  // the third.
  EXPECT_EQ(rig.core().turns_counted(), 2u);
  EXPECT_EQ(rig.events->last_of("turn-2"), std::nullopt);
  // Lets the held question end; until then its drive is still running and the join below would
  // wait for it.
  runs.finish("turn-1", testing::answered("Held."));
  rig.drives.join();
}

TEST(WriteUp, AStoppedWriteUpLeavesNoScratchFolder) {
  AfterMeetingRig rig;
  rig.hold_words("m-1", 150);
  // The agent starts to answer and then hangs, so the turn can end through the stop alone.
  rig.agent.scenario("claude", {step::message(), step::hang()});
  ASSERT_TRUE(rig.controller->start_end_of_meeting_turn(rig.app(), rig.profile, {"m-1", 0}));
  // The child has started once it recorded its process id (polled, not timed).
  const auto started_at = std::chrono::steady_clock::now();
  while (!std::filesystem::exists(rig.agent.last_run("claude").folder() / "pid.txt") &&
         std::chrono::steady_clock::now() - started_at < testing::kPatience)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Tells a child that started from a wait that ran out of patience, as the loop above ends in
  // both cases.
  ASSERT_TRUE(std::filesystem::exists(rig.agent.last_run("claude").folder() / "pid.txt"));
  // Proves that the folder existed while the child ran; otherwise finding none after the stop
  // would show nothing.
  EXPECT_EQ(folders_left(rig, kWrapFolderPrefix), 1u);

  rig.controller->stop_current_turn(rig.app());
  rig.drives.join();
  EXPECT_EQ(folders_left(rig), 0u);
  EXPECT_TRUE(rig.kept().empty());
  EXPECT_EQ(rig.controller->turn_state(), TurnState::stopped());
}

TEST(WriteUp, AnAnswerAfterANewRecordingStartedIsNotRead) {
  AfterMeetingRig rig;
  rig.set_session_generation(4); // the meeting ended at 3; another went live since
  rig.hold_words("m-1", 150);
  rig.agent.scenario("claude", replying(kTwoProposals));
  // The reply is a good one, so the generation, 3 against the session's 4, is the sole reason for
  // the silent end.
  ASSERT_TRUE(rig.controller->start_end_of_meeting_turn(rig.app(), rig.profile, {"m-1", 3}));
  ASSERT_TRUE(rig.settles("turn-1"));
  rig.drives.join();
  const auto silent = rig.published("turn-1", TurnStatus::Silent);
  ASSERT_EQ(silent.size(), 1u);
  EXPECT_EQ(silent.back().body, kSuperseded);
  EXPECT_TRUE(silent.back().next_steps.empty());
  EXPECT_TRUE(rig.kept().empty());
  EXPECT_TRUE(rig.proposal_cards_shown().empty());
  EXPECT_EQ(folders_left(rig), 0u);
}

TEST(WriteUp, WhileAMeetingIsRecordedTheStepsAreKeptWithoutACard) {
  AfterMeetingRig rig;
  // Marks a meeting as running. The lock is a temporary that is released at the end of this
  // statement, before the write-up starts.
  rig.state->session->lock_session()->busy = 1;
  rig.hold_words("m-1", 150);
  rig.agent.scenario("claude", replying(kTwoProposals));
  // Has to exist before the turn starts, or the line about the withheld card could be missed.
  vorma::testing::LogCapture logs;
  ASSERT_TRUE(rig.controller->start_end_of_meeting_turn(rig.app(), rig.profile, {"m-1", 0}));
  ASSERT_TRUE(rig.settles("turn-1"));
  rig.drives.join();
  // The steps are not lost with the card: they are kept as usual and just not announced.
  ASSERT_EQ(rig.kept().size(), 1u);
  EXPECT_TRUE(rig.proposal_cards_shown().empty());
  EXPECT_TRUE(logs.contains("agent: no card for the finished Wrap turn (meeting running: true)"));
}

// ---- finishing settled write-ups --------------------------------------------

void finish(AfterMeetingRig& rig, const KeptWriteUp& write_up) {
  // Settles a ready-made turn straight on a runner, without an agent process. The order of the
  // calls is thus the order of finishing, which these tests depend on.
  auto runner = make_write_up_runner(
      rig.app(), rig.controller->core(),
      {.profile = write_up.profile, .meeting = {write_up.meeting_id, write_up.generation}});
  runner->turn_settled(write_up.turn);
}

// Ids in the order the write-ups are kept, the most recently finished last.
std::vector<std::string> kept_ids(AfterMeetingRig& rig) {
  std::vector<std::string> ids;
  for (const KeptWriteUp& kept : rig.kept())
    ids.push_back(kept.turn.id);
  return ids;
}

TEST(WriteUpFinish, AnOlderWriteUpFinishingAfterANewerOneWasKeptIsCleared) {
  AfterMeetingRig rig;
  // The newer meeting's write-up finishes first, so turn 7 arrives when a later one is already
  // kept.
  finish(rig, rig.write_up(8, "m-2", 2));
  finish(rig, rig.write_up(7, "m-1", 1));
  EXPECT_EQ(kept_ids(rig), std::vector<std::string>{"turn-8"});
  // The late turn is published again as silent and without steps, so proposals already on show for
  // it go away.
  const auto cleared = rig.published("turn-7", TurnStatus::Silent);
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_EQ(cleared.back().body, kStartedAnotherMeeting);
  EXPECT_TRUE(cleared.back().next_steps.empty());
  EXPECT_EQ(rig.proposal_cards_shown().size(), 1u); // the newer one's only
}

TEST(WriteUpFinish, AFifthWriteUpPushesOutTheOldest) {
  AfterMeetingRig rig;
  for (int n = 1; n <= 5; ++n)
    finish(rig, rig.write_up(n, "m-" + std::to_string(n), 1));
  // Four are kept at most: with the fifth, turn 1 leaves and the order of the others does not
  // change.
  EXPECT_EQ(kept_ids(rig), (std::vector<std::string>{"turn-2", "turn-3", "turn-4", "turn-5"}));
}

TEST(WriteUpFinish, FinishingTheSameTurnAgainReplacesItsEntry) {
  AfterMeetingRig rig;
  KeptWriteUp write_up = rig.write_up(7, "m-1", 1);
  finish(rig, write_up);
  finish(rig, rig.write_up(8, "m-2", 1));
  // Changes the test's own copy; the kept entry follows when the turn is finished again.
  write_up.turn.next_steps[0].status = NextStepStatus::Skipped;
  finish(rig, write_up);

  // The repeated turn is not listed twice. Its old entry goes and the new one joins at the end, so
  // turn 7 now comes after turn 8.
  EXPECT_EQ(kept_ids(rig), (std::vector<std::string>{"turn-8", "turn-7"}));
  EXPECT_EQ(rig.kept().back().turn.next_steps[0].status, NextStepStatus::Skipped);
  // Shown without its skipped step.
  const auto shown = rig.published("turn-7", TurnStatus::Answered);
  // One for each time it was finished. The kept entry still holds the skipped step, while the turn
  // sent out leaves it away.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown.back().next_steps.size(), 1u);
}

} // namespace
} // namespace vorma::app::agent_window
