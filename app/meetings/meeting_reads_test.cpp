/*
 * Tests the shared meeting reads, the join links and the provenance read against a database the
 * fixture sets up, plus two tests that need no database. A test inserts rows with raw SQL, calls a
 * read with the fixture's pool, and compares ids in order, so one check covers both the choice of
 * rows and their sorting. Times are fixed numbers, and reads that depend on the present get theirs
 * as an argument. Rows that must not appear sit beside those that must, often just past a limit.
 * Malformed rows come from text stored in numeric columns, and captured logs show that lists skip
 * them with a warning.
 */
#include "app/meetings/meeting_reads.h"

#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/database/neighbours.h"
#include "app/database/testing/library_fixture.h"
#include "app/meetings/meeting_join.h"
#include "app/meetings/meeting_provenance.h"
#include "app/recording/user_app_registry.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::meetings {
namespace {

using vorma::testing::LogCapture;

// A fixed present, so the window limits below can be hit to the second whatever the real clock
// says.
constexpr double kNow = 1700000000.0;

// Keeps row order, so comparing the result with a literal list checks sorting as well as
// membership.
std::vector<std::string> ids(const std::vector<Meeting>& meetings) {
  std::vector<std::string> out;
  for (const auto& m : meetings)
    out.push_back(m.id);
  return out;
}

// Adds row builders to the library fixture. Columns a test does not name fall back to the table's
// defaults, which some tests rely on.
class MeetingReadsTest : public database::testing::LibraryTest {
protected:
  // A meeting row with the given columns besides id.
  void meeting(const std::string& id, const std::string& columns, const std::string& values) {
    // The values are pasted in as SQL text, so strings must bring their own quotes and an unquoted
    // NULL stays a real null.
    exec(fmt::format("INSERT INTO meeting (id, {}) VALUES ('{}', {})", columns, id, values));
  }
  // Writes startedAt as 0 on purpose: a read that looked there instead of at scheduledStartAt
  // would place the meeting far in the past and fail the window tests. Without an end, the planned
  // end is stored as NULL.
  void scheduled(const std::string& id, double start, std::optional<double> end = std::nullopt) {
    meeting(id, "state, startedAt, scheduledStartAt, scheduledEndAt",
            fmt::format("'scheduled', 0, {}, {}", start, end ? fmt::format("{}", *end) : "NULL"));
  }
};

TEST_F(MeetingReadsTest, FetchMeetingByIdOrNothing) {
  meeting("m1", "title, startedAt, state", "'Standup', 10.5, 'ended'");
  auto found = fetch_meeting(pool(), "m1");
  ASSERT_TRUE(found) << found.error().message;
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->title, "Standup");
  EXPECT_EQ((*found)->source, "auto-detected"); // the column default
  EXPECT_EQ((*found)->content_kind, "meeting");

  // An unknown id is a successful result holding nothing, so callers must check both layers before
  // using the meeting.
  auto missing = fetch_meeting(pool(), "nobody");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
}

TEST_F(MeetingReadsTest, MalformedRowsFailSingleReadsAndAreSkippedInLists) {
  // Text that is not a number keeps the TEXT storage class in a REAL column.
  meeting("bad", "state, startedAt", "'ended', 'soon'");
  meeting("good", "state, startedAt", "'ended', 1");

  // A single read cannot skip its only row, so the mapping error becomes the call's failure, with
  // the id in front.
  auto found = fetch_meeting(pool(), "bad");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message,
            "Failed to fetch meeting bad: Invalid column type Text at index: 2, name: startedAt");

  // Capturing starts after the failed single read, so the warnings found below come from the two
  // list reads.
  LogCapture logs;
  auto list = fetch_by_content_kind(pool(), "meeting");
  ASSERT_TRUE(list);
  EXPECT_EQ(ids(*list), (std::vector<std::string>{"good"}));
  EXPECT_TRUE(
      logs.contains("Skipping malformed meeting row: Invalid column type Text at index: 2"));
  auto library = fetch_library_meetings(pool());
  ASSERT_TRUE(library);
  EXPECT_EQ(library->size(), 1u);
  EXPECT_TRUE(logs.contains("Skipping malformed library row: "));
}

