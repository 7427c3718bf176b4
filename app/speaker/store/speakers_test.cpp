#include "app/speaker/store/speakers.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/speaker/speaker_defaults.h"
#include "app/speaker/testing/store_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker::store {
namespace {

class SpeakerRows : public testing::store::StoreLibraryTest {};

TEST_F(SpeakerRows, LabelAndColourReadTheRowOrFallBack) {
  speaker("ana", "Ana", 7);
  speaker("nameless", std::nullopt, 9);
  speaker("wide", "Wide", 1);
  exec("UPDATE speaker SET color = 9999999999 WHERE id = 'wide'");
  struct Case {
    const char* id;
    std::optional<std::string> label;
    std::int32_t color;
    bool warned;
  };
  const Case cases[] = {
      {"ana", "Ana", 7, false},
      {"nameless", std::nullopt, 9, false},
      {"abc", std::nullopt, 19, false}, // no row: the id's default slot, quietly
      {"wide", "Wide", default_speaker_color("wide"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    vorma::testing::LogCapture logs;
    EXPECT_EQ(speaker_label(pool(), c.id), c.label);
    EXPECT_EQ(speaker_color(pool(), c.id), c.color);
    EXPECT_EQ(logs.contains(fmt::format("get_speaker_color({}) read failed: ", c.id)), c.warned);
  }
}

TEST_F(SpeakerRows, TheUserSpeakerIsReadWhenThereIsOne) {
  exec("UPDATE speaker SET notes = 'n' WHERE id = 'me'");
  auto user = fetch_user_speaker(pool());
  ASSERT_TRUE(user) << user.error().message;
  EXPECT_EQ(*user, (Speaker{"me", "Me", "n", 5}));

  no_user();
  user = fetch_user_speaker(pool());
  ASSERT_TRUE(user) << user.error().message;
  EXPECT_FALSE(*user);
}

TEST_F(SpeakerRows, AnUnreadableUserRowFailsTheRead) {
  exec("UPDATE speaker SET color = 9999999999 WHERE id = 'me'");
  auto user = fetch_user_speaker(pool());
  ASSERT_FALSE(user);
  EXPECT_TRUE(user.error().message.starts_with("Failed to fetch user speaker: Integer 9999999999"))
      << user.error().message;
}

class UserSpeakerUpsert : public testing::store::StoreLibraryTest {
protected:
  void SetUp() override {
    StoreLibraryTest::SetUp();
    no_user();
    meeting("m1");
    meeting("m2", 2000, "recording");
    meeting("m3", 3000, "scheduled");
  }
};

TEST_F(UserSpeakerUpsert, TheFirstCallCreatesTheUserAndJoinsEveryMeeting) {
  auto made = upsert_user_speaker(pool(), "u-1", "Dana");
  ASSERT_TRUE(made) << made.error().message;
  const std::int32_t color = default_speaker_color("u-1");
  EXPECT_EQ(*made, (Speaker{"u-1", "Dana", std::nullopt, color}));
  EXPECT_EQ(rows("SELECT id, label, notes, isUser, color FROM speaker WHERE isUser = 1"),
            fmt::format("u-1|Dana|NULL|1|{}", color));
  EXPECT_EQ(rows("SELECT meetingId, channel FROM meeting_participant WHERE speakerId = 'u-1' "
                 "ORDER BY meetingId"),
            "m1|NULL;m2|NULL;m3|NULL");
  EXPECT_EQ(rows("SELECT COUNT(DISTINCT addedAt) FROM meeting_participant"), "1");
}

TEST_F(UserSpeakerUpsert, ALaterCallOnlyRenames) {
  ASSERT_TRUE(upsert_user_speaker(pool(), "u-1", "Dana"));
  exec("UPDATE speaker SET notes = 'kept', color = 11 WHERE id = 'u-1';"
       "DELETE FROM meeting_participant WHERE meetingId = 'm3'");
  auto renamed = upsert_user_speaker(pool(), "u-2", "");
  ASSERT_TRUE(renamed) << renamed.error().message;
  EXPECT_EQ(*renamed, (Speaker{"u-1", "", "kept", 11}));
  EXPECT_EQ(rows("SELECT id, label FROM speaker WHERE isUser = 1"), "u-1|");
  EXPECT_EQ(rows("SELECT meetingId FROM meeting_participant ORDER BY meetingId"), "m1;m2");
}

TEST_F(UserSpeakerUpsert, AFailedStepChangesNothing) {
  struct Case {
    const char* name;
    const char* setup;
    const char* error;
  };
  const Case cases[] = {
      {"the new id names another speaker", "INSERT INTO speaker (id, label) VALUES ('u-1', 'Ann')",
       "Failed to create user speaker: UNIQUE constraint failed: speaker.id"},
      {"the backfill fails",
       "CREATE TRIGGER no_joins BEFORE INSERT ON meeting_participant "
       "BEGIN SELECT RAISE(ABORT, 'no joins'); END",
       "Failed to backfill user as meeting participant: no joins"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec(c.setup);
    const std::string before = rows("SELECT id, label, isUser FROM speaker ORDER BY id");
    auto made = upsert_user_speaker(pool(), "u-1", "Dana");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message, c.error);
    EXPECT_EQ(rows("SELECT id, label, isUser FROM speaker ORDER BY id"), before);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting_participant"), "0");
    exec("DROP TRIGGER IF EXISTS no_joins; DELETE FROM speaker");
  }
}

TEST_F(UserSpeakerUpsert, AFailedRenameKeepsTheOldLabel) {
  ASSERT_TRUE(upsert_user_speaker(pool(), "u-1", "Dana"));
  exec("CREATE TRIGGER no_renames BEFORE UPDATE OF label ON speaker "
       "BEGIN SELECT RAISE(ABORT, 'no renames'); END");
  auto renamed = upsert_user_speaker(pool(), "u-2", "Other");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().message, "Failed to rename user speaker: no renames");
  EXPECT_EQ(rows("SELECT label FROM speaker WHERE isUser = 1"), "Dana");
}

} // namespace
} // namespace vorma::app::speaker::store
