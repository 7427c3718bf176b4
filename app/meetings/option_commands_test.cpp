/*
 * Drives the four meeting option commands through a database fixture and a fake shell, checking
 * the answer, the stored row and the events sent to the windows. Each test hands JSON arguments to
 * `call`, which builds a command context and picks the command by name. The shell keeps its events
 * for a whole test, so the loops note the count before a call and compare only what came later.
 * One test registers the recording assistant; in the others the workspace command writes the row
 * itself.
 */
#include "app/meetings/option_commands.h"

#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/text/limits.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::meetings {
namespace {

using shell::testing::FakeShell;

// Records each choice handed to the assistant, answering as a test sets it.
class Assistant final : public MeetingAssistantHook {
public:
  void assistant_for_meeting(AppHandle&, std::shared_ptr<AppState>, std::string id,
                             std::optional<std::string> workspace) override {
    calls.push_back(fmt::format("apply {} {}", id, workspace.value_or("(none)")));
  }
  Status reselect_assistant(AppHandle&, std::shared_ptr<AppState> state, std::string id,
                            std::optional<std::string> workspace) override {
    // The suffix appears only when a null state is passed, so the plain texts expected below also
    // prove that the command handed the state over.
    calls.push_back(fmt::format("reselect {} {}{}", id, workspace.value_or("(none)"),
                                state ? "" : " without state"));
    // Success unless a test assigns a failure to `answer` first.
    return answer;
  }
  void merge_keeps_assistant_off(AppHandle&, std::shared_ptr<AppState>, std::string first,
                                 std::string second) override {
    calls.push_back(fmt::format("merge {} {}", first, second));
  }
  Status answer{};
  std::vector<std::string> calls;
};

class OptionCommands : public database::testing::LibraryTest {
protected:
  OptionCommands() : runtime_(1, 1), app_(shell_, runtime_) {}

  // The inherited set-up runs before `pool_` is read, and the state gets its pool before it is
  // registered with the handle.
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    state_->db = pool_;
    app_.register_state(state_);
    // One meeting for each state the commands may treat differently. Only 'ended' starts with
    // notes, and the distinct startedAt values give later queries a fixed row order. The flags are
    // left to the column defaults.
    exec("INSERT INTO meeting (id, startedAt, state, humanNotes) VALUES "
         "('ended', 1, 'ended', 'old'), ('recording', 2, 'recording', NULL), "
         "('scheduled', 3, 'scheduled', NULL)");
  }

  // A name that matches none of the three comparisons runs the workspace command, so a further
  // command needs its own line here.
  CommandResult call(const std::string& name, Json args) {
    CommandContext context(name, std::move(args), "main", app_);
    if (name == "db_update_meeting_notes") return db_update_meeting_notes_command(context);
    if (name == "db_set_meeting_keep_audio") return db_set_meeting_keep_audio_command(context);
    if (name == "db_set_meeting_skip_auto_record")
      return db_set_meeting_skip_auto_record_command(context);
    return db_set_meeting_agent_workspace_command(context);
  }

  std::vector<std::string> events() const { return shell_.emitted_text(); }

  // `app_` is built from the shell and the runtime, so both must stay declared above it. Members
  // are destroyed in reverse order, which also ends the handle before the two it uses.
  FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  // Made for every test but unknown to the application until a test passes it to `manage`.
  std::shared_ptr<Assistant> assistant_ = std::make_shared<Assistant>();
};

using Events = std::vector<std::string>;
// Events are compared as whole text, so the order of the domains counts as well as their names.
const std::string kKeepAudioEvent =
    R"(db:invalidated {"domains":["meetings","imports","meetingChrome"]})";
const std::string kSkipEvent = R"(db:invalidated {"domains":["upcoming","meetingChrome"]})";
const std::string kWorkspaceEvent =
    R"(db:invalidated {"domains":["meetings","meetingChrome","upcoming"]})";

TEST_F(OptionCommands, NotesAreStoredExactlyAndSendNoEvent) {
  for (const char* notes : {"  two\nlines ", ""}) {
    auto answer = call("db_update_meeting_notes", Json{{"id", "ended"}, {"notes", notes}});
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_TRUE(answer->is_null());
    // The first column tells an empty text from NULL: for "" the row must read "0|", while a NULL
    // would start with 1.
    EXPECT_EQ(rows("SELECT humanNotes IS NULL, humanNotes FROM meeting WHERE id = 'ended'"),
              std::string("0|") + notes);
  }
  EXPECT_TRUE(events().empty());
}

