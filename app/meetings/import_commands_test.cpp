#include "app/meetings/import_commands.h"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/command_context.h"
#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::meetings {
namespace {

constexpr const char* kMoved =
    R"(db:invalidated {"domains":["meetings","imports","meetingChrome"]})";

class ImportCommands : public database::testing::LibraryTest {
protected:
  ImportCommands() : runtime_(1, 1), app_(shell_, runtime_) {}

  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    state_->db = pool_;
    app_.register_state(state_);
  }

  CommandResult promote(Json args) {
    CommandContext context("db_promote_import_to_meeting", std::move(args), "main", app_);
    return db_promote_import_to_meeting_command(context);
  }
  CommandResult demote(Json args) {
    CommandContext context("db_demote_meeting_to_import", std::move(args), "main", app_);
    return db_demote_meeting_to_import_command(context);
  }

  void add(const std::string& id, const std::string& state, const std::string& kind,
           const std::string& source, const std::string& recorded_on = "NULL") {
    exec("INSERT INTO meeting (id, title, startedAt, endedAt, state, source, contentKind, "
         "recordedOn) VALUES ('" +
         id + "', 't', 1000.0, 1600.0, '" + state + "', '" + source + "', '" + kind + "', " +
         recorded_on + ")");
  }

  std::string row(const std::string& id) {
    return rows("SELECT contentKind, startedAt, endedAt, recordedOn FROM meeting WHERE id = '" +
                id + "'");
  }

  std::vector<std::string> events() const { return shell_.emitted_text(); }

  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
};

TEST_F(ImportCommands, PromotionMovesTheTimesAndKeepsTheDuration) {
  add("i1", "ended", "import", "imported", "'phone'");
  auto answer = promote(Json{{"id", "i1"}, {"startedAt", 5000.0}});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(row("i1"), "meeting|5000.0|5600.0|phone");
  EXPECT_EQ(events(), std::vector<std::string>{kMoved});

  // Repeating it changes nothing and says nothing.
  ASSERT_TRUE(promote(Json{{"id", "i1"}, {"startedAt", 9000.0}}));
  EXPECT_EQ(row("i1"), "meeting|5000.0|5600.0|phone");
  EXPECT_EQ(events().size(), 1u);
}

TEST_F(ImportCommands, RowsOutsideTheConditionsAreLeftAloneSilently) {
  add("meeting", "ended", "meeting", "imported");
  add("unfinished-import", "processing", "import", "imported");
  add("live", "ended", "meeting", "manual");
  add("recording", "recording", "meeting", "imported");
  struct Case {
    const char* id;
    bool promoting;
  };
  for (const Case& c :
       {Case{"meeting", true}, Case{"unfinished-import", true}, Case{"live", false},
        Case{"recording", false}, Case{"no-such-row", true}, Case{"no-such-row", false}}) {
    const std::string before = row(c.id);
    auto answer =
        c.promoting ? promote(Json{{"id", c.id}, {"startedAt", 5000}}) : demote(Json{{"id", c.id}});
    ASSERT_TRUE(answer) << c.id << ": " << answer.error().message;
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(row(c.id), before) << c.id;
  }
  EXPECT_TRUE(events().empty());
}

TEST_F(ImportCommands, DemotionRestoresTheKindButNotTheEarlierTimes) {
  add("i1", "ended", "import", "imported");
  ASSERT_TRUE(promote(Json{{"id", "i1"}, {"startedAt", 5000.0}}));
  auto answer = demote(Json{{"id", "i1"}});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(row("i1"), "import|5000.0|5600.0|NULL");
  EXPECT_EQ(events(), (std::vector<std::string>{kMoved, kMoved}));
}

TEST_F(ImportCommands, StatementFailuresNameTheMeetingAndSendNothing) {
  add("m1", "ended", "meeting", "imported");
  add("i1", "ended", "import", "imported");
  exec("CREATE TRIGGER refuse BEFORE UPDATE ON meeting BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto demoted = demote(Json{{"id", "m1"}});
  ASSERT_FALSE(demoted);
  EXPECT_EQ(demoted.error().message, "Failed to demote meeting m1: refused");
  auto promoted = promote(Json{{"id", "i1"}, {"startedAt", 5000}});
  ASSERT_FALSE(promoted);
  EXPECT_EQ(promoted.error().message, "Failed to promote import i1: refused");
  EXPECT_EQ(row("m1"), "meeting|1000.0|1600.0|NULL");
  EXPECT_EQ(row("i1"), "import|1000.0|1600.0|NULL");
  EXPECT_TRUE(events().empty());
}

TEST_F(ImportCommands, BadArgumentsAreRefusedBeforeAnyWrite) {
  add("i1", "ended", "import", "imported");
  EXPECT_FALSE(promote(Json{{"id", "i1"}, {"startedAt", "5000"}}));
  EXPECT_FALSE(promote(Json{{"id", "i1"}}));
  EXPECT_FALSE(demote(Json::object()));
  EXPECT_EQ(row("i1"), "import|1000.0|1600.0|NULL");
  EXPECT_TRUE(events().empty());
}

// A start that cannot be shown as a date is refused and the import stays as it was.
TEST_F(ImportCommands, AnImpossibleStartIsRefusedBeforeAnyWrite) {
  add("i1", "ended", "import", "imported");
  const double refused[] = {1e308, -1.0, 253402300800.0, std::numeric_limits<double>::quiet_NaN(),
                            -std::numeric_limits<double>::infinity()};
  for (double started_at : refused) {
    auto answer = promote(Json{{"id", "i1"}, {"startedAt", started_at}});
    ASSERT_FALSE(answer) << started_at;
    EXPECT_EQ(answer.error().message, "Start time is out of range.") << started_at;
  }
  EXPECT_EQ(row("i1"), "import|1000.0|1600.0|NULL");
  EXPECT_TRUE(events().empty());

  ASSERT_TRUE(promote(Json{{"id", "i1"}, {"startedAt", 0}}));
  EXPECT_EQ(row("i1"), "meeting|0.0|600.0|NULL");
}

} // namespace
} // namespace vorma::app::meetings
