/*
 * Drives the rename and series commands against a library database, with a recorder in place of
 * the export side and a fake shell that collects events. The rename tests follow one title from
 * the request to the row and on to the hook, and check that a refused or failed rename leaves the
 * row alone and never reaches the hook. The shell's event list shows that these commands announce
 * nothing themselves.
 */
#include "app/meetings/title_commands.h"

#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_titles.h"
#include "app/text/limits.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::meetings {
namespace {

// Writes each hand-over as one line of text, so a test can compare id, new title, old title and
// start time at once. A missing state would show up as a suffix.
class Renames final : public TitleChangeHook {
public:
  void refresh_exports_after_rename(AppHandle&, std::shared_ptr<AppState> state, std::string id,
                                    std::string title, PreviousTitle previous,
                                    TitleAnnouncement) override {
    calls.push_back(fmt::format("{} {} (was {} at {}){}", id, title,
                                previous.title.value_or("NULL"), previous.started_at,
                                state ? "" : " without state"));
  }
  std::vector<std::string> calls;
};

class TitleCommands : public database::testing::LibraryTest {
protected:
  TitleCommands() : runtime_(1, 1), app_(shell_, runtime_) {}

  // The inherited set-up comes first, since its pool goes into the state. No meeting is inserted
  // here; each test adds the rows it needs.
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    state_->db = pool_;
    app_.register_state(state_);
    app_.manage<TitleChangeHook>(renames_);
  }

  // Any name other than the rename command's runs the series command, so a mistyped name would not
  // be reported here.
  CommandResult call(const char* name, Json args) {
    CommandContext context(name, std::move(args), "main", app_);
    return std::string_view(name) == "db_update_meeting_title"
               ? db_update_meeting_title_command(context)
               : db_fetch_series_history_command(context);
  }

  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::shared_ptr<Renames> renames_ = std::make_shared<Renames>();
};

TEST_F(TitleCommands, RenameStoresTheHumanTitleAndHandsItOnWithoutInvalidating) {
  // Title and peopleTitle start out equal, so the test can show that a human title replaces the
  // first and clears the second to NULL.
  exec("INSERT INTO meeting (id, startedAt, state, title, peopleTitle) "
       "VALUES ('m', 3, 'ended', 'Lee', 'Lee')");
  auto answer = call("db_update_meeting_title", Json{{"id", "m"}, {"title", "  Planning "}});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(rows("SELECT title, humanTitle, peopleTitle FROM meeting"),
            "  Planning |  Planning |NULL");
  // The spaces are part of the check: the title `  Planning ` keeps two in front and one behind,
  // and the format adds one on each side.
  EXPECT_EQ(renames_->calls, (std::vector<std::string>{"m   Planning  (was Lee at 3)"}));
  EXPECT_TRUE(shell_.emitted().empty());
}

// No row is inserted, so the update finds nothing to rename; that counts as success, but there is
// no earlier title to hand on.
TEST_F(TitleCommands, RenameOfMissingMeetingAnswersNullWithoutRefresh) {
  auto answer = call("db_update_meeting_title", Json{{"id", "gone"}, {"title", "X"}});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->is_null());
  EXPECT_TRUE(renames_->calls.empty());
}