TEST_F(OptionCommands, KeepAudioInvalidatesOnlyWhenTheFlagChanges) {
  // The cases run on one row and build on each other: 0 to 0 is silent, 0 to 1 announces, 1 to 1
  // is silent and 1 to 0 announces. Reordering them changes the expected events.
  struct Case {
    bool keep;
    bool changes;
  };
  // The meeting starts with keepAudio 0.
  for (const auto& c :
       {Case{false, false}, Case{true, true}, Case{true, false}, Case{false, true}}) {
    const auto before = shell_.emitted().size();
    auto answer = call("db_set_meeting_keep_audio", Json{{"id", "ended"}, {"keep", c.keep}});
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(rows("SELECT keepAudio FROM meeting WHERE id = 'ended'"), c.keep ? "1" : "0");
    const auto all = events();
    // Takes only the events of this round; without the offset, the event from the second case
    // would show up again in the third.
    EXPECT_EQ(Events(all.begin() + before, all.end()),
              c.changes ? Events{kKeepAudioEvent} : Events{})
        << "keep " << c.keep;
  }
}

TEST_F(OptionCommands, SkipAutoRecordChangesOnlyScheduledMeetings) {
  struct Case {
    const char* id;
    bool skip;
    const char* stored;
    bool changes;
  };
  // The recording and ended meetings keep 0 and still answer null, so a refused state is no error.
  // The three scheduled cases depend on their order: 0 to 1, 1 again without an event, then back
  // to 0.
  for (const auto& c : {Case{"recording", true, "0", false}, Case{"ended", true, "0", false},
                        Case{"scheduled", true, "1", true}, Case{"scheduled", true, "1", false},
                        Case{"scheduled", false, "0", true}}) {
    const auto before = shell_.emitted().size();
    auto answer = call("db_set_meeting_skip_auto_record", Json{{"id", c.id}, {"skip", c.skip}});
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(rows(fmt::format("SELECT skipAutoRecord FROM meeting WHERE id = '{}'", c.id)),
              c.stored);
    const auto all = events();
    EXPECT_EQ(Events(all.begin() + before, all.end()), c.changes ? Events{kSkipEvent} : Events{})
        << c.id << " skip " << c.skip;
  }
}

TEST_F(OptionCommands, WithoutAnAssistantTheWorkspaceIsStoredAsSentThenInvalidated) {
  // An id that no settings entry backs is stored unchanged, as is the text "none". Null comes
  // last, so it has to clear a value that is really there.
  for (const Json& value : {Json("ws-unknown"), Json("none"), Json(nullptr)}) {
    const auto before = shell_.emitted().size();
    auto answer = call("db_set_meeting_agent_workspace",
                       Json{{"meetingId", "ended"}, {"agentWorkspaceId", value}});
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(rows("SELECT agentWorkspaceId FROM meeting WHERE id = 'ended'"),
              value.is_null() ? "NULL" : value.get<std::string>());
    const auto all = events();
    EXPECT_EQ(Events(all.begin() + before, all.end()), Events{kWorkspaceEvent});
  }
  // An absent key clears the choice too.
  exec("UPDATE meeting SET agentWorkspaceId = 'ws' WHERE id = 'ended'");
  // The loop left the column NULL, so it was filled again first; otherwise this call could do
  // nothing and the check would still pass.
  ASSERT_TRUE(call("db_set_meeting_agent_workspace", Json{{"meetingId", "ended"}}));
  EXPECT_EQ(rows("SELECT agentWorkspaceId FROM meeting WHERE id = 'ended'"), "NULL");
}