// With 300 s of slack, a start 240 s ahead qualifies and one 360 s ahead does not. Without an end
// the same slack runs the other way: begun 240 s ago is in, 600 s ago is out. "running" also began
// 600 s ago but has an end still to come, which keeps it in. "fallback" sorts first because its
// effective start is 900 s back.
TEST_F(MeetingReadsTest, PromotionCandidatesAroundAStart) {
  const double at = kNow;
  scheduled("in-4-min", at + 240);
  scheduled("in-6-min", at + 360);
  scheduled("running", at - 600, at + 1200);
  scheduled("over", at - 1200, at - 60);
  scheduled("started-10-min-no-end", at - 600);
  scheduled("started-4-min-no-end", at - 240);
  meeting("not-scheduled", "state, startedAt", fmt::format("'ended', {}", at));
  // startedAt stands in when there is no planned start, endedAt for the planned end.
  meeting("fallback", "state, startedAt, endedAt",
          fmt::format("'scheduled', {}, {}", at - 900, at + 60));

  auto candidates = fetch_promotion_candidates(pool(), at);
  ASSERT_TRUE(candidates) << candidates.error().message;
  EXPECT_EQ(ids(*candidates),
            (std::vector<std::string>{"fallback", "running", "started-4-min-no-end", "in-4-min"}));
}

// The lower limit is 1800 s back, so 29 minutes (1740 s) is in and 31 minutes (1860 s) is out.
// "at-window-end" starts exactly 7200 s ahead: the strict upper bound drops it from the windowed
// read, and it returns once there is no window.
TEST_F(MeetingReadsTest, UpcomingMeetingsWithinTheirWindow) {
  scheduled("29-min-ago", kNow - 29 * 60);
  scheduled("31-min-ago", kNow - 31 * 60);
  scheduled("in-1-hour", kNow + 3600);
  scheduled("at-window-end", kNow + 7200);
  scheduled("in-3-hours", kNow + 3 * 3600);
  meeting("recording", "state, startedAt", fmt::format("'recording', {}", kNow));

  auto windowed = fetch_upcoming_meetings(pool(), 7200.0, kNow);
  ASSERT_TRUE(windowed) << windowed.error().message;
  EXPECT_EQ(ids(*windowed), (std::vector<std::string>{"29-min-ago", "in-1-hour"}));

  auto all = fetch_upcoming_meetings(pool(), std::nullopt, kNow);
  ASSERT_TRUE(all);
  EXPECT_EQ(ids(*all),
            (std::vector<std::string>{"29-min-ago", "in-1-hour", "at-window-end", "in-3-hours"}));
}

// "planned" has a later start than the three listed meetings, so it would come first if scheduled
// rows were let in. "imp" is later still and must show up only under its own kind.
TEST_F(MeetingReadsTest, ContentKindListsAreNewestFirstWithoutScheduledRows) {
  meeting("old", "state, startedAt", "'ended', 1");
  meeting("new", "state, startedAt", "'recording', 3");
  meeting("mid", "state, startedAt", "'ended', 2");
  meeting("planned", "state, startedAt", "'scheduled', 4");
  meeting("imp", "state, startedAt, contentKind, source", "'ended', 5, 'import', 'imported'");

  auto meetings = fetch_by_content_kind(pool(), "meeting");
  ASSERT_TRUE(meetings);
  EXPECT_EQ(ids(*meetings), (std::vector<std::string>{"new", "mid", "old"}));
  auto imports = fetch_by_content_kind(pool(), "import");
  ASSERT_TRUE(imports);
  EXPECT_EQ(ids(*imports), (std::vector<std::string>{"imp"}));
}

