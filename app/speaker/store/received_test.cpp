/*
 * Tests the reads of received meetings and the step that turns a sender's lock hints into channel
 * locks. Cases write rows through fixture helpers and raw SQL, call the store functions, and
 * compare values, error texts or the stored flags. ReceivedReads needs only the library database;
 * LockHints extends it and registers the same pool as an application's state, because
 * apply_copied_lock_hints works through an AppHandle. Failures are provoked by dropping or
 * renaming a table, so the expected messages end in SQLite's own text.
 */
#include "app/speaker/store/received.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/speaker/received/people.h"
#include "app/speaker/store/speakers.h"
#include "app/speaker/testing/store_fixture.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::speaker::store {
namespace {

class ReceivedReads : public testing::store::StoreLibraryTest {
protected:
  // Writes the copy record that makes a meeting count as copied. The value of hint_locked is a bit
  // set, 1 for the microphone and 2 for the system channel, so 3 would mean both.
  void copied(std::string_view meeting_id, int hint_locked = 0) {
    exec(fmt::format("INSERT INTO meeting_copied (meetingId, hintLocked) VALUES ('{}', {})",
                     meeting_id, hint_locked));
  }
};

// With the bound at 100, "early" (99) falls just outside and "edge" (100) just inside. "local" is
// neither copied nor recorded elsewhere, "live" has not ended, and "import" is of another kind, so
// each of these tests one condition of the query.
TEST_F(ReceivedReads, ReceivedMeetingsSinceAStartNewestFirst) {
  meeting("phone", 200);
  // This meeting gets no copy record, so it can be listed only for having been recorded on another
  // device.
  exec("UPDATE meeting SET recordedOn = 'phone' WHERE id = 'phone'");
  meeting("copy", 300);
  copied("copy");
  meeting("edge", 100); // starts exactly at the bound
  copied("edge");
  meeting("early", 99);
  copied("early");
  meeting("local", 400);
  meeting("live", 500, "recording");
  copied("live");
  meeting("import", 600, "ended", "import");
  copied("import");

  auto ids = received_meeting_ids(pool(), 100);
  ASSERT_TRUE(ids) << ids.error().message;
  // The vector comparison checks the order too: the starts are 300, 200 and 100.
  EXPECT_EQ(*ids, (std::vector<std::string>{"copy", "phone", "edge"}));
}

// A query that cannot run has to surface as an error, since an empty list would read as "nothing
// was received".
TEST_F(ReceivedReads, AFailingReadFailsTheList) {
  exec("DROP TABLE meeting_copied");
  auto ids = received_meeting_ids(pool(), 0);
  ASSERT_FALSE(ids);
  EXPECT_EQ(ids.error().message, "Failed to read received meetings: no such table: meeting_copied");
  auto hints = hint_locks_for_meeting(pool(), "m");
  ASSERT_FALSE(hints);
  EXPECT_TRUE(hints.error().message.starts_with("Failed to read hint locks for m: "))
      << hints.error().message;
}

// "m" has a copy record, "local" is a meeting without one, and "ghost" has no meeting row at all.
// The last two give the same answers, false and 0, and neither is an error.
TEST_F(ReceivedReads, CopyRecordsAndLockHints) {
  meeting("m");
  meeting("local");
  // The channel has to be locked for the hint's mark to mean anything: the end of this test sets
  // systemLocked back to 0 and the mark of 2 then reads as 0.
  exec("UPDATE meeting SET systemLocked = 1 WHERE id = 'm'"); // locked by a hint
  copied("m", 2);
  for (auto [id, is_copied, hints] :
       {std::tuple{"m", true, 2}, std::tuple{"local", false, 0}, std::tuple{"ghost", false, 0}}) {
    SCOPED_TRACE(id);
    auto copy = is_meeting_copied(pool(), id);
    ASSERT_TRUE(copy) << copy.error().message;
    EXPECT_EQ(*copy, is_copied);
    auto bits = hint_locks_for_meeting(pool(), id);
    ASSERT_TRUE(bits) << bits.error().message;
    EXPECT_EQ(*bits, hints);
  }
  // The user unlocking the channel ends the hint's mark.
  exec("UPDATE meeting SET systemLocked = 0 WHERE id = 'm'");
  // The fallback of -1 keeps a failed read from passing for the expected 0.
  EXPECT_EQ(hint_locks_for_meeting(pool(), "m").value_or(-1), 0);
}

TEST_F(ReceivedReads, ACopiedLineCheckFailsClosed) {
  meeting("m");
  line("own", "m", std::nullopt);
  line("copy", "m", std::nullopt);
  line("odd", "m", std::nullopt);
  // The text 'yes' cannot be read as a flag, which gives the check a line that exists but whose
  // answer is unknown.
  exec("UPDATE segment SET copied = 1 WHERE id = 'copy';"
       "UPDATE segment SET copied = 'yes' WHERE id = 'odd'");
  EXPECT_FALSE(is_segment_copied(pool(), "own"));
  EXPECT_TRUE(is_segment_copied(pool(), "copy"));
  EXPECT_TRUE(is_segment_copied(pool(), "odd"));     // unreadable flag
  EXPECT_TRUE(is_segment_copied(pool(), "missing")); // no such line
}

TEST_F(ReceivedReads, ASeriesRowBecomesAMaybeEntry) {
  // The fractional start shows that the sum is taken in seconds before it becomes milliseconds:
  // 1000.5 + 2.25 is 1002.75 s, or 1002750 ms.
  meeting("m", 1000.5);
  speaker("ana", "Ana", 7);
  // The last character takes two bytes in UTF-8, so the text has 201 characters in 202 bytes. The
  // expected cut at 160 keeps the 150 "a" and the first 10 "x".
  const std::string long_text =
      std::string(150, 'a') + std::string(50, 'x') + "\u00e9"; // 201 chars
  struct Case {
    const char* name;
    const char* meeting_id;
    SeriesRow row;
    RosterEntry entry;
  };
  // Builds the input row. The two line ids, the "system" source and 0.25 are fixed here and
  // expected unchanged in the entry, so the cases vary only what gets converted.
  const auto row = [](std::string speaker, double best_end, std::uint64_t hits,
                      std::optional<std::string> text) {
    return SeriesRow{std::move(speaker), {"s1", "s2"}, std::move(text), "system", hits,
                     best_end,           0.25f};
  };
  // Builds the expected entry. Its time is in milliseconds from the epoch of the meeting's start,
  // while the row's best_end is in seconds from that start.
  const auto entry = [](std::string speaker, std::optional<std::string> label, std::int32_t color,
                        std::int64_t ms, std::uint32_t count, std::optional<std::string> text) {
    return RosterEntry{std::move(speaker),
                       std::move(label),
                       color,
                       RosterKind::Maybe,
                       RosterEvidence{"system", ms, {"s1", "s2"}, count, std::move(text)},
                       0.25f,
                       false,
                       std::nullopt};
  };
  // The limits, in numbers: 1000.5 - 5000 is below zero and becomes 0; 2 to the power 40 hits do
  // not fit the 32-bit count and become its maximum; without a meeting the start is 0, so an end
  // of 4 s gives 4000 ms.
  const Case cases[] = {
      {"heard in the meeting", "m", row("ana", 2.25, 3, "hi"),
       entry("ana", "Ana", 7, 1002750, 3, "hi")},
      {"a long text keeps 160 characters", "m", row("ana", 0, 1, long_text),
       entry("ana", "Ana", 7, 1000500, 1, std::string(150, 'a') + std::string(10, 'x'))},
      {"hits beyond 32 bits saturate", "m", row("ana", 0, 1ull << 40, std::nullopt),
       entry("ana", "Ana", 7, 1000500, std::numeric_limits<std::uint32_t>::max(), std::nullopt)},
      {"a negative time is 0", "m", row("ana", -5000, 1, std::nullopt),
       entry("ana", "Ana", 7, 0, 1, std::nullopt)},
      {"a missing meeting starts at 0 and an unknown speaker takes the default colour", "ghost",
       row("nobody", 4, 1, std::nullopt),
       entry("nobody", std::nullopt, default_speaker_color("nobody"), 4000, 1, std::nullopt)},
  };
  // The function reads on the connection it is given, so one writer serves all the cases and also
  // the rename that follows them.
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto entry = resolve_received_row(writer->connection(), c.meeting_id, c.row);
    ASSERT_TRUE(entry) << entry.error().message;
    EXPECT_EQ(*entry, c.entry);
  }

