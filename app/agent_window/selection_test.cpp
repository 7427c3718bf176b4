/*
 * Checks which steps a choice triggers, in which order, and what it leaves in the session and the
 * library. RecordedSteps stands in for the program's steps and writes each call down as text,
 * while SelectionTest supplies a real library database, settings with two workspaces and a
 * session. Most tests call the selection functions directly and compare whole step lists. The last
 * one goes through the registered hook and the meeting command instead, and looks at the calls
 * that reach the assistant host.
 */
#include "app/agent_window/selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/agent_window/testing/recording_assistant.h"
#include "app/database/pool.h"
#include "app/database/testing/library_fixture.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::agent_window {
namespace {

using Steps = std::vector<std::string>;
using Choice = std::optional<std::string>;

// Keeps the calls in order and keeps repeats, so a comparison with an expected list also catches a
// step that runs twice or too early.
class RecordedSteps final : public ChoiceSteps {
public:
  void stop_turn(AppHandle&) override { steps.push_back("stop turn"); }
  void stop_latch(AppHandle&) override { steps.push_back("stop latch"); }
  void note_meeting_choice(AppHandle&, std::string_view id, std::uint8_t kind) override {
    // fmt prints the one-byte kind as a number, not as a character, which gives "note m1 2".
    steps.push_back(fmt::format("note {} {}", id, kind));
  }
  void clear_next_steps(AppHandle&, std::string_view id) override {
    steps.push_back(fmt::format("clear {}", id));
  }
  void presence_meeting(AppHandle&) override { steps.push_back("presence"); }
  void warm_current_assistant(AppHandle&) override { steps.push_back("warm"); }
  void wake_host_tick(AppHandle&) override { steps.push_back("tick"); }
  void refresh_ear_look(AppHandle&) override { steps.push_back("look"); }
  void resolve_profile(AppHandle&) override { steps.push_back("profile"); }
  Steps steps;
};

// An assistant with the workspaces "ws-1" (active) and "ws-2", a library
// with the meetings "m1" and "m2", and a session that may hold one of them.
class SelectionTest : public testing::AssistantCommandTest {
protected:
  // Both meetings are stored as ended, so whether one counts as live depends only on what hold()
  // puts into the session. The checks here are EXPECT, because the ASSERT macros return and cannot
  // be used in a constructor.
  SelectionTest() {
    auto opened = database::open_library_database(library_dir.path());
    EXPECT_TRUE(opened) << opened.error().message;
    if (opened) state->db = *opened;
    exec("INSERT INTO meeting (id, startedAt, state) VALUES ('m1', 1, 'ended'), "
         "('m2', 2, 'ended')");
    settings::AgentSettings agents;
    agents.identity = settings::AgentIdentity{};
    agents.identity->name = "Ada";
    agents.workspaces = {settings::testing::workspace("ws-1", "/tmp/one"),
                         settings::testing::workspace("ws-2", "/tmp/two")};
    agents.active_id = "ws-1";
    use_settings(with_agents(std::move(agents)));
  }

  // try_exec answers with the error text, empty on success. The writer is held only until this
  // helper returns, so the code under test can take it afterwards. A failed ASSERT leaves only the
  // helper, not the calling test.
  void exec(std::string_view sql) {
    auto writer = state->db->lock_writer();
    ASSERT_TRUE(writer) << writer.error().message;
    EXPECT_EQ(database::testing::try_exec(writer->connection(), sql), "") << sql;
  }
  std::string rows(std::string_view sql) {
    auto writer = state->db->lock_writer();
    return writer ? database::testing::rows_text(writer->connection(), sql) : "no writer";
  }
  // The session holds `meeting` with that choice, or nothing.
  void hold(Choice meeting, Choice choice = std::nullopt) {
    // Sets last_meeting_id as well, the field that apply_agent_choice compares. The lock ends with
    // the helper, before assistant_for_meeting takes it again.
    auto session = state->session->lock_session();
    session->meeting_id = meeting;
    session->last_meeting_id = meeting;
    session->agent_workspace_choice = std::move(choice);
  }
  Choice session_choice() {
    auto session = state->session->lock_session();
    return session->agent_workspace_choice;
  }
  std::vector<std::string> invalidations() const {
    std::vector<std::string> out;
    for (const auto& e : shell.emitted())
      if (e.event == "db:invalidated") out.push_back(e.payload.dump());
    return out;
  }

