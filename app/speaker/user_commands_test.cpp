/*
 * Checks the speaker JSON and label trimming directly, then runs both user commands against a
 * library whose user row has been deleted. The command tests compare the answer, the table rows
 * and the emitted events, so a failure has to leave all three unchanged.
 */
#include "app/speaker/user_commands.h"

#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/commands/testing/command_fixture.h"

namespace vorma::app::speaker {
namespace {

TEST(SpeakerJson, EveryKeyInOrderWithNulls) {
  EXPECT_EQ(serialize_speaker({"a", "Ana", std::nullopt, 4}).dump(),
            R"({"id":"a","label":"Ana","notes":null,"color":4})");
  EXPECT_EQ(serialize_speaker({"b", std::nullopt, "n", -2}).dump(),
            R"({"id":"b","label":null,"notes":"n","color":-2})");
}

TEST(SpeakerLabel, TrimmedOrRefused) {
  // A nullptr marks a label that must be refused. The Zoë case is wrapped in a no-break space and
  // an em space, so trimming only ASCII spaces would fail it; the space inside "Ann Lee" stays.
  const std::pair<const char*, const char*> cases[] = {
      {"  Dana  ", "Dana"},   {"\u00a0Zo\u00eb\u2003", "Zo\u00eb"},
      {"Ann Lee", "Ann Lee"}, {"   ", nullptr},
      {"", nullptr},
  };
  for (const auto& [label, trimmed] : cases) {
    SCOPED_TRACE(label);
    auto valid = validate_speaker_label(label);
    if (trimmed) {
      ASSERT_TRUE(valid) << valid.error().message;
      EXPECT_EQ(*valid, trimmed);
    } else {
      ASSERT_FALSE(valid);
      EXPECT_EQ(valid.error().message, "Speaker label must not be empty");
    }
  }
}

class UserSpeakerCommands : public app::commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    LibraryCommandTest::SetUp();
    // Removing the migration's user leaves the speaker table empty, so the first upsert has to
    // create the row. One meeting is only scheduled, which shows that the backfill is not limited
    // to ended ones.
    exec("DELETE FROM speaker WHERE isUser = 1;"
         "INSERT INTO meeting (id, startedAt, state) VALUES ('m1', 1, 'ended'), "
         "('m2', 2, 'ended'), ('m3', 3, 'scheduled')");
  }

  CommandResult get() {
    return call("db_get_user_speaker", Json::object(), db_get_user_speaker_command);
  }
  CommandResult upsert(Json args) {
    return call("db_upsert_user_speaker", std::move(args), db_upsert_user_speaker_command);
  }
  std::vector<std::string> events() const { return shell_.emitted_text(); }
};

TEST_F(UserSpeakerCommands, TheFirstNameCreatesTheUserThenRenames) {
  auto none = get();
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->is_null());

  auto made = upsert(Json{{"label", "  Dana "}});
  ASSERT_TRUE(made) << made.error().message;
  const std::string id = (*made)["id"].get<std::string>();
  // The color is derived from the id, which is random, so the expected text is built from the
  // answer's own id.
  EXPECT_EQ(made->dump(), fmt::format(R"({{"id":"{}","label":"Dana","notes":null,"color":{}}})", id,
                                      store::default_speaker_color(id)));
  // Creating the user also joined it to each of the three existing meetings, the scheduled m3
  // included.
  EXPECT_EQ(rows("SELECT meetingId FROM meeting_participant WHERE speakerId = (SELECT id FROM "
                 "speaker WHERE isUser = 1) ORDER BY meetingId"),
            "m1;m2;m3");
  EXPECT_EQ(events(), (std::vector<std::string>{fmt::format(
                          R"(speaker:user-updated {{"id":"{}","label":"Dana"}})", id)}));

  // Notes are written behind the command's back to show that a rename changes the label and leaves
  // other columns alone.
  exec("UPDATE speaker SET notes = 'kept' WHERE isUser = 1");
  auto renamed = upsert(Json{{"label", "Dana Lee"}});
  ASSERT_TRUE(renamed) << renamed.error().message;
  EXPECT_EQ(renamed->dump(),
            fmt::format(R"({{"id":"{}","label":"Dana Lee","notes":"kept","color":{}}})", id,
                        store::default_speaker_color(id)));
  // Still three rows after the second upsert: renaming does not join the user to a meeting twice.
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting_participant"), "3");
  EXPECT_EQ(get()->dump(), renamed->dump());
  // One event per upsert; the reads in between send none.
  EXPECT_EQ(events().size(), 2u);
}

TEST_F(UserSpeakerCommands, ABadLabelWritesNothing) {
  // The two cases stop at different steps: the blank label fails validation, the missing key fails
  // when the argument is read.
  const std::pair<Json, const char*> cases[] = {
      {Json{{"label", " \t "}}, "Speaker label must not be empty"},
      {Json::object(), "command db_upsert_user_speaker missing required key label"},
  };
  for (const auto& [args, error] : cases) {
    SCOPED_TRACE(args.dump());
    auto answer = upsert(args);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, error);
  }
  EXPECT_EQ(rows("SELECT COUNT(*) FROM speaker"), "0");
  EXPECT_TRUE(events().empty());
}

TEST_F(UserSpeakerCommands, AFailedUpsertSendsNoEvent) {
  // The trigger lets the speaker row be written but aborts the joins that follow, so the upsert
  // fails halfway. Its text, "no joins", comes back at the end of the error message.
  exec("CREATE TRIGGER no_joins BEFORE INSERT ON meeting_participant "
       "BEGIN SELECT RAISE(ABORT, 'no joins'); END");
  auto answer = upsert(Json{{"label", "Dana"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "Failed to backfill user as meeting participant: no joins");
  EXPECT_TRUE(events().empty());
  // The user is absent again, so the speaker row was undone together with the failed joins.
  EXPECT_TRUE(get()->is_null());
}

} // namespace
} // namespace vorma::app::speaker