  // A start that cannot be read ends the collection rather than passing for 0.
  ASSERT_EQ(database::testing::try_exec(writer->connection(),
                                        "ALTER TABLE meeting RENAME TO meeting_moved"),
            "");
  // The table itself is gone now, unlike the "ghost" case, where the table was there and merely
  // had no such row. Only that missing row may count as a start of 0.
  auto unreadable = resolve_received_row(writer->connection(), "m", cases[0].row);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message, "Failed to fetch meeting m: no such table: meeting");
}

// Received meetings in a library registered as an application's state.
class LockHints : public ReceivedReads {
protected:
  // The handle is built from the shell and the runtime, so both must be declared before it:
  // members are constructed in order of declaration and destroyed in reverse.
  LockHints() : runtime_(1, 1), app_(shell_, runtime_) {}
  void SetUp() override {
    // The base set-up goes first, because the state registered below shares the fixture's pool.
    ReceivedReads::SetUp();
    state_->db = pool_;
    app_.register_state(state_);
    speaker("ana", "Ana");
    speaker("bob", "Bob");
  }
  // A meeting received with the sender's locks (NULL for none).
  void received_meeting(std::string_view id, std::string_view source_locks, int applied = 0) {
    // The value of source_locks is pasted into the statement as SQL text, which is how "NULL"
    // becomes a real NULL. The number in applied holds the bits already settled, so 1 means that
    // the microphone hint is done with.
    meeting(id);
    exec(fmt::format("UPDATE meeting SET sourceLocks = {} WHERE id = '{}'", source_locks, id));
    exec(fmt::format("INSERT INTO meeting_copied (meetingId, locksApplied) VALUES ('{}', {})", id,
                     applied));
  }
  std::string state_of(std::string_view id) {
    // The left join keeps a meeting without a copy record in the result, with NULL in its last two
    // columns.
    return rows(fmt::format("SELECT m.micLocked, m.systemLocked, c.locksApplied, c.hintLocked "
                            "FROM meeting m LEFT JOIN meeting_copied c ON c.meetingId = m.id "
                            "WHERE m.id = '{}'",
                            id));
  }

  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
};