  ::vorma::testing::TempFolder library_dir{"vorma-selection-library"};
  RecordedSteps recorded;
};

TEST_F(SelectionTest, AChoiceReachesTheLiveAssistantAsFarAsItChangesIt) {
  // The full list for a changed effective assistant, shared by the cases that differ only in what
  // comes before it.
  const Steps changed = {"stop turn", "presence", "warm", "tick", "look", "profile"};
  // Takes the first list by value and appends to that copy, so `changed` stays intact for the next
  // case.
  const auto then = [](Steps first, const Steps& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
  };
  struct Case {
    const char* name;
    Choice live;     // the meeting the session holds
    Choice previous; // its choice before
    Choice choice;   // the new choice of "m1"
    Steps steps;
  };
  // "ws-1" is active throughout, so an absent choice and "ws-1" resolve alike and only the profile
  // is sent again. Switching the live meeting off lists "stop turn" twice: once for being off and
  // once at the head of `changed`. The last two cases fix that only the exact letters "none" mean
  // off.
  const Case cases[] = {
      {"a meeting not live switched off",
       "m2",
       std::nullopt,
       "none",
       {"note m1 0", "clear m1", "tick", "look"}},
      {"nothing live, switched off",
       std::nullopt,
       std::nullopt,
       "none",
       {"note m1 0", "clear m1", "tick", "look"}},
      {"a meeting not live given a workspace", "m2", std::nullopt, "ws-2", {"note m1 2"}},
      {"the live meeting switched off", "m1", std::nullopt, "none",
       then({"stop turn", "stop latch", "note m1 1", "clear m1"}, changed)},
      {"the live meeting pinned to the active workspace",
       "m1",
       std::nullopt,
       "ws-1",
       {"note m1 2", "profile"}},
      {"the live meeting moved to another workspace", "m1", std::nullopt, "ws-2",
       then({"note m1 2"}, changed)},
      {"the live meeting back to the active workspace", "m1", "ws-2", std::nullopt,
       then({"note m1 2"}, changed)},
      {"the live meeting off and off again",
       "m1",
       "none",
       "none",
       {"stop turn", "stop latch", "note m1 1", "clear m1", "profile"}},
      {"None is a workspace id", "m1", std::nullopt, "None", then({"note m1 2"}, changed)},
      {"so is a padded none", "m1", std::nullopt, " none", then({"note m1 2"}, changed)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the session afresh, since the case before may have left its own choice there.
    hold(c.live, c.previous);
    recorded.steps.clear();
    assistant_for_meeting(app, state, "m1", c.choice, recorded);
    EXPECT_EQ(recorded.steps, c.steps);
    // The session's copy takes the new choice only when it holds "m1"; otherwise the earlier value
    // must survive.
    EXPECT_EQ(session_choice(), c.live == "m1" ? c.choice : c.previous);
  }
}

TEST_F(SelectionTest, ReselectingStoresTheRowThenAppliesAndAnnouncesIt) {
  hold("m1");
  ASSERT_TRUE(reselect_assistant(app, state, "m1", "ws-2", recorded));
  EXPECT_EQ(rows("SELECT agentWorkspaceId FROM meeting WHERE id = 'm1'"), "ws-2");
  EXPECT_EQ(session_choice(), "ws-2");
  // Only the first step matters here; the full order is covered by the table of choices above.
  EXPECT_EQ(recorded.steps.front(), "note m1 2");
  EXPECT_EQ(invalidations(),
            std::vector<std::string>{R"({"domains":["meetings","meetingChrome","upcoming"]})"});

  // A row that cannot be written changes nothing else.
  recorded.steps.clear();
  // The trigger aborts every update of a meeting with the text "locked", which must come back at
  // the end of the error message.
  exec("CREATE TRIGGER refuse BEFORE UPDATE ON meeting BEGIN SELECT RAISE(ABORT, 'locked'); END");
  const Status refused = reselect_assistant(app, state, "m1", "none", recorded);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Failed to set the workspace for m1: locked");
  EXPECT_TRUE(recorded.steps.empty());
  // Still the choice from the first, successful call.
  EXPECT_EQ(session_choice(), "ws-2");
  // The one event is from the successful call; the refused one must announce nothing.
  EXPECT_EQ(invalidations().size(), 1u);
}

TEST_F(SelectionTest, AMergeKeepsTheAssistantOffOnlyWhenTheKeptMeetingIsOff) {
  // No meeting is held by the session in this test, so both notes carry kind 0 and the steps for a
  // changed live assistant do not appear.
  const Steps both_off = {"note m1 0", "clear m1", "tick", "look",
                          "note m2 0", "clear m2", "tick", "look"};
  struct Case {
    const char* name;
    const char* first;  // the kept meeting's choice (SQL)
    const char* second; // the merged one's
    Steps steps;
  };
  // The choices are pasted into the SQL as they stand, so the strings bring their own quotes and
  // NULL is bare.
  const Case cases[] = {
      {"the kept meeting off", "'none'", "NULL", both_off},
      {"the kept meeting on, the other off", "'ws-1'", "'none'", {}},
      {"the kept meeting on the active workspace", "NULL", "'none'", {}},
      {"the kept meeting pinned to None", "'None'", "'none'", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec(fmt::format("UPDATE meeting SET agentWorkspaceId = {} WHERE id = 'm1'; "
                     "UPDATE meeting SET agentWorkspaceId = {} WHERE id = 'm2'",
                     c.first, c.second));
    recorded.steps.clear();
    merge_keeps_assistant_off(app, state, "m1", "m2", recorded);
    EXPECT_EQ(recorded.steps, c.steps);
  }
  recorded.steps.clear();
  // A missing row is a successful read with an empty result, so unlike a failed read it applies
  // nothing.
  merge_keeps_assistant_off(app, state, "gone", "m2", recorded);
  EXPECT_TRUE(recorded.steps.empty()) << "no row: nothing to keep off";

  // The rows stay as they are.
  EXPECT_EQ(rows("SELECT agentWorkspaceId FROM meeting ORDER BY id"), "None;none");
}

TEST_F(SelectionTest, AKeptMeetingThatCannotBeReadIsTakenAsOff) {
  ::vorma::testing::LogCapture logs;
  // Without its table the read fails with an error instead of finding no row, which is the case
  // taken as off.
  exec("ALTER TABLE meeting RENAME TO meeting_elsewhere");
  merge_keeps_assistant_off(app, state, "m1", "m2", recorded);
  EXPECT_EQ(recorded.steps, (Steps{"note m1 0", "clear m1", "tick", "look", "note m2 0", "clear m2",
                                   "tick", "look"}));
  // Only the start of the message is compared, since the database's own error text follows it.
  EXPECT_TRUE(std::ranges::any_of(logs.lines(), [](const auto& line) {
    return line.level == log::Level::Warn && line.target == "agent_window::selection" &&
           line.message.starts_with("agent: merged meeting m1 unread, taken as off: ");
  }));
}

TEST_F(SelectionTest, TheMeetingCommandReachesTheLiveAssistantThroughTheHook) {
  // Registers the hook through which the command reaches the selection; the program's real steps
  // run here, not the recorded ones.
  start_selection(app);
  hold("m1");
  const auto answer = dispatch("db_set_meeting_agent_workspace",
                               {{"meetingId", "m1"}, {"agentWorkspaceId", "none"}}, "main");
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_TRUE(answer.value.is_null());
  EXPECT_EQ(rows("SELECT agentWorkspaceId FROM meeting WHERE id = 'm1'"), "none");
  EXPECT_EQ(session_choice(), "none");
  // Off for the live meeting: its turn and latch stop; the change stops the turn again.
  EXPECT_EQ(assistant->calls(), (std::vector<std::string>{"stop_current_turn", "latch_stop",
                                                          "stop_current_turn", "prepare_press"}));
}

} // namespace
} // namespace vorma::app::agent_window