TEST_F(MeetingReadsTest, LibraryRowsCarryUnassignedMinutesFromCleanInsights) {
  // Only the two durations matter to the figure; the other columns get filler values.
  const auto insight = [&](const std::string& id, double speech, double unassigned) {
    exec(fmt::format(
        "INSERT INTO insight_meeting (meetingId, startedAt, endedAt, source, speakerCount, "
        "wordCount, speechSeconds, unassignedSeconds, questionCount, computedAt) "
        "VALUES ('{}', 0, 0, 'auto-detected', 1, 1, {}, {}, 0, 0)",
        id, speech, unassigned));
  };
  // Descending start times fix the expected order, and each row tests one reason for a figure or
  // its absence. "figure" has 150 s of 600 s, which is 2.5 minutes and rounds to 3. "too-little"
  // is one second under the 120 s minimum. "live" and "dirty" both have 300 s of 600 s, enough by
  // the numbers, but one is still recording and the other is marked dirty. "none" has no insight
  // row.
  meeting("figure", "state, startedAt", "'ended', 5");
  meeting("too-little", "state, startedAt", "'ended', 4");
  meeting("live", "state, startedAt", "'recording', 3");
  meeting("dirty", "state, startedAt", "'ended', 2");
  meeting("none", "state, startedAt", "'ended', 1");
  meeting("imp", "state, startedAt, contentKind", "'ended', 6, 'import'");
  insight("figure", 600, 150);
  insight("too-little", 600, 119);
  insight("live", 600, 300);
  insight("dirty", 600, 300);
  // Text that is no number keeps the TEXT storage class: the row is malformed.
  meeting("garbled", "state, startedAt", "'ended', 2.5");
  exec("INSERT INTO insight_meeting (meetingId, startedAt, endedAt, source, speakerCount, "
       "wordCount, speechSeconds, unassignedSeconds, questionCount, computedAt) "
       "VALUES ('garbled', 0, 0, 'auto-detected', 1, 1, 'lots', 0, 0, 0)");
  // Triggers mark changed meetings dirty; only "dirty" stays so here.
  exec("DELETE FROM insight_dirty");
  // Has to follow the clearing above, which in turn follows the last insert: a later write could
  // mark its meeting dirty again and turn the expected 3 into null.
  exec("INSERT INTO insight_dirty (meetingId, markedAt) VALUES ('dirty', 1)");

  LogCapture logs;
  auto library = fetch_library_meetings(pool());
  ASSERT_TRUE(library) << library.error().message;
  std::vector<std::string> seen;
  for (const auto& row : *library)
    seen.push_back(row.meeting.id + "=" +
                   (row.unassigned_minutes ? std::to_string(*row.unassigned_minutes) : "null"));
  EXPECT_EQ(seen, (std::vector<std::string>{"figure=3", "too-little=null", "live=null",
                                            "dirty=null", "none=null"}));
  // "garbled" is missing from the list above, and the warning names the joined insight column, not
  // one of the meeting's own.
  EXPECT_TRUE(logs.contains("Skipping malformed library row: Invalid column type Text"));
  EXPECT_TRUE(logs.contains("name: insightSpeech"));
}

TEST_F(MeetingReadsTest, LibraryListIsNewestFirstWhateverOrderTheRowsWereWrittenIn) {
  // Written out of order, so that ordering them takes cycles of several moves.
  const double starts[] = {3, 1, 4, 1.5, 9, 2, 6, 5, 8, 7};
  // Whole numbers format without a decimal point, so 3 gives the id "m3" and 1.5 gives "m1.5". The
  // id therefore shows the start time the row must be sorted by.
  for (double start : starts)
    meeting(fmt::format("m{}", start), "state, startedAt", fmt::format("'ended', {}", start));
  auto library = fetch_library_meetings(pool());
  ASSERT_TRUE(library) << library.error().message;
  std::vector<std::string> seen;
  for (const auto& row : *library)
    seen.push_back(row.meeting.id);
  EXPECT_EQ(seen, (std::vector<std::string>{"m9", "m8", "m7", "m6", "m5", "m4", "m3", "m2", "m1.5",
                                            "m1"}));
}

