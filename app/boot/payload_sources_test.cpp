/*
 * Runs the sources against the fixture's library database, seeded with plain SQL. Most tests go
 * through `answer()`, which fills a slot and parses the text the command would send, so the
 * queries and the JSON writing are checked together. The roster and calendar tests also call a
 * source directly to look at one read by itself. Rows are chosen so that each one is kept or left
 * out for a single reason.
 */
#include "app/boot/payload_sources.h"

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/calendar/testing/registry_entries.h"
#include "app/database/testing/library_fixture.h"
#include "vorma-core/clock.h"

namespace vorma::app::boot {
namespace {

using namespace std::chrono_literals;

class LibraryPayloadSourcesTest : public database::testing::LibraryTest {
protected:
  // The payload of the library as the command answers it.
  Json answer() {
    // A slot gives its payload out once, so each call builds a new one. A wait of 0 ms is enough
    // because `fill_boot_payload` has already finished on this thread.
    LibraryPayloadSources sources(pool_);
    BootPayloadSlot slot;
    fill_boot_payload(slot, sources, settings::CalendarSettings{});
    return Json::parse(answer_boot_payload(slot, 0ms).text);
  }

  static std::vector<std::string> ids(const Json& list) {
    std::vector<std::string> out;
    for (const auto& meeting : list)
      out.push_back(meeting.at("id").get<std::string>());
    return out;
  }
};

TEST_F(LibraryPayloadSourcesTest, ListsTheLibraryAndTheImportsNewestFirst) {
  // The older meeting is inserted first, so the expected "new", "old" has to come from `startedAt`
  // (2 before 1) and not from insertion order.
  exec("INSERT INTO meeting (id, title, state, startedAt) VALUES ('old', 'Old', 'ended', 1)");
  exec("INSERT INTO meeting (id, title, state, startedAt) VALUES ('new', 'New', 'ended', 2)");
  exec("INSERT INTO meeting (id, state, startedAt, scheduledStartAt) "
       "VALUES ('planned', 'scheduled', 0, 9)");
  // With `startedAt` 3 this would head the library list if imports were not kept apart, yet it is
  // expected under "imports" alone.
  exec("INSERT INTO meeting (id, state, startedAt, contentKind, source) "
       "VALUES ('imp', 'ended', 3, 'import', 'imported')");

  const Json payload = answer();
  // A failed read answers null, which has no keys to look up, so the test stops here and prints
  // what it got.
  ASSERT_TRUE(payload.is_object()) << payload.dump();
  EXPECT_EQ(ids(payload["meetings"]), (std::vector<std::string>{"new", "old"}));
  EXPECT_EQ(payload["meetings"][0]["title"], "New");
  // A library row is the meeting's own keys, then its figure (none here).
  EXPECT_TRUE(payload["meetings"][0].contains("unassignedMinutes"));
  EXPECT_TRUE(payload["meetings"][0]["unassignedMinutes"].is_null());
  EXPECT_EQ(ids(payload["imports"]), (std::vector<std::string>{"imp"}));
  EXPECT_FALSE(payload["imports"][0].contains("unassignedMinutes"));

  // Nobody takes part yet; no calendar provider is served.
  EXPECT_EQ(payload["roster"], Json::array());
  EXPECT_EQ(payload["calendarConnections"], 0);
}

TEST_F(LibraryPayloadSourcesTest, TheRosterListsEachMeetingsSpeakers) {
  // "m2" is inserted before "m1", but the roster is expected by meeting id. "ann" is tied to her
  // meeting by a participant row and "bo" only by a segment, and both have to appear. The missing
  // label of "bo" is written as null and its key is kept.
  exec("INSERT INTO meeting (id, state, startedAt) VALUES ('m2', 'ended', 1), ('m1', 'ended', 2)");
  exec("INSERT INTO speaker (id, label, color) VALUES ('ann', 'Ann', 4), ('bo', NULL, 6)");
  exec("INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES ('m2', 'ann', 1)");
  exec("INSERT INTO segment (id, meetingId, speakerId, source, startTime, endTime, createdAt) "
       "VALUES ('s1', 'm1', 'bo', 'system', 0, 1, 1)");

  LibraryPayloadSources sources(pool_);
  auto roster = sources.fetch_meeting_speaker_roster();
  ASSERT_TRUE(roster) << roster.error().message;
  EXPECT_EQ(OrderedJson(*roster).dump(),
            R"([{"meetingId":"m1","speakerId":"bo","speakerLabel":null,"speakerColor":6},)"
            R"({"meetingId":"m2","speakerId":"ann","speakerLabel":"Ann","speakerColor":4}])");
  EXPECT_EQ(answer()["roster"].size(), 2u);
}

TEST_F(LibraryPayloadSourcesTest, LibraryRowCarriesItsUnassignedMinutes) {
  exec("INSERT INTO meeting (id, state, startedAt) VALUES ('m1', 'ended', 5)");
  // 150 unassigned seconds are 2.5 minutes and the row is expected to show 3, so the figure is a
  // whole number that is not cut down to 2.
  exec("INSERT INTO insight_meeting (meetingId, startedAt, endedAt, source, speakerCount, "
       "wordCount, speechSeconds, unassignedSeconds, questionCount, computedAt) "
       "VALUES ('m1', 0, 0, 'auto-detected', 1, 1, 600, 150, 0, 0)");
  exec("DELETE FROM insight_dirty");

  const Json payload = answer();
  ASSERT_TRUE(payload.is_object()) << payload.dump();
  ASSERT_EQ(payload["meetings"].size(), 1u);
  EXPECT_EQ(payload["meetings"][0]["id"], "m1");
  EXPECT_EQ(payload["meetings"][0]["unassignedMinutes"], 3);
}

TEST_F(LibraryPayloadSourcesTest, TagsAreListedForTheMeetingsOfThePayload) {
  // The meeting has to be in one of the payload's lists, because tags are read for the ids of
  // those lists.
  exec("INSERT INTO meeting (id, title, state, startedAt) VALUES ('m1', 'One', 'ended', 1)");
  exec("INSERT INTO tag (id, name, hue, createdAt) VALUES ('t1', 'Work', 264, 0)");
  exec("INSERT INTO meeting_tag (meetingId, tagId, addedAt) VALUES ('m1', 't1', 0)");

  const Json payload = answer();
  ASSERT_TRUE(payload.is_object()) << payload.dump();
  ASSERT_TRUE(payload["tagsByMeetingId"].contains("m1")) << payload.dump();
  EXPECT_EQ(payload["tagsByMeetingId"]["m1"][0]["name"], "Work");
}

TEST_F(LibraryPayloadSourcesTest, UpcomingListsTheScheduledMeetingsOfTheWindow) {
  const double now = now_seconds();
  // "soon" starts in 10 minutes and is listed. "gone" began two hours ago and fails on time alone,
  // while "done" lies 15 minutes ahead and fails on its state alone.
  exec(fmt::format("INSERT INTO meeting (id, state, startedAt, source) VALUES "
                   "('soon', 'scheduled', {}, 'manual'), ('gone', 'scheduled', {}, 'manual'), "
                   "('done', 'ended', {}, 'manual')",
                   now + 600, now - 7200, now + 900));

  const Json payload = answer();
  ASSERT_TRUE(payload.is_object()) << payload.dump();
  EXPECT_EQ(ids(payload["upcoming"]), (std::vector<std::string>{"soon"}));
}

TEST_F(LibraryPayloadSourcesTest, CountsTheRegisteredCalendarAccounts) {
  // A stored row without a provider (a kind this build cannot serve) is not listed.
  exec("INSERT INTO calendar_connection (id, providerKind, status, createdAt, updatedAt) "
       "VALUES ('ek', 'eventKit', 'connected', 1, 1)");
  // Two accounts are registered while the table holds one row of another kind, so a count of 2 can
  // only come from the registry.
  auto registry = std::make_shared<calendar::ProviderRegistry>(nullptr);
  registry->register_provider(calendar::testing::entry_of("g1", "google"));
  registry->register_provider(calendar::testing::entry_of("m1", "microsoft"));
  LibraryPayloadSources sources(pool_, registry);
  EXPECT_EQ(sources.calendar_connection_count(), 2u);
  // The stored row is still there, but without a registry the count is 0.
  EXPECT_EQ(LibraryPayloadSources(pool_).calendar_connection_count(), 0u);
}

} // namespace
} // namespace vorma::app::boot
