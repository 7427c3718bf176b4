/*
 * Stores activity rows in a test database, reads them back through list_activity_page and checks
 * their order, paging, wording, decoding and JSON. Rows go in through add_row or raw SQL, so a
 * test can store texts for which the enums have no value. Paging is keyed: rows come newest first,
 * with the larger id first among equal start times, and the next request carries the start time
 * and id of the last row received. The row counts here assume pages of 100, so they have to change
 * together with kActivityPageSize.
 */
#include "app/activity/activity_listing.h"

#include <algorithm>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "app/activity/testing/activity_fixture.h"

namespace vorma::app::activity {
namespace {

using testing::StoredRow;

class ActivityListing : public testing::ActivityTest {
protected:
  // Every id of `kind`, page by page as the front end asks, and how many pages it took.
  std::vector<std::int64_t> page_through(ActivityKind kind, int& pages) {
    std::vector<std::int64_t> ids;
    // An empty cursor asks for the newest page; each later request continues after the last row
    // already seen.
    std::optional<ActivityCursor> cursor;
    pages = 0;
    for (;;) {
      auto page = list_activity_page(pool(), kind, cursor);
      // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void. A
      // failed page ends the loop, and the ids gathered so far are returned.
      EXPECT_TRUE(page) << page.error().message;
      if (!page) break;
      ++pages;
      for (const auto& row : *page)
        ids.push_back(row.id);
      // A short page is the last one. Leaving here also keeps the next line from calling back() on
      // an empty page.
      if (page->size() < kActivityPageSize) break;
      // Both values are needed: with the start time alone, the rest of a run of equal times would
      // be either skipped or sent again.
      cursor = ActivityCursor{page->back().started_at, page->back().id};
    }
    return ids;
  }
};

TEST_F(ActivityListing, PagingAcrossEqualStartTimesLosesAndRepeatsNoRow) {
  // Runs of equal start times (of 7, so they straddle every page boundary),
  // inserted out of time order so that ids and times disagree.
  struct Stored {
    double at;
    std::int64_t id;
  };
  std::vector<Stored> expected;
  for (int i = 0; i < 257; ++i) {
    // 257 is prime, so i * 37 % 257 takes each value from 0 to 256 once, in scattered order.
    // Dividing by 7 as integers gives the times 100 to 136, with seven rows each except 136, which
    // gets five. Newest first, page one holds those five, then 13 full runs, then four rows of the
    // run at 122, so the cursor must resume inside that run.
    const double at = 100.0 + ((i * 37) % 257) / 7;
    expected.push_back({at, add_row({.started_at = at})});
    // These connector rows share start times with the model rows and leave gaps in their ids. None
    // of them may show up in the listing or take up room in a page.
    if (i % 3 == 0) add_row({.kind = "mcp", .started_at = at});
  }
  // The order the listing has to follow: later start first, then larger id. The id makes the order
  // total, so there is exactly one right sequence to compare with.
  std::sort(expected.begin(), expected.end(), [](const Stored& a, const Stored& b) {
    return a.at != b.at ? a.at > b.at : a.id > b.id;
  });

  int pages = 0;
  const auto ids = page_through(ActivityKind::Llm, pages);
  // Has to stop the test on a mismatch, since the loop below indexes both lists by the same
  // position.
  ASSERT_EQ(ids.size(), expected.size());
  for (std::size_t i = 0; i < ids.size(); ++i)
    EXPECT_EQ(ids[i], expected[i].id) << "position " << i;
  EXPECT_EQ(std::set<std::int64_t>(ids.begin(), ids.end()).size(), ids.size());
  // 257 rows come as 100, 100 and 57; the short third page ends the paging without a further
  // request.
  EXPECT_EQ(pages, 3);
}

// A full page does not tell the reader whether more rows follow, so one more request is made and
// must succeed with no rows. That empty page counts too, which is why 100 rows take two pages. All
// rows share one start time, so the cursor has only the id to go by.
TEST_F(ActivityListing, ExactlyOneFullPageIsFollowedByAnEmptyOne) {
  for (int i = 0; i < 100; ++i)
    add_row({.started_at = 50});
  int pages = 0;
  EXPECT_EQ(page_through(ActivityKind::Llm, pages).size(), 100u);
  EXPECT_EQ(pages, 2);
}

// The 150 rows have times 10 to 159, so page one covers 159 down to 60 and page two must cover 59
// down to 10. Both rows added in between sort ahead of the cursor and so stay out of page two.
// Paging by an offset of 100 would fail here: the two new rows would push 61 and 60 onto the
// second page again.
TEST_F(ActivityListing, RowsAddedWhilePagingNeverShiftLaterPages) {
  for (int i = 0; i < 150; ++i)
    add_row({.started_at = 10.0 + i});
  auto first = list_activity_page(pool(), ActivityKind::Llm, std::nullopt);
  ASSERT_TRUE(first);
  add_row({.started_at = 10.0 + 149}); // same time as the newest, larger id
  add_row({.started_at = 1000});
  auto second = list_activity_page(pool(), ActivityKind::Llm,
                                   ActivityCursor{first->back().started_at, first->back().id});
  ASSERT_TRUE(second);
  ASSERT_EQ(second->size(), 50u);
  EXPECT_EQ(second->front().started_at, 59.0);
  EXPECT_EQ(second->back().started_at, 10.0);
}

TEST_F(ActivityListing, TextsOfEachReason) {
  // Two meetings cover a title that is present and one that is NULL. A row naming the id 'deleted'
  // covers a meeting that has no record at all.
  exec("INSERT INTO meeting (id, title, startedAt, state) VALUES ('m1', 'Standup', 1, 'ended'), "
       "('m2', NULL, 1, 'ended')");
  struct Case {
    StoredRow row;
    const char* what;
    const char* why;
  };
  // A missing title, a missing meeting and a row without a meeting id all read as "a recording". A
  // model reason outside the known set falls back to "Used" and the label, and an unrecognised
  // connector reason to "made a request", both with an empty why. A connector row without a client
  // name speaks of "An unidentified app".
  const Case cases[] = {
      {{.reason = "summary-manual", .meeting_id = "m1"},
       "Summarised \u201cStandup\u201d",
       "You asked for it"},
      {{.reason = "summary-auto", .meeting_id = "m2"},
       "Summarised a recording",
       "Automatically, once the recording ended"},
      {{.reason = "summary-queued", .meeting_id = "deleted"},
       "Summarised a recording",
       "Automatically, once another summary finished"},
      {{.reason = "metadata", .meeting_id = "m1"},
       "Filled in the details for \u201cStandup\u201d",
       "Automatically, after the summary"},
      {{.reason = "chapters-regenerate"},
       "Regenerated chapters for a recording",
       "You asked for it"},
      {{.reason = "dictation-cleanup"}, "Cleaned up a dictation", "Automatically, after dictation"},
      {{.reason = "dictation-refine"}, "Refined a dictation", "You asked for it"},
      {{.reason = "server-start-prewarm"},
       "Loaded the built-in model",
       "Warmed up ready for later"},
      {{.reason = "server-start-settings"},
       "Loaded the built-in model",
       "You changed your LLM settings"},
      {{.reason = "server-start-download"}, "Loaded the built-in model", "The download finished"},
      {{.reason = "server-start-summary"}, "Loaded the built-in model", "A summary needed it"},
      {{.reason = "server-start-dictation"},
       "Loaded the built-in model",
       "Dictation cleanup needed it"},
      {{.reason = "server-stop-idle"},
       "Unloaded the built-in model",
       "Nothing had needed it for a while"},
      {{.reason = "server-stop-recording"},
       "Unloaded the built-in model",
       "A recording started, freeing memory"},
      {{.reason = "server-stop-settings"},
       "Unloaded the built-in model",
       "You changed your LLM settings"},
      {{.reason = "retired-reason", .label = "gpt-4"}, "Used gpt-4", ""},
      {{.reason = "unknown", .label = "gpt-4"}, "Used gpt-4", ""},
      {{.kind = "mcp", .reason = "mcp-tool", .label = "get-meeting", .client_name = "Claude"},
       "Claude called get-meeting",
       "Requested through the connector"},
      {{.kind = "mcp", .reason = "mcp-tool", .label = "get-meeting"},
       "An unidentified app called get-meeting",
       "Requested through the connector"},
      {{.kind = "mcp", .reason = "mcp-import", .label = "import-file", .client_name = "Cursor"},
       "Cursor called import-file",
       "Requested through the connector"},
      {{.kind = "mcp", .reason = "mcp-prompt", .label = "recap", .client_name = "Claude"},
       "Claude requested prompt recap",
       "Requested through the connector"},
      {{.kind = "mcp",
        .reason = "mcp-resource-read",
        .label = "vorma://m/1",
        .client_name = "Claude"},
       "Claude read vorma://m/1",
       "Requested through the connector"},
      {{.kind = "mcp", .reason = "mcp-resource-list", .client_name = "Claude"},
       "Claude listed resources",
       "Requested through the connector"},
      {{.kind = "mcp", .reason = "mcp-ping"}, "An unidentified app made a request", ""},
  };
  for (const Case& c : cases) {
    // Emptying the table leaves the case's own row as the only one on the page; the meetings stay
    // for the next case.
    exec("DELETE FROM activity");
    add_row(c.row);
    // The kind comes from the stored text, so one loop serves both model and connector cases.
    auto kind = activity_kind_from_name(c.row.kind);
    auto page = list_activity_page(pool(), *kind, std::nullopt);
    ASSERT_TRUE(page) << page.error().message;
    // Checked with ASSERT because front() on an empty page would be undefined behaviour.
    ASSERT_EQ(page->size(), 1u) << c.row.reason;
    EXPECT_EQ(page->front().what, c.what) << c.row.reason;
    EXPECT_EQ(page->front().why, c.why) << c.row.reason;
  }
}

// Unfamiliar stored texts must not cost the user the page. An unfamiliar reason and error code
// both decode to Unknown, an unfamiliar outcome to Ok and an unfamiliar data flow to Unclassified.
// A second row with familiar texts shows that the odd one does not disturb its neighbour.
TEST_F(ActivityListing, StoredTextsOutsideTheSetsAreDecodedNotRefused) {
  add_row({.reason = "retired", .outcome = "timeout", .error_code = "quota", .data_flow = "cloud"});
  add_row(
      {.reason = "metadata", .outcome = "error", .error_code = "network", .data_flow = "hosted"});
  auto page = list_activity_page(pool(), ActivityKind::Llm, std::nullopt);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->size(), 2u);
  // The row added last is listed first, so index 0 is the "metadata" row and index 1 the "retired"
  // one.
  const ActivityRow& known = (*page)[0];
  EXPECT_EQ(known.reason, ActivityReason::Metadata);
  EXPECT_EQ(known.outcome, ActivityOutcome::Error);
  EXPECT_EQ(known.error_code, ActivityErrorCode::Network);
  EXPECT_EQ(known.data_flow, DataFlow::Hosted);
  const ActivityRow& odd = (*page)[1];
  EXPECT_EQ(odd.reason, ActivityReason::Unknown);
  EXPECT_EQ(odd.outcome, ActivityOutcome::Ok);
  EXPECT_EQ(odd.error_code, ActivityErrorCode::Unknown);
  EXPECT_EQ(odd.data_flow, DataFlow::Unclassified);
}

// In contrast to an unfamiliar text, a value that cannot be read as the label fails the whole page
// instead of dropping the row. The update puts a blob where text is expected, and the message must
// keep its fixed prefix ahead of the cause.
TEST_F(ActivityListing, AnUnreadableRowFailsThePage) {
  add_row({});
  exec("UPDATE activity SET label = x'00ff'");
  auto page = list_activity_page(pool(), ActivityKind::Llm, std::nullopt);
  ASSERT_FALSE(page);
  EXPECT_TRUE(page.error().message.starts_with("Failed to read activity log: "))
      << page.error().message;
}

// Comparing the dumped text, not parsed JSON, pins the key order and shows that absent values are
// written as null rather than left out. The title is looked up from the meeting, and details stays
// a string holding JSON, hence the escaped quotes.
TEST_F(ActivityListing, RowJsonKeepsItsKeyOrderAndNulls) {
  exec("INSERT INTO meeting (id, title, startedAt, state) VALUES ('m1', 'Sync', 1, 'ended')");
  add_row({.kind = "mcp",
           .started_at = 12.5,
           .reason = "mcp-tool",
           .label = "get-meeting",
           .meeting_id = "m1",
           .details = R"({"meeting_id":"m1"})",
           .client_name = "Claude"});
  auto page = list_activity_page(pool(), ActivityKind::Mcp, std::nullopt);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->size(), 1u);
  EXPECT_EQ(OrderedJson(page->front()).dump(),
            R"({"id":1,"startedAt":12.5,"kind":"mcp","reason":"mcp-tool","label":"get-meeting",)"
            R"("what":"Claude called get-meeting","why":"Requested through the connector",)"
            R"("durationMs":0,"outcome":"ok","errorCode":null,"meetingId":"m1",)"
            R"("meetingTitle":"Sync","inputChars":null,"outputChars":null,"provider":null,)"
            R"("model":null,"dataFlow":null,"contextTokens":null,"clientName":"Claude",)"
            R"("clientVersion":null,"details":"{\"meeting_id\":\"m1\"}"})");
}

TEST_F(ActivityListing, ClearingOneKindLeavesTheOther) {
  add_row({.kind = "llm"});
  add_row({.kind = "mcp"});
  add_row({.kind = "mcp"});
  ASSERT_TRUE(clear_activity_kind(pool(), ActivityKind::Mcp));
  // rows() joins columns with a bar, so this single line says that one model row is left and no
  // connector group remains.
  EXPECT_EQ(rows("SELECT kind, count(*) FROM activity GROUP BY kind"), "llm|1");
}

} // namespace
} // namespace vorma::app::activity
