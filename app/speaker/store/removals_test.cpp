/*
 * Tests the removal marks against a library database and the live roster in memory. The database
 * cases hold one writer and pass its connection both to the functions and to the checking queries;
 * the roster cases run from a table and need no database.
 */
#include "app/speaker/store/removals.h"

#include <gtest/gtest.h>

#include "app/database/pool.h"
#include "app/speaker/live_roster.h"
#include "app/speaker/testing/store_fixture.h"

namespace vorma::app::speaker::store {
namespace {

// A roster entry of the given kind (no evidence).
RosterEntry roster_entry(std::string speaker_id, RosterKind kind = RosterKind::Asserted) {
  // Only the id and the kind matter to these tests; the other fields keep their defaults.
  RosterEntry entry;
  entry.speaker_id = std::move(speaker_id);
  entry.kind = kind;
  return entry;
}

class RemovalMarks : public testing::store::StoreLibraryTest {
protected:
  void SetUp() override {
    StoreLibraryTest::SetUp();
    meeting("m");
    meeting("m2");
    speaker("ann", "Ann");
  }
};

TEST_F(RemovalMarks, MarkingAgainOnlyRenewsTheTime) {
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  auto& conn = writer->connection();
  ASSERT_TRUE(mark_speaker_removed(conn, "m", "ann"));
  // Setting the time back to 1 makes the renewal visible: the second mark must bring it above
  // 1000000, which the current time in seconds is far beyond.
  ASSERT_EQ(database::testing::try_exec(conn, "UPDATE meeting_removed_speaker SET removedAt = 1"),
            "");
  auto marked = mark_speaker_removed(conn, "m", "ann");
  ASSERT_TRUE(marked) << marked.error().message;
  EXPECT_EQ(
      database::testing::rows_text(
          conn, "SELECT meetingId, speakerId, removedAt > 1000000 FROM meeting_removed_speaker"),
      "m|ann|1");
}

TEST_F(RemovalMarks, AMarkForAMissingMeetingFailsWithItsIds) {
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  // No meeting "gone" exists, so the insert breaks the foreign key, and the message has to name
  // both ids.
  auto marked = mark_speaker_removed(writer->connection(), "gone", "ann");
  ASSERT_FALSE(marked);
  EXPECT_EQ(marked.error().message,
            "Failed to mark speaker removed (gone, ann): FOREIGN KEY constraint failed");
}

TEST_F(RemovalMarks, ClearingTellsWhetherAMarkWent) {
  // The same speaker is marked in two meetings, to show that clearing goes by the pair and leaves
  // the mark in "m2".
  removed("m", "ann");
  removed("m2", "ann");
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  auto& conn = writer->connection();
  auto cleared = clear_speaker_removal(conn, "m", "ann");
  ASSERT_TRUE(cleared) << cleared.error().message;
  EXPECT_TRUE(*cleared);
  // The second call finds nothing to delete and still succeeds, with false.
  cleared = clear_speaker_removal(conn, "m", "ann");
  ASSERT_TRUE(cleared);
  EXPECT_FALSE(*cleared);
  EXPECT_EQ(database::testing::rows_text(conn, "SELECT meetingId FROM meeting_removed_speaker"),
            "m2");
}

// In each case Bob has an entry and a dismissal too, which must survive. A result is expected only
// when Ann had an entry and the roster has a meeting, but her traces must be gone in every case,
// also when nothing is returned.
TEST(ForgetSpeakerOnLiveRoster, DropsTheEntryAndTheDismissal) {
  using Removal = std::optional<LiveRosterRemoval>;
  const auto until = RosterClock::now() + kRosterDismissal;
  const struct {
    const char* name;
    std::optional<std::string> meeting;
    std::optional<RosterKind> entry; // the speaker's entry, if any
    bool dismissed;
    Removal expected;
  } cases[] = {
      {"suggested", "m", RosterKind::Maybe, true, LiveRosterRemoval{"m", true}},
      {"asserted", "m", RosterKind::Asserted, false, LiveRosterRemoval{"m", false}},
      {"inferred", "m", RosterKind::Inferred, false, LiveRosterRemoval{"m", true}},
      {"only dismissed", "m", std::nullopt, true, std::nullopt},
      {"not on the roster", "m", std::nullopt, false, std::nullopt},
      {"roster of no meeting", std::nullopt, RosterKind::Asserted, true, std::nullopt},
  };
  for (const auto& c : cases) {
    LiveRoster roster;
    {
      // The block ends the lock before the call below, which takes the roster's lock itself.
      auto data = roster.lock();
      data->meeting_id = c.meeting;
      data->entries["bob"] = roster_entry("bob");
      data->dismissed["bob"] = until;
      if (c.entry) data->entries["ann"] = roster_entry("ann", *c.entry);
      if (c.dismissed) data->dismissed["ann"] = until;
    }
    EXPECT_EQ(forget_speaker_on_live_roster(roster, "ann"), c.expected) << c.name;
    // Locked again only after the call has returned, to look at what it left behind.
    auto data = roster.lock();
    EXPECT_FALSE(data->entries.contains("ann")) << c.name;
    EXPECT_FALSE(data->dismissed.contains("ann")) << c.name;
    // Nobody else is touched.
    EXPECT_TRUE(data->entries.contains("bob")) << c.name;
    EXPECT_TRUE(data->dismissed.contains("bob")) << c.name;
    EXPECT_EQ(data->meeting_id, c.meeting) << c.name;
  }
}

} // namespace
} // namespace vorma::app::speaker::store