// Checks the rule without a database. The case 600 and 120 sits on both limits at once, 120 s and
// a ratio of exactly 0.2, and must still give 2. Speech of 0 must give nothing, whatever the
// unassigned time. 1e12 s is about 1.67e10 minutes, too many for 32 bits, so it comes back as the
// largest 32-bit value. 209.99 s is just under 3.5 minutes and rounds down to 3.
TEST(UnassignedMinutes, FollowsTheThresholds) {
  struct Case {
    const char* state;
    std::optional<double> speech, unassigned;
    std::optional<std::uint32_t> minutes;
  };
  const Case cases[] = {
      {"ended", 600, 119, std::nullopt},
      {"ended", 600, 150, 3u},            // 2.5 rounds up
      {"ended", 1000, 150, std::nullopt}, // ratio 0.15
      {"ended", 600, 120, 2u},
      {"ended", 0, 300, std::nullopt},
      {"recording", 600, 300, std::nullopt},
      {"ended", std::nullopt, 300, std::nullopt},
      {"ended", 600, std::nullopt, std::nullopt},
      {"ended", 1e12, 1e12, 4294967295u},
      {"ended", 600, 209.99, 3u},
  };
  // An absent duration is printed as -1 when a case fails, to tell it apart from a real 0.
  for (const auto& c : cases)
    EXPECT_EQ(unassigned_minutes(c.state, c.speech, c.unassigned), c.minutes)
        << c.state << " " << c.speech.value_or(-1) << " " << c.unassigned.value_or(-1);
}

TEST_F(MeetingReadsTest, AttendeesInDisplayOrder) {
  meeting("m1", "startedAt", "1");
  exec("INSERT INTO meeting_attendee (meetingId, email, name, responseStatus, isOrganiser, isSelf, "
       "createdAt) VALUES "
       "('m1', 'zed@x.org', 'Zed', 'accepted', 0, 0, 1),"
       "('m1', 'bob@x.org', NULL, 'accepted', 0, 0, 2),"
       "('m1', NULL, 'alice', 'tentative', 0, 0, 3),"
       "('m1', 'me@x.org', 'Me', 'accepted', 0, 1, 4),"
       "('m1', 'boss@x.org', 'Yvonne', 'accepted', 1, 0, 5),"
       "('m1', NULL, NULL, 'needsAction', 0, 0, 6)");
  auto attendees = fetch_meeting_attendees(pool(), "m1");
  ASSERT_TRUE(attendees) << attendees.error().message;
  std::vector<double> order;
  for (const auto& a : *attendees)
    order.push_back(a.created_at);
  EXPECT_EQ(order, (std::vector<double>{5, 4, 6, 3, 2, 1}));
  // Compares the exact text, which pins the key order and the number form (5.0, not 5) as well as
  // the values.
  EXPECT_EQ(nlohmann::ordered_json((*attendees)[0]).dump(),
            R"({"meetingId":"m1","email":"boss@x.org","name":"Yvonne","responseStatus":"accepted",)"
            R"("isOrganiser":true,"isSelf":false,"createdAt":5.0})");
}

TEST_F(MeetingReadsTest, RecordedOnDevice) {
  meeting("local", "startedAt", "1");
  meeting("phone", "startedAt, recordedOn", "1, 'phone'");
  meeting("copied", "startedAt", "1");
  exec("INSERT INTO meeting_copied (meetingId) VALUES ('copied')");
  EXPECT_EQ(*meeting_recorded_on_device(pool(), "local", false), false);
  EXPECT_EQ(*meeting_recorded_on_device(pool(), "phone", false), true);
  EXPECT_EQ(*meeting_recorded_on_device(pool(), "copied", false), true);
  // The same meeting answered true two lines up, so the false here comes from `skip` alone.
  EXPECT_EQ(*meeting_recorded_on_device(pool(), "phone", true), false);
  // An id without a row counts as not from a device; it is not an error.
  EXPECT_EQ(*meeting_recorded_on_device(pool(), "missing", false), false);
}

TEST_F(MeetingReadsTest, QueryStringsCollectsTheFirstColumn) {
  meeting("b", "startedAt", "2");
  meeting("a", "startedAt", "1");
  // query_strings takes a connection, not the pool, so the test holds the writer for all three
  // calls.
  auto writer = pool().lock_writer();
  const std::vector<database::SqlValue> params{std::int64_t{0}};
  auto found =
      query_strings(**writer, "SELECT id FROM meeting WHERE startedAt > ?1 ORDER BY id", params);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (std::vector<std::string>{"a", "b"}));
  // ?1 has no value here; the mismatch must fail the call and not run with a null in its place.
  EXPECT_FALSE(query_strings(**writer, "SELECT id FROM meeting WHERE startedAt > ?1", {}));
  EXPECT_FALSE(query_strings(**writer, "SELECT startedAt FROM meeting", {})); // not text
}

// ---- join links ----