TEST_F(TitleCommands, RenameFailureIsTheWritesText) {
  // The trigger fires only for updates that name the title column, and its text must appear after
  // the write's own prefix.
  exec("INSERT INTO meeting (id, startedAt, state, title) VALUES ('m', 3, 'ended', 'T');"
       "CREATE TRIGGER refuse BEFORE UPDATE OF title ON meeting "
       "BEGIN SELECT RAISE(ABORT, 'read-only'); END");
  auto answer = call("db_update_meeting_title", Json{{"id", "m"}, {"title", "X"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Failed to update title for m: read-only");
  EXPECT_TRUE(renames_->calls.empty());
}

TEST_F(TitleCommands, SeriesHistoryAnswersTheObject) {
  // Both meetings carry the same series id and start at 1 and 2. Asked about b, the answer has a
  // under `earlier` and an empty list, not null, under `later`.
  exec("INSERT INTO meeting (id, startedAt, state, recurringSeriesId) VALUES "
       "('a', 1, 'ended', 'rs'), ('b', 2, 'ended', 'rs')");
  auto answer = call("db_fetch_series_history", Json{{"meetingId", "b"}});
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_EQ((*answer)["earlier"].size(), 1u);
  EXPECT_EQ((*answer)["earlier"][0]["id"], "a");
  EXPECT_EQ((*answer)["earlier"][0]["openActionCount"], 0);
  EXPECT_EQ((*answer)["later"].dump(), "[]");
  EXPECT_TRUE(shell_.emitted().empty());
}

// A calendar title may already be longer; only a rename to an overlong one is refused.
TEST_F(TitleCommands, AnOverlongTitleIsRefusedAndTheStoredOneKept) {
  // The stored title is itself 100 characters past the limit, so finding it unchanged shows that
  // the limit is applied to the incoming text and not to what the row already holds.
  const std::string stored(text::kMaxNameLength + 100, 'c');
  exec("INSERT INTO meeting (id, startedAt, state, title) VALUES ('m', 3, 'ended', '" + stored +
       "')");
  // One character over the limit, the shortest title that must be refused.
  auto answer = call("db_update_meeting_title",
                     Json{{"id", "m"}, {"title", std::string(text::kMaxNameLength + 1, 'x')}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Meeting title can have at most 500 characters.");
  EXPECT_EQ(rows("SELECT title, humanTitle FROM meeting"), stored + "|NULL");
  EXPECT_TRUE(renames_->calls.empty());
  EXPECT_TRUE(shell_.emitted().empty());
}

// A title of only white space and characters that draw nothing would leave
// the meeting nameless in every list; stored, a NUL would end the title for
// SQLite's text functions and the index.
TEST_F(TitleCommands, ABlankTitleOrOneHoldingANulIsRefusedAndTheStoredOneKept) {
  exec("INSERT INTO meeting (id, startedAt, state, title, humanTitle) "
       "VALUES ('m', 3, 'ended', 'Planning', 'Planning')");
  // The blank cases mix ordinary white space with zero-width and no-break characters. The NUL
  // cases give their length explicitly, because a string built from a plain literal would stop at
  // the NUL: `Planning\0` needs 9 to keep its last character.
  const std::pair<std::string, const char*> cases[] = {
      {"", "The title is empty."},
      {"  \t", "The title is empty."},
      {"\u200b\u200b\u200d", "The title is empty."},
      {" \u2060\u00a0\ufeff", "The title is empty."},
      {std::string("a\0b", 3), "Meeting title holds a NUL character."},
      {std::string("\0", 1), "Meeting title holds a NUL character."},
      {std::string("Planning\0", 9), "Meeting title holds a NUL character."},
  };
  for (const auto& [title, error] : cases) {
    SCOPED_TRACE(title);
    auto answer = call("db_update_meeting_title", Json{{"id", "m"}, {"title", title}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, error);
  }
  // Checked once after the loop: a single accepted case would have changed the row.
  EXPECT_EQ(rows("SELECT title, humanTitle FROM meeting"), "Planning|Planning");
  EXPECT_TRUE(renames_->calls.empty());
  EXPECT_TRUE(shell_.emitted().empty());
  // A visible character beside them is a title.
  ASSERT_TRUE(call("db_update_meeting_title", Json{{"id", "m"}, {"title", "\u200bQ3"}}));
  // The leading zero-width space is still there: the blank check only decides whether to refuse
  // and strips nothing.
  EXPECT_EQ(rows("SELECT title FROM meeting"), "\u200bQ3");
}

} // namespace
} // namespace vorma::app::meetings