TEST_F(OptionCommands, TheAssistantStoresAndAppliesTheChoiceAndItsErrorIsTheAnswer) {
  // Registered under the interface type rather than `Assistant`, as the command knows only the
  // hook.
  app_.manage<MeetingAssistantHook>(assistant_);
  auto answer = call("db_set_meeting_agent_workspace",
                     Json{{"meetingId", "ended"}, {"agentWorkspaceId", "ws-1"}});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->is_null());
  ASSERT_TRUE(call("db_set_meeting_agent_workspace", Json{{"meetingId", "ended"}}));
  // Set only after the two successful calls, so the third call alone fails.
  assistant_->answer = fail("Failed to set the workspace for ended: locked");
  answer = call("db_set_meeting_agent_workspace",
                Json{{"meetingId", "ended"}, {"agentWorkspaceId", "none"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Failed to set the workspace for ended: locked");
  // A missing key reaches the hook as no value, logged "(none)", while the text "none" arrives as
  // that text. The failed call is recorded too, since the hook logs before it answers.
  EXPECT_EQ(assistant_->calls,
            Events({"reselect ended ws-1", "reselect ended (none)", "reselect ended none"}));
  // The row is the assistant's to write.
  EXPECT_EQ(rows("SELECT agentWorkspaceId FROM meeting WHERE id = 'ended'"), "NULL");
  // The fake sends nothing itself, so an event here would mean that the command announces on top
  // of the assistant.
  EXPECT_TRUE(events().empty());
}

TEST_F(OptionCommands, UnknownMeetingIsNoErrorAndOnlyTheWorkspaceStillAnnounces) {
  for (const char* name : {"db_update_meeting_notes", "db_set_meeting_keep_audio",
                           "db_set_meeting_skip_auto_record"}) {
    // One set of arguments serves all three commands: each reads its own keys and the extra ones
    // are not refused.
    auto answer = call(name, Json{{"id", "gone"}, {"notes", "x"}, {"keep", true}, {"skip", true}});
    ASSERT_TRUE(answer) << name << ": " << answer.error().message;
    EXPECT_TRUE(answer->is_null());
  }
  EXPECT_TRUE(events().empty());
  auto answer = call("db_set_meeting_agent_workspace",
                     Json{{"meetingId", "gone"}, {"agentWorkspaceId", "ws"}});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(events(), Events{kWorkspaceEvent});
  // Still the three rows of the set-up: writing to an unknown id must not insert a meeting.
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "3");
}

TEST_F(OptionCommands, FailedWritesReportTheirTextAndDoNothingMore) {
  // The reset comes before the trigger, which would refuse it. The trigger fires only for rows an
  // UPDATE is about to write, so each case must match a row and bring a new value: a `keep` of
  // false would match nothing and succeed.
  exec("UPDATE meeting SET skipAutoRecord = 0; "
       "CREATE TRIGGER refuse BEFORE UPDATE ON meeting BEGIN SELECT RAISE(ABORT, 'locked'); END");
  struct Case {
    const char* name;
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {"db_update_meeting_notes", Json{{"id", "ended"}, {"notes", "n"}},
       "Failed to update meeting notes for ended: locked"},
      {"db_set_meeting_keep_audio", Json{{"id", "ended"}, {"keep", true}},
       "Failed to set keepAudio for ended: locked"},
      {"db_set_meeting_skip_auto_record", Json{{"id", "scheduled"}, {"skip", true}},
       "Failed to set skipAutoRecord for scheduled: locked"},
      {"db_set_meeting_agent_workspace", Json{{"meetingId", "ended"}, {"agentWorkspaceId", "w"}},
       "Failed to set the workspace for ended: locked"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.name, c.args);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error().message, c.error);
  }
  EXPECT_TRUE(events().empty());
  // Rows are joined by ";" and columns by "|", here in the order ended, recording, scheduled, all
  // as the set-up left them.
  EXPECT_EQ(rows("SELECT humanNotes, keepAudio, skipAutoRecord, agentWorkspaceId FROM meeting "
                 "ORDER BY startedAt"),
            "old|0|0|NULL;NULL|0|0|NULL;NULL|0|0|NULL");
}

TEST_F(OptionCommands, BadArgumentsStopTheBody) {
  struct Case {
    const char* name;
    Json args;
    const char* error;
  };
  // Each case has one fault, so the error can come from that key alone. The number 1 is refused
  // for a boolean, not read as true.
  const Case cases[] = {
      {"db_set_meeting_keep_audio", Json{{"keep", true}},
       "command db_set_meeting_keep_audio missing required key id"},
      {"db_set_meeting_keep_audio", Json{{"id", "ended"}, {"keep", 1}},
       "invalid args `keep` for command `db_set_meeting_keep_audio`: expected a boolean, got "
       "number"},
      {"db_set_meeting_skip_auto_record", Json{{"id", "scheduled"}},
       "command db_set_meeting_skip_auto_record missing required key skip"},
      {"db_update_meeting_notes", Json{{"id", "ended"}},
       "command db_update_meeting_notes missing required key notes"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.name, c.args);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error().message, c.error);
  }
  // Kept out of the table because only the start of this message is compared, not the wording
  // after the colon.
  auto answer =
      call("db_set_meeting_agent_workspace", Json{{"meetingId", "ended"}, {"agentWorkspaceId", 7}});
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().message.starts_with(
      "invalid args `agentWorkspaceId` for command `db_set_meeting_agent_workspace`: "))
      << answer.error().message;
  EXPECT_TRUE(events().empty());
  EXPECT_EQ(rows("SELECT humanNotes, keepAudio FROM meeting WHERE id = 'ended'"), "old|0");
}

TEST_F(OptionCommands, OverlongNotesAreRefusedAndTheOldOnesKept) {
  // One character over the limit. The filler is ASCII, so its length is the same in bytes and in
  // characters.
  auto answer = call("db_update_meeting_notes",
                     Json{{"id", "ended"}, {"notes", std::string(text::kMaxNotesLength + 1, 'n')}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Meeting notes can have at most 500,000 characters.");
  EXPECT_EQ(rows("SELECT humanNotes FROM meeting WHERE id = 'ended'"), "old");
  // Exactly the limit is still accepted, which fixes the boundary from both sides.
  ASSERT_TRUE(call("db_update_meeting_notes",
                   Json{{"id", "ended"}, {"notes", std::string(text::kMaxNotesLength, 'n')}}));
  EXPECT_TRUE(events().empty());
}

} // namespace
} // namespace vorma::app::meetings