class JoinContextTest : public MeetingReadsTest {
protected:
  // The id doubles as the accountId, so one argument keeps both distinct between connections.
  void connection(const std::string& id, const std::string& kind, const std::string& label) {
    exec(fmt::format("INSERT INTO calendar_connection (id, providerKind, accountId, accountLabel, "
                     "createdAt, updatedAt) VALUES ('{0}', '{1}', '{0}', '{2}', 1, 1)",
                     id, kind, label));
  }
};

// The stored authuser=0 is removed, hs=122 is kept, and the account label is added at the end with
// @ encoded as %40.
TEST_F(JoinContextTest, GoogleMeetLinkOpensUnderTheCalendarsAccount) {
  connection("c1", "google", "me@example.com");
  meeting("m1", "startedAt, calendarSource, calendarConnectionId, meetingUrl",
          "1, 'google', 'c1', 'https://meet.google.com/abc-defg-hij?authuser=0&hs=122'");
  auto url = fetch_meeting_join_context(pool(), "m1");
  ASSERT_TRUE(url) << url.error().message;
  EXPECT_EQ(*url, "https://meet.google.com/abc-defg-hij?hs=122&authuser=me%40example.com");
}

// Each row lacks one condition for the rewrite: "zoom" is not a Meet link, "empty-label" has a
// connection without a label, and "outlook" has another calendar source. All three must keep their
// text unchanged, including an existing authuser=0. A meeting without a link and an unknown id
// both succeed with nothing.
TEST_F(JoinContextTest, OtherLinksAndSourcesComeBackAsStored) {
  connection("c1", "google", "me@example.com");
  connection("c2", "google", "");
  meeting("zoom", "startedAt, calendarSource, calendarConnectionId, meetingUrl",
          "1, 'google', 'c1', 'https://zoom.us/j/123?pwd=x'");
  meeting("empty-label", "startedAt, calendarSource, calendarConnectionId, meetingUrl",
          "1, 'google', 'c2', 'https://meet.google.com/abc?authuser=0'");
  meeting("outlook", "startedAt, calendarSource, meetingUrl",
          "1, 'microsoft', 'https://meet.google.com/abc?authuser=0'");
  meeting("no-link", "startedAt, calendarSource, calendarConnectionId", "1, 'google', 'c1'");
  EXPECT_EQ(*fetch_meeting_join_context(pool(), "zoom"), "https://zoom.us/j/123?pwd=x");
  EXPECT_EQ(*fetch_meeting_join_context(pool(), "empty-label"),
            "https://meet.google.com/abc?authuser=0");
  EXPECT_EQ(*fetch_meeting_join_context(pool(), "outlook"),
            "https://meet.google.com/abc?authuser=0");
  EXPECT_EQ(*fetch_meeting_join_context(pool(), "no-link"), std::nullopt);
  EXPECT_EQ(*fetch_meeting_join_context(pool(), "missing"), std::nullopt);
}

TEST_F(JoinContextTest, EventKitMeetingsUseTheUsersOwnGoogleAccount) {
  connection("c-col", "google", "Colleague@Example.com");
  connection("c-me", "google", "me@example.com");
  meeting("m1", "startedAt, calendarSource, meetingUrl",
          "1, 'eventKit', 'https://meet.google.com/x'");
  exec("INSERT INTO meeting_attendee (meetingId, email, name, responseStatus, isSelf, createdAt) "
       "VALUES ('m1', 'colleague@example.com', 'C', 'accepted', 0, 1),"
       "('m1', 'ME@example.com', 'Me', 'accepted', 1, 2)");
  EXPECT_EQ(*fetch_meeting_join_context(pool(), "m1"),
            "https://meet.google.com/x?authuser=me%40example.com");
}

// A live recording whose meeting id the test sets directly; an empty id means nothing is being
// recorded.
class FixedRecording final : public database::LiveRecording {
public:
  std::optional<std::string> id;
  std::optional<std::string> active_meeting_id() const override { return id; }
};