// Each case prepares its own meeting, applies the hints once, and checks both the returned batches
// and the four stored flags. A hint that the roster does not bear out has to leave every flag at
// 0, so that it stays pending.
TEST_F(LockHints, AHintLocksItsChannelOnlyOnceTheLocalRosterAgrees) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> given;
    std::vector<std::string> batch_lines; // per locked channel, its changed lines joined
    const char* after;                    // micLocked|systemLocked|locksApplied|hintLocked
  };
  const Case cases[] = {
      {"mic: the user alone at the microphone",
       [this](const std::string& id) {
         // The hint is bit 1, the microphone. Both lines are expected in the batch, the unassigned
         // one and the one that was Bob's.
         received_meeting(id, "1");
         participant(id, kUser, "mic");
         line(id + "-l1", id, std::nullopt, "microphone");
         line(id + "-l2", id, "bob", "microphone");
       },
       {"-l1,-l2"},
       "1|0|1|1"},
      {"mic: its only speaker is not the user",
       [this](const std::string& id) {
         received_meeting(id, "1");
         participant(id, "ana", "mic");
       },
       {},
       "0|0|0|0"},
      {"mic: two speakers share it",
       [this](const std::string& id) {
         received_meeting(id, "1");
         participant(id, kUser, "mic");
         participant(id, "ana", "mic");
       },
       {},
       "0|0|0|0"},
      {"system: its one speaker was heard there",
       [this](const std::string& id) {
         received_meeting(id, "2");
         participant(id, "ana", "system");
         line(id + "-l1", id, "ana", "system");
       },
       {"-l1"},
       "0|1|2|2"},
      {"system: its one speaker was never heard there",
       [this](const std::string& id) {
         received_meeting(id, "2");
         participant(id, "ana", "system");
         // Ana takes part on the system channel, but her only line is on the microphone, which is
         // not enough to lock the system channel.
         line(id + "-l1", id, "ana", "microphone");
       },
       {},
       "0|0|0|0"},
      {"both hinted, the microphone locked by the user already",
       [this](const std::string& id) {
         meeting(id);
         // Hints of 3 cover both channels. The microphone hint is settled without a batch as the
         // channel is locked already, and hintLocked ends as 2 and not 3, so the user's own lock
         // is not credited to the hint.
         exec(fmt::format("UPDATE meeting SET micLocked = 1, sourceLocks = 3 WHERE id = '{}'", id));
         exec(fmt::format("INSERT INTO meeting_copied (meetingId) VALUES ('{}')", id));
         participant(id, "ana", "system");
         line(id + "-l1", id, "ana", "system");
       },
       {"-l1"},
       "1|1|3|2"},
      {"a settled hint is not tried again",
       [this](const std::string& id) {
         // The roster would agree here, so only the settled bit can keep the channel unlocked.
         received_meeting(id, "1", 1);
         participant(id, kUser, "mic");
       },
       {},
       "0|0|1|0"},
      {"the sender locked nothing",
       [this](const std::string& id) {
         received_meeting(id, "NULL");
         participant(id, kUser, "mic");
       },
       {},
       "0|0|0|0"},
      {"not a received meeting",
       [this](const std::string& id) {
         meeting(id);
         participant(id, kUser, "mic");
         // The hint is there but the copy record is not, and it is the record that makes a meeting
         // a received one.
         exec(fmt::format("UPDATE meeting SET sourceLocks = 1 WHERE id = '{}'", id));
       },
       {},
       "0|0|NULL|NULL"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one database, so each needs ids of its own: c1, c2 and so on, with lines
    // such as c1-l1.
    const std::string id = fmt::format("c{}", ++n);
    c.given(id);
    auto batches = apply_copied_lock_hints(app_, id);
    ASSERT_TRUE(batches) << batches.error().message;
    std::vector<std::string> changed;
    for (const AssignmentBatch& batch : *batches) {
      std::string joined;
      for (const SegmentAssignment& a : batch.assignments) {
        EXPECT_EQ(a.kind, AssignmentKind::Locked);
        // Dropping the meeting's id turns c1-l1 into -l1, which lets the table name lines without
        // knowing the case's number.
        joined += (joined.empty() ? "" : ",") + a.segment_id.substr(id.size());
      }
      changed.push_back(joined);
    }
    EXPECT_EQ(changed, c.batch_lines);
    EXPECT_EQ(state_of(id), c.after);
  }
}

