#include "app/speaker/store/received.h"

#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/pool.h"
#include "app/speaker/received/people.h"
#include "app/speaker/store/speakers.h"
#include "app/speaker/testing/store_fixture.h"

namespace vorma::app::speaker::store {
namespace {

class ReceivedReads : public testing::store::StoreLibraryTest {
protected:
  void copied(std::string_view meeting_id, int hint_locked = 0) {
    exec(fmt::format("INSERT INTO meeting_copied (meetingId, hintLocked) VALUES ('{}', {})",
                     meeting_id, hint_locked));
  }
};

TEST_F(ReceivedReads, ReceivedMeetingsSinceAStartNewestFirst) {
  meeting("phone", 200);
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
  EXPECT_EQ(*ids, (std::vector<std::string>{"copy", "phone", "edge"}));
}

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

TEST_F(ReceivedReads, CopyRecordsAndLockHints) {
  meeting("m");
  meeting("local");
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
  EXPECT_EQ(hint_locks_for_meeting(pool(), "m").value_or(-1), 0);
}

TEST_F(ReceivedReads, ACopiedLineCheckFailsClosed) {
  meeting("m");
  line("own", "m", std::nullopt);
  line("copy", "m", std::nullopt);
  line("odd", "m", std::nullopt);
  exec("UPDATE segment SET copied = 1 WHERE id = 'copy';"
       "UPDATE segment SET copied = 'yes' WHERE id = 'odd'");
  EXPECT_FALSE(is_segment_copied(pool(), "own"));
  EXPECT_TRUE(is_segment_copied(pool(), "copy"));
  EXPECT_TRUE(is_segment_copied(pool(), "odd"));     // unreadable flag
  EXPECT_TRUE(is_segment_copied(pool(), "missing")); // no such line
}

TEST_F(ReceivedReads, ASeriesRowBecomesAMaybeEntry) {
  meeting("m", 1000.5);
  speaker("ana", "Ana", 7);
  const std::string long_text =
      std::string(150, 'a') + std::string(50, 'x') + "\u00e9"; // 201 chars
  struct Case {
    const char* name;
    const char* meeting_id;
    SeriesRow row;
    RosterEntry entry;
  };
  const auto row = [](std::string speaker, double best_end, std::uint64_t hits,
                      std::optional<std::string> text) {
    return SeriesRow{std::move(speaker), {"s1", "s2"}, std::move(text), "system", hits,
                     best_end,           0.25f};
  };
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
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolve_received_row(writer->connection(), c.meeting_id, c.row), c.entry);
  }
}

} // namespace
} // namespace vorma::app::speaker::store
