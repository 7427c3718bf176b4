/*
 * Exercises the speaker reads and writes against an SQLite library that a shared fixture sets up.
 * The default colour and the JSON list need no database and come first; then come row reads,
 * single-row writes, the rename that spans two matchers and the row, and the creation or renaming
 * of the user's speaker. Tests plant state with raw SQL, call the function and compare rows as
 * text, columns joined by | and rows by ;. Triggers that abort provoke failures, so that the error
 * text and the unchanged rows can both be checked.
 */
#include "app/speaker/store/speakers.h"

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/speaker/matcher.h"
#include "app/speaker/matcher_mutations.h"
#include "app/speaker/testing/store_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker::store {
namespace {

// The expected slots agree with a base 31 hash over the code points, modulo 24, plus one. For abc
// that is (97 * 31 + 98) * 31 + 99 = 96354, remainder 18, slot 19; the empty id gives 0 and so
// slot 1. A changed formula would give existing ids without a row another colour.
TEST(DefaultSpeakerColor, CountsCodePointsOfTheFirstFiveCharacters) {
  struct Case {
    const char* id;
    std::int32_t color;
  };
  const Case cases[] = {
      {"", 1},
      {"a", 2},
      {"abc", 19},
      {"12345", 4},
      {"Z\u00fcrich", 19}, // ü counts as the code point 252, not as two bytes
  };
  for (const Case& c : cases)
    EXPECT_EQ(default_speaker_color(c.id), c.color) << c.id;
  // Only the first five characters count.
  EXPECT_EQ(default_speaker_color("abcdeXYZ"), default_speaker_color("abcde-other"));
  // These are the first five characters of Zürich but six bytes, so a cut after five bytes would
  // lose the c.
  EXPECT_EQ(default_speaker_color("Z\u00fcric"), 19);
}

TEST(DefaultSpeakerColor, StaysWithinThePalette) {
  // Extreme input: the highest code point five times over, bytes that are not valid UTF-8, one
  // character, a UUID-shaped id and two-byte characters. Just the range is checked, not exact
  // slots.
  const std::vector<std::string> ids = {"\U0010FFFF\U0010FFFF\U0010FFFF\U0010FFFF\U0010FFFF",
                                        "\xff\xfe", "x", "0a1b2c3d-0000-4000-8000-000000000000",
                                        "\u00e9\u00e9\u00e9\u00e9\u00e9"};
  for (const std::string& id : ids) {
    const std::int32_t color = default_speaker_color(id);
    EXPECT_GE(color, 1) << id;
    EXPECT_LE(color, kSpeakerPaletteSize) << id;
  }
}

TEST(SpeakerRefsJson, WritesIdLabelColourInOrder) {
  EXPECT_EQ(speaker_refs_json({}).dump(), "[]");
  const std::vector<SpeakerRef> refs = {{"a", "Ana", 3}, {"b", std::nullopt, 24}};
  EXPECT_EQ(speaker_refs_json(refs).dump(),
            R"([{"id":"a","label":"Ana","color":3},{"id":"b","label":null,"color":24}])");
}

class SpeakerRows : public testing::store::StoreLibraryTest {};

TEST_F(SpeakerRows, LabelAndColourReadTheRowOrFallBack) {
  speaker("ana", "Ana", 7);
  speaker("nameless", std::nullopt, 9);
  speaker("wide", "Wide", 1);
  // 9999999999 fits SQLite's 64-bit integer but not the 32-bit colour (at most 2147483647), so the
  // colour read fails while the label in the same row stays readable.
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
  // Having no user row is a success that holds an empty optional, so a caller checks the Result
  // first and the optional second.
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

class SpeakerWrites : public testing::store::StoreLibraryTest {
protected:
  // Plants a trigger that aborts an UPDATE with this column in its SET list, for example with the
  // text "no label". The column is part of the trigger's name, so one test can refuse several.
  // Plain inserts still pass.
  void refuse(std::string_view column) {
    exec(fmt::format("CREATE TRIGGER refuse_{0} BEFORE UPDATE OF {0} ON speaker "
                     "BEGIN SELECT RAISE(ABORT, 'no {0}'); END",
                     column));
  }
};

TEST_F(SpeakerWrites, UpsertCreatesWithTheDefaultColourAndRelabelsKeepingTheRest) {
  ASSERT_TRUE(upsert_speaker(pool(), "abc", std::string("Ana")));
  EXPECT_EQ(rows("SELECT label, notes, isUser, color FROM speaker WHERE id = 'abc'"),
            "Ana|NULL|0|19");
  // No row yet: the colour read gives what the upsert then stores.
  EXPECT_EQ(speaker_color(pool(), "12345"), 4);
  ASSERT_TRUE(upsert_speaker(pool(), "12345", std::nullopt));
  EXPECT_EQ(rows("SELECT label, color FROM speaker WHERE id = '12345'"), "NULL|4");

  // Colour and notes now differ from what a new row gets, so a relabel that rewrote them would
  // show: 7 must not turn back into 19.
  exec("UPDATE speaker SET color = 7, notes = 'kept' WHERE id = 'abc'");
  ASSERT_TRUE(upsert_speaker(pool(), "abc", std::string("Ana B")));
  EXPECT_EQ(rows("SELECT label, notes, color FROM speaker WHERE id = 'abc'"), "Ana B|kept|7");
  ASSERT_TRUE(upsert_speaker(pool(), "abc", std::nullopt));
  EXPECT_EQ(rows("SELECT label, notes, color FROM speaker WHERE id = 'abc'"), "NULL|kept|7");
  // The user's row stays the user's.
  ASSERT_TRUE(upsert_speaker(pool(), "me", std::string("Myself")));
  EXPECT_EQ(rows("SELECT label, isUser, color FROM speaker WHERE id = 'me'"), "Myself|1|5");
}

TEST_F(SpeakerWrites, RecolourAcceptsOnlyPaletteSlots) {
  speaker("ana", "Ana", 7);
  for (std::int32_t bad : {0, 25, -1, INT_MIN, INT_MAX}) {
    auto done = update_speaker_color(pool(), "ana", bad);
    ASSERT_FALSE(done) << bad;
    EXPECT_EQ(done.error().message,
              fmt::format("Speaker colour slot must be between 1 and 24, got {}", bad));
  }
  EXPECT_EQ(rows("SELECT color FROM speaker WHERE id = 'ana'"), "7");
  for (std::int32_t good : {1, 24}) {
    ASSERT_TRUE(update_speaker_color(pool(), "ana", good)) << good;
    EXPECT_EQ(rows("SELECT color FROM speaker WHERE id = 'ana'"), std::to_string(good));
  }
  // An UPDATE that matches no row succeeds in SQLite, so the Status can't tell a caller whether
  // the speaker exists.
  EXPECT_TRUE(update_speaker_color(pool(), "nobody", 3));
}

TEST_F(SpeakerWrites, NotesAreStoredExactly) {
  speaker("ana", "Ana");
  ASSERT_TRUE(update_speaker_notes(pool(), "ana", " met in Oslo "));
  EXPECT_EQ(rows("SELECT notes FROM speaker WHERE id = 'ana'"), " met in Oslo ");
  ASSERT_TRUE(update_speaker_notes(pool(), "ana", ""));
  EXPECT_EQ(rows("SELECT notes IS NULL, notes FROM speaker WHERE id = 'ana'"), "0|");
  EXPECT_TRUE(update_speaker_notes(pool(), "nobody", "x"));
}

TEST_F(SpeakerWrites, FailedWritesNameTheSpeakerAndTheCause) {
  speaker("ana", "Ana");
  refuse("label");
  refuse("color");
  refuse("notes");
  // The row exists, so the upsert takes its update path and meets the trigger on label.
  auto upserted = upsert_speaker(pool(), "ana", std::string("B"));
  ASSERT_FALSE(upserted);
  EXPECT_EQ(upserted.error().message, "Failed to upsert speaker ana: no label");
  auto recoloured = update_speaker_color(pool(), "ana", 2);
  ASSERT_FALSE(recoloured);
  EXPECT_EQ(recoloured.error().message, "Failed to update speaker colour ana: no color");
  auto noted = update_speaker_notes(pool(), "ana", "n");
  ASSERT_FALSE(noted);
  EXPECT_EQ(noted.error().message, "Failed to update speaker notes ana: no notes");
  EXPECT_EQ(rows("SELECT label, notes, color FROM speaker WHERE id = 'ana'"), "Ana|NULL|3");
}

class SpeakerRename : public SpeakerWrites {
protected:
  void SetUp() override {
    SpeakerWrites::SetUp();
    speaker("ana", "Ana");
    const float embedding[] = {1.0f};
    // Both matchers start on the row's label, so a later difference comes from the test itself.
    // One number is enough of an embedding, as nothing here compares voices.
    matcher_upsert_reference(active_, "ana", 0, embedding, std::string("Ana"));
    matcher_upsert_reference(candidate_, "ana", 0, embedding, std::string("Ana"));
  }

  // Active label first, candidate second, with NULL where a matcher gives none; "Cached|Ana" means
  // that the two disagree.
  std::string labels() {
    return fmt::format("{}|{}", cached_speaker_label(active_, "ana").value_or("NULL"),
                       cached_speaker_label(candidate_, "ana").value_or("NULL"));
  }

  SpeakerMatcher active_;
  SpeakerMatcher candidate_;
};

TEST_F(SpeakerRename, RenamesTheRowAndBothMatchers) {
  ASSERT_TRUE(rename_speaker(active_, candidate_, pool(), "ana", "Ana Berg"));
  EXPECT_EQ(rows("SELECT label FROM speaker WHERE id = 'ana'"), "Ana Berg");
  EXPECT_EQ(labels(), "Ana Berg|Ana Berg");
  // A speaker neither matcher holds is renamed in the row alone.
  speaker("bob", "Bob");
  ASSERT_TRUE(rename_speaker(active_, candidate_, pool(), "bob", "Robert"));
  EXPECT_EQ(rows("SELECT label FROM speaker WHERE id = 'bob'"), "Robert");
  EXPECT_FALSE(matcher_has_speaker(active_, "bob"));
}

TEST_F(SpeakerRename, AFailedUpdateLeavesBothMatchersOnTheStoredLabel) {
  refuse("label");
  // The first matcher's cache was behind the row: it ends on the row too.
  matcher_rename_speaker(active_, "ana", std::string("Stale"));
  // The active matcher takes Other before the row is tried. When the trigger refuses the update,
  // both matchers get the stored label, so active goes from Stale to Other to Ana and not back to
  // Stale.
  auto renamed = rename_speaker(active_, candidate_, pool(), "ana", "Other");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().message, "Failed to update speaker label ana: no label");
  EXPECT_EQ(rows("SELECT label FROM speaker WHERE id = 'ana'"), "Ana");
  EXPECT_EQ(labels(), "Ana|Ana");
}

TEST_F(SpeakerRename, AnUnreadableRowPutsTheFirstMatcherBack) {
  matcher_rename_speaker(active_, "ana", std::string("Cached"));
  // Without the table, both the update and the read of the stored label fail, so there is no row
  // to follow. The active matcher returns to Cached, the label it held before the call; the
  // candidate, whose turn comes after the row, still has Ana.
  exec("DROP TABLE speaker");
  auto renamed = rename_speaker(active_, candidate_, pool(), "ana", "Other");
  ASSERT_FALSE(renamed);
  EXPECT_TRUE(renamed.error().message.starts_with("Failed to update speaker label ana: "))
      << renamed.error().message;
  EXPECT_EQ(labels(), "Cached|Ana");
}

class UserSpeakerUpsert : public testing::store::StoreLibraryTest {
protected:
  void SetUp() override {
    StoreLibraryTest::SetUp();
    // With the fixture's user row gone, the first upsert has to create one, and the meetings below
    // give its backfill something to join.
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
  // COUNT(DISTINCT) skips NULL, so 1 means that a time was stored and that the rows don't carry
  // different ones.
  EXPECT_EQ(rows("SELECT COUNT(DISTINCT addedAt) FROM meeting_participant"), "1");
}

TEST_F(UserSpeakerUpsert, ALaterCallOnlyRenames) {
  ASSERT_TRUE(upsert_user_speaker(pool(), "u-1", "Dana"));
  exec("UPDATE speaker SET notes = 'kept', color = 11 WHERE id = 'u-1';"
       "DELETE FROM meeting_participant WHERE meetingId = 'm3'");
  // A user row exists, so u-2 is ignored and u-1 comes back with its own notes and colour. The
  // empty label is stored as given, not as NULL. The meeting m3, taken out above, isn't joined
  // again because the backfill belongs to creation.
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
  // The cases fail at different depths: the first at the insert of the user row, the second after
  // it, where the rollback has to take the new row away again.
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
    // Frees the id u-1 and the trigger's name for the next case; IF EXISTS is needed because the
    // first case creates no trigger.
    exec("DROP TRIGGER IF EXISTS no_joins; DELETE FROM speaker");
  }
}

TEST_F(UserSpeakerUpsert, AFailedRenameKeepsTheOldLabel) {
  ASSERT_TRUE(upsert_user_speaker(pool(), "u-1", "Dana"));
  exec("CREATE TRIGGER no_renames BEFORE UPDATE OF label ON speaker "
       "BEGIN SELECT RAISE(ABORT, 'no renames'); END");
  // The user exists, so this call takes the rename branch and u-2 plays no part.
  auto renamed = upsert_user_speaker(pool(), "u-2", "Other");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().message, "Failed to rename user speaker: no renames");
  EXPECT_EQ(rows("SELECT label FROM speaker WHERE isUser = 1"), "Dana");
}

} // namespace
} // namespace vorma::app::speaker::store