// Settled and locked are separate marks. Unlocking clears hintLocked but leaves locksApplied at 1,
// and that is what stops a second call from locking the channel again against the user's choice.
TEST_F(LockHints, UnlockingAHintLockedChannelEndsItsMarkAndItStaysSettled) {
  received_meeting("m", "1");
  participant("m", kUser, "mic");
  ASSERT_TRUE(apply_copied_lock_hints(app_, "m"));
  EXPECT_EQ(hint_locks_for_meeting(pool(), "m").value_or(-1), 1);

  exec("UPDATE meeting SET micLocked = 0 WHERE id = 'm'");
  EXPECT_EQ(hint_locks_for_meeting(pool(), "m").value_or(-1), 0);
  auto again = apply_copied_lock_hints(app_, "m");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(state_of("m"), "0|0|1|0");
}

TEST_F(LockHints, HintBookkeepingAndItsFailures) {
  received_meeting("m", "2");
  // Settling bit 1 as locked sets it in both marks; settling bit 2 as not locked sets it only in
  // locksApplied. That gives 1 + 2 = 3 there and 1 in hintLocked, while the meeting's own lock
  // columns stay 0.
  ASSERT_TRUE(mark_lock_hint_applied(pool(), "m", 1, true));
  ASSERT_TRUE(mark_lock_hint_applied(pool(), "m", 2, false));
  EXPECT_EQ(state_of("m"), "0|0|3|1");

  exec("DROP TABLE meeting_copied");
  auto hint = apply_copied_lock_hints(app_, "m");
  ASSERT_FALSE(hint);
  EXPECT_EQ(hint.error().message, "Failed to read lock hint for m: no such table: meeting_copied");
  auto record = mark_lock_hint_applied(pool(), "m", 2, false);
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().message,
            "Failed to record lock hint for m: no such table: meeting_copied");
}

} // namespace
} // namespace vorma::app::speaker::store