TEST_F(JoinContextTest, TrayJoinContextFollowsTheLiveMeeting) {
  meeting("with", "startedAt, meetingUrl", "1, 'https://zoom.us/j/1'");
  meeting("without", "startedAt", "1");
  auto recording = std::make_shared<FixedRecording>();
  database::DatabaseNeighbours n;
  // The test keeps its own pointer to the recording that the neighbours share, so later changes to
  // the id are seen by each following call.
  n.recording = recording;
  recording->id = "with";
  EXPECT_FALSE(load_tray_join_context(n)); // no application state yet
  n.pool = pool_;
  EXPECT_TRUE(load_tray_join_context(n));
  recording->id = "without";
  EXPECT_FALSE(load_tray_join_context(n));
  // With no live meeting the answer is false, even though the pool holds a meeting with a link.
  recording->id.reset();
  EXPECT_FALSE(load_tray_join_context(n));

  // The change broadcast asks the same through the lookup it finds on the handle.
  n.join_links = join_link_lookup();
  recording->id = "with";
  EXPECT_TRUE(database::live_meeting_has_join_link(n));
  recording->id = "without";
  EXPECT_FALSE(database::live_meeting_has_join_link(n));
}

// ---- provenance ----

TEST_F(MeetingReadsTest, ProvenanceNamesCausesAndApps) {
  meeting("m1", "startedAt, startCause, stopCause, endApp, userLinkedAt, detectedApp",
          "1, 'callDetected', 'recovered', 'zoom', 12.5, 'chrome.exe'");
  // Provenance takes the meeting already fetched as well as its id, so this read has to succeed
  // first. In the result the stored stop cause 'recovered' comes out as null, and the start app is
  // named from detectedApp, with chrome.exe shown as the browser Chrome.
  auto m = fetch_meeting(pool(), "m1");
  ASSERT_TRUE(m && *m);
  auto p = fetch_meeting_provenance(pool(), "m1", **m, {});
  ASSERT_TRUE(p) << p.error().message;
  EXPECT_EQ(nlohmann::ordered_json(*p).dump(),
            R"({"startCause":"callDetected","stopCause":null,)"
            R"("startApp":{"name":"Chrome","short":"Chrome","browser":true},)"
            R"("endApp":{"name":"Zoom","short":"Zoom","browser":false},"userLinkedAt":12.5})");

  // An unknown id with a blank meeting gives a full object of nulls, so the keys are present
  // either way.
  auto none = fetch_meeting_provenance(pool(), "missing", Meeting{}, {});
  ASSERT_TRUE(none);
  EXPECT_EQ(
      nlohmann::ordered_json(*none).dump(),
      R"({"startCause":null,"stopCause":null,"startApp":null,"endApp":null,"userLinkedAt":null})");
}

TEST(CallApps, DescriptorsFromTheTableAliasesAndTheUsersApps) {
  recording::CallAppCatalogue apps;
  apps.custom.push_back({"jitsi-desktop", "Jitsi", true, 15});
  auto registry = std::make_shared<recording::UserAppRegistry>();
  // The order of registration matters: "jitsi-desktop" belongs to index 15, as in the custom entry
  // above, and "gone-app" to 16, which the last check asks for.
  for (auto key : {"jitsi-desktop", "gone-app"})
    (void)registry->register_key(key);
  apps.registry = registry; // index 16 keeps its key after its app is gone
  // Folds the three descriptor fields into one string, so each line below checks them together.
  const auto d = [&](std::string_view text) {
    const auto a = call_app_for_detected_key(apps, text);
    return a.name + "/" + a.short_label + "/" + (a.browser ? "browser" : "app");
  };
  EXPECT_EQ(d("Microsoft Teams"), "Microsoft Teams/Teams/app");      // display name
  EXPECT_EQ(d("com.microsoft.teams2"), "Microsoft Teams/Teams/app"); // alias
  EXPECT_EQ(d("msedge.exe"), "Edge/Edge/browser");
  EXPECT_EQ(d("Jitsi"), "Jitsi/Jitsi/browser"); // a custom app by name
  // Text that matches nothing is handed back as both name and label, and counts as an app, not a
  // browser.
  EXPECT_EQ(d("Obscure Caller"), "Obscure Caller/Obscure Caller/app");
  EXPECT_EQ(d("teams"), "teams/teams/app"); // keys are not display names
  EXPECT_EQ(call_app_descriptor(apps, 16), (CallAppDescriptor{"gone-app", "gone-app", false}));
}

} // namespace
} // namespace vorma::app::meetings
