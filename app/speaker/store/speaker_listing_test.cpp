/*
 * Fills a test store through small insert helpers, runs the speaker list, the group lookup and the
 * one-speaker detail against it, and compares the answers. Lists are folded into one compact
 * string or dumped as JSON, so order, numbers and nulls are checked in one go. Some tests depend
 * on the pool handing out the reader that was returned last: they check one out, prepare it and
 * give it back just before the call under test. The detail tests reuse the list fixture and add
 * meetings with overlapping speakers and participants.
 */
#include "app/speaker/store/speaker_listing.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/database/pool.h"
#include "app/speaker/testing/store_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker::store {
namespace {

// The helpers paste their arguments straight into SQL text, so ids and names used here must not
// contain a single quote.
class SpeakerListing : public testing::store::StoreLibraryTest {
protected:
  // The fixed createdAt of 2.5 comes back in the expected groups and JSON below; changing it
  // breaks those comparisons.
  void group(std::string_view id, std::string_view name, int hue = 10) {
    exec(fmt::format("INSERT INTO speaker_group (id, name, hue, createdAt) VALUES "
                     "('{}', '{}', {}, 2.5)",
                     id, name, hue));
  }
  void member(std::string_view group_id, std::string_view speaker_id) {
    exec(fmt::format("INSERT INTO speaker_group_member (groupId, speakerId, addedAt) VALUES "
                     "('{}', '{}', 1)",
                     group_id, speaker_id));
  }
  // reviewed_at and clip are pasted without quotes, as SQL expressions: pass "NULL", "5" or
  // "X'00'", not plain text. Embedding and duration are the same for each row because these tests
  // just count references.
  void reference(std::string_view speaker_id, int slot, int ambiguous, const char* reviewed_at,
                 const char* clip) {
    exec(fmt::format("INSERT INTO voice_reference (speakerId, slot, embedding, duration, "
                     "createdAt, ambiguous, reviewedAt, audioClip) VALUES "
                     "('{}', {}, X'0000803F', 8, 1, {}, {}, {})",
                     speaker_id, slot, ambiguous, reviewed_at, clip));
  }

  // "id:meetings:ms:lastSeen" of each entry, in list order.
  std::string listed(const std::optional<std::string>& search) {
    // A failed read becomes part of the string, so a comparison with the expected list shows the
    // error text instead of stopping the test.
    auto entries = list_speakers(pool(), search);
    if (!entries) return "error: " + entries.error().message;
    std::string out;
    for (const SpeakerListEntry& e : *entries)
      out += fmt::format("{}{}:{}:{}:{}", out.empty() ? "" : " ", e.id, e.meeting_count,
                         e.total_speaking_duration_ms,
                         e.last_seen ? fmt::format("{}", *e.last_seen) : "null");
    return out;
  }
};

// Ana's sum is 1999 + 999 + 500 = 3498 ms. Cutting after the sum instead would give 3499 (1999.6 +
// 999.6 + 500), so the figures tell the two ways apart. The user "me" is listed although no line
// here inserts it: the fixture brings that row.
TEST_F(SpeakerListing, ListsStatisticsAndReferenceCountsPerSpeaker) {
  meeting("m1", 1000);
  meeting("m2", 3000);
  speaker("ana", "Ana");
  speaker("bob", "Bob");
  speaker("quiet", "Quiet");
  speaker("anon");
  // 1.9996 s is 1999 ms: each line is cut to whole milliseconds before the sum.
  line("a1", "m1", "ana", "system", 0, 1.9996);
  line("a2", "m1", "ana", "system", 10, 10.9996);
  line("a3", "m2", "ana", "system", 0, 0.5);
  line("b1", "m2", "bob", "system", 0, 2);
  line("n1", "m1", "anon", "system", 0, 1);
  participant("m1", "quiet");              // taking part without a line counts for nothing
  reference("ana", 0, 0, "NULL", "X'00'"); // unreviewed
  reference("ana", 1, 1, "NULL", "X'00'"); // ambiguous
  reference("ana", 2, 0, "5", "X'00'");    // reviewed
  reference("bob", 0, 0, "NULL", "NULL");  // no clip to review

  EXPECT_EQ(listed(std::nullopt),
            "ana:2:3498:3000 bob:1:2000:3000 anon:1:1000:1000 me:0:0:null quiet:0:0:null");
  auto entries = list_speakers(pool(), std::nullopt);
  ASSERT_TRUE(entries) << entries.error().message;
  struct Counts {
    std::string id;
    bool is_user;
    std::int64_t refs, ambiguous, unreviewed;
  };
  // Ana's ambiguous reference has a clip and no review time, yet it is missing from the unreviewed
  // count: of her three references one is ambiguous, one unreviewed and one reviewed. Bob's
  // reference has no clip and so counts in refs alone.
  const Counts expected[] = {{"ana", false, 3, 1, 1},
                             {"bob", false, 1, 0, 0},
                             {"anon", false, 0, 0, 0},
                             {"me", true, 0, 0, 0},
                             {"quiet", false, 0, 0, 0}};
  // An assertion that ends the test, because the loop indexes the expected array by the position
  // in the answer and would run past its end on a longer list.
  ASSERT_EQ(entries->size(), std::size(expected));
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const SpeakerListEntry& e = (*entries)[i];
    SCOPED_TRACE(e.id);
    EXPECT_EQ(e.id, expected[i].id);
    EXPECT_EQ(e.is_user, expected[i].is_user);
    EXPECT_EQ(e.voice_ref_count, expected[i].refs);
    EXPECT_EQ(e.ambiguous_ref_count, expected[i].ambiguous);
    EXPECT_EQ(e.unreviewed_ref_count, expected[i].unreviewed);
  }
}

TEST_F(SpeakerListing, SearchWordsMatchTheLabelOrAnAddress) {
  speaker("north", "North");
  // The same label as the speaker above, but with an address that contains "east". "north east"
  // must find this one through label and address together and leave the other out.
  speaker("northeast", "North");
  speaker("eastern", "Eastern Office");
  speaker("pct", "50% a_b");
  // Would match "50% a_b" if % and _ acted as wildcards: "50%" would then accept 500 and "a_b"
  // would accept axb.
  speaker("pctlike", "500 axb");
  speaker("mailonly");
  email_binding("northeast", "team@east.example");
  email_binding("mailonly", "north.east@example.com");
  struct Case {
    std::optional<std::string> search;
    const char* ids;
  };
  // A missing search and a blank one both list everybody, while a lone quote lists nobody: it is
  // text, but no word is left of it.
  const Case cases[] = {
      {std::nullopt, "eastern,mailonly,me,north,northeast,pct,pctlike"},
      {"  ", "eastern,mailonly,me,north,northeast,pct,pctlike"},
      {"\"", ""},                                   // no word: nobody
      {"north east", "mailonly,northeast"},         // each word in the label or an address
      {"\"north\" \"east\"", "mailonly,northeast"}, // quotes are dropped
      {"NORTH", "mailonly,north,northeast"},        // ASCII case ignored
      {"50% a_b", "pct"},                           // % and _ are literal
      {"office eastern", "eastern"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search.value_or("(none)"));
    auto entries = list_speakers(pool(), c.search);
    ASSERT_TRUE(entries) << entries.error().message;
    std::vector<std::string> ids;
    for (const SpeakerListEntry& e : *entries)
      ids.push_back(e.id);
    // These cases are about who is found, so the list's own order is sorted away.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(fmt::format("{}", fmt::join(ids, ",")), c.ids);
  }
}

TEST_F(SpeakerListing, AnUnreadableRowIsSkipped) {
  speaker("ana", "Ana");
  speaker("odd", "Odd");
  // The value fits SQLite's 64-bit integer but not the 32-bit colour, whose maximum is 2147483647,
  // so this one row cannot be read while the others can.
  exec("UPDATE speaker SET color = 9999999999 WHERE id = 'odd'");
  // Must exist before the list is read, or the warning would be written with nothing capturing it.
  vorma::testing::LogCapture logs;
  EXPECT_EQ(listed(std::nullopt), "ana:0:0:null me:0:0:null");
  EXPECT_TRUE(logs.contains("Skipping malformed speaker list row: "));
}

TEST_F(SpeakerListing, AStatementThatCannotBePreparedIsNamed) {
  exec("DROP TABLE voice_reference");
  {
    // The list is read on the reader returned last; once it has seen the
    // drop, the statement fails as it is prepared.
    auto reader = pool().checkout_reader();
    ASSERT_TRUE(reader);
    // Touching the schema table makes this connection load the schema as it is after the drop. The
    // closing brace then returns the reader, ready for the list to pick up.
    ASSERT_TRUE(reader->connection().execute("SELECT count(*) FROM sqlite_master"));
  }
  const std::string answer = listed(std::nullopt);
  EXPECT_TRUE(answer.starts_with("error: Failed to prepare list_speakers: no such table"))
      << answer;
}

// Counts the statements a connection runs and the parameters of each.
int count_statement(unsigned, void* context, void* stmt, void*) {
  // For SQLITE_TRACE_STMT, SQLite passes the running prepared statement as the third argument; the
  // context is the vector given when the trace was set.
  static_cast<std::vector<int>*>(context)->push_back(
      sqlite3_bind_parameter_count(static_cast<sqlite3_stmt*>(stmt)));
  return 0;
}

// 1201 ids make two full chunks and a rest: 500 + 500 + 201. The speakers with rows sit at the
// seams: s0499 ends the first chunk, s0500 starts the second and s1200 is the very last id. The
// other ids have no row and must simply yield nothing.
TEST_F(SpeakerListing, GroupsOfManySpeakersAreReadInChunksOf500) {
  group("g-b", "beta", 200);
  group("g-a", "Alpha", 100);
  std::vector<std::string> ids;
  for (int i = 0; i < 1201; ++i)
    ids.push_back(fmt::format("s{:04}", i));
  for (const char* id : {"s0000", "s0499", "s0500", "s1200"})
    speaker(id);
  for (const char* id : {"s0000", "s0500", "s1200"})
    member("g-b", id);
  for (const char* id : {"s0499", "s1200"})
    member("g-a", id);

  // The groups are read on the reader returned last: the one traced here.
  std::vector<int> statements;
  {
    auto reader = pool().checkout_reader();
    ASSERT_TRUE(reader);
    // The trace belongs to the connection, not to the checkout, so it stays active after the
    // reader goes back to the pool.
    sqlite3_trace_v2(reader->connection().raw(), SQLITE_TRACE_STMT, count_statement, &statements);
  }
  auto groups = list_groups_for_speakers(pool(), ids);
  {
    // Takes the same reader again to switch the trace off; the vector it writes to is a local of
    // this test and must not be written to after it ends.
    auto reader = pool().checkout_reader();
    ASSERT_TRUE(reader);
    sqlite3_trace_v2(reader->connection().raw(), 0, nullptr, nullptr);
  }
  // Checked after the trace is off, because a failed assertion leaves the test at once.
  ASSERT_TRUE(groups) << groups.error().message;
  // Three entries also prove that no further statement, such as one per speaker, ran on this
  // reader.
  EXPECT_EQ(statements, (std::vector<int>{500, 500, 201}));
  const auto names = [&](const char* id) {
    std::string out;
    for (const SpeakerGroup& g : groups->at(id))
      out += (out.empty() ? "" : ",") + g.name;
    return out;
  };
  // The map holds the speakers that have a group, not one entry per id asked for.
  ASSERT_EQ(groups->size(), 4u);
  EXPECT_EQ(names("s0000"), "beta");
  EXPECT_EQ(names("s0499"), "Alpha");
  EXPECT_EQ(names("s0500"), "beta");
  EXPECT_EQ(names("s1200"), "Alpha,beta"); // by name, case ignored
  // The member count of 3 covers s0000, s0500 and s1200, which fall in three different chunks: it
  // counts the whole group, not the members found in the current chunk.
  EXPECT_EQ(groups->at("s1200")[1], (SpeakerGroup{"g-b", "beta", 200, 2.5, 3}));
}

// Compares the dumped text and not parsed JSON, since parsing would hide a changed key order or
// number form: times print as 1000.0, counts and milliseconds as whole numbers.
TEST_F(SpeakerListing, EntryJsonKeepsTheKeyOrder) {
  meeting("m1", 1000);
  speaker("ana", "Ana", 7);
  exec("UPDATE speaker SET notes = 'n' WHERE id = 'ana'");
  line("a1", "m1", "ana", "system", 0, 1.5);
  group("g-a", "Alpha", 100);
  member("g-a", "ana");
  auto entries = list_speakers(pool(), std::string("ana"));
  ASSERT_TRUE(entries) << entries.error().message;
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ(speaker_list_entry_json(entries->front()).dump(),
            R"({"id":"ana","label":"Ana","notes":"n","meetingCount":1,)"
            R"("totalSpeakingDurationMs":1500,"lastSeen":1000.0,"isUser":false,"color":7,)"
            R"("groups":[{"id":"g-a","name":"Alpha","hue":100,"createdAt":2.5,"memberCount":1}],)"
            R"("voiceRefCount":0,"ambiguousRefCount":0,"unreviewedRefCount":0})");
  // Absent values must be written as null and no groups as an empty array; no key may be dropped.
  // The fields are given by position, so reordering the struct changes what this means.
  SpeakerListEntry bare{"x", std::nullopt, std::nullopt, 0, 0, std::nullopt, true, 1, {}, 0, 0, 0};
  EXPECT_EQ(speaker_list_entry_json(bare).dump(),
            R"({"id":"x","label":null,"notes":null,"meetingCount":0,)"
            R"("totalSpeakingDurationMs":0,"lastSeen":null,"isUser":true,"color":1,"groups":[],)"
            R"("voiceRefCount":0,"ambiguousRefCount":0,"unreviewedRefCount":0})");
}

// One store for the detail tests, seen mainly from ana: two meetings with her lines, one where she
// merely takes part, and others who speak, take part or do both.
class SpeakerDetailRead : public SpeakerListing {
protected:
  void SetUp() override {
    SpeakerListing::SetUp();
    meeting("old", 1000);
    meeting("new", 5000);
    meeting("listed", 9000); // ana only takes part: not one of her meetings
    exec("UPDATE meeting SET title = 'Kick-off' WHERE id = 'old'");
    speaker("ana", "Ana", 7);
    // Lower case on purpose: in byte order "Cy" would come before "bob", so the expected order of
    // the two proves that case is ignored.
    speaker("bob", "bob", 2);
    speaker("Cy", "Cy", 4);
    speaker("dee", "Dee", 9);
    line("a1", "old", "ana", "system", 0, 1.9996);
    line("a2", "old", "ana", "system", 5, 6);
    line("a3", "new", "ana", "system", 0, 0.25);
    line("b1", "old", "bob", "system", 0, 1);
    line("b2", "old", "bob", "system", 2, 3);
    participant("old", "bob"); // speaking and taking part: once
    participant("old", "Cy");  // taking part only: still one of the others
    participant("old", "ana"); // herself: never among the others
    participant("listed", "ana");
    // Gives the third meeting a line of somebody else, so it has speech and must still stay out of
    // ana's meetings.
    line("d1", "listed", "dee", "system", 0, 1);
  }
};

TEST_F(SpeakerDetailRead, GivesEveryMeetingNewestFirstWithTheOthers) {
  auto detail = speaker_meeting_stats(pool(), "ana");
  ASSERT_TRUE(detail) << detail.error().message;
  // The answer has two layers: the result fails when reading fails, and the optional inside is
  // empty when there is no such speaker.
  ASSERT_TRUE(*detail);
  const SpeakerDetail& d = **detail;
  EXPECT_EQ(d.meeting_count, 2);
  // Each line is cut by itself: 1.9996 s gives 1999, 1 s gives 1000 and 0.25 s gives 250, together
  // 3249.
  EXPECT_EQ(d.total_speaking_duration_ms, 1999 + 1000 + 250);
  EXPECT_EQ(d.first_seen, 1000);
  EXPECT_EQ(d.last_seen, 5000);
  ASSERT_EQ(d.meetings.size(), 2u);
  EXPECT_EQ(d.meetings[0].meeting_id, "new");
  EXPECT_TRUE(d.meetings[0].others.empty());
  EXPECT_EQ(d.meetings[1].segment_count, 2);
  // Bob has two lines and a participant row in this meeting but appears once.
  EXPECT_EQ(
      d.meetings[1].others,
      (std::vector<SpeakerRef>{{"bob", "bob", 2}, {"Cy", "Cy", 4}})); // by label, case ignored
  EXPECT_EQ(speaker_detail_json(d).dump(),
            R"({"id":"ana","label":"Ana","notes":null,"meetingCount":2,)"
            R"("totalSpeakingDurationMs":3249,"firstSeen":1000.0,"lastSeen":5000.0,"meetings":[)"
            R"({"meetingId":"new","title":null,"date":5000.0,"segmentCount":1,)"
            R"("speakingDurationMs":250,"others":[]},)"
            R"({"meetingId":"old","title":"Kick-off","date":1000.0,"segmentCount":2,)"
            R"("speakingDurationMs":2999,"others":[{"id":"bob","label":"bob","color":2},)"
            R"({"id":"Cy","label":"Cy","color":4}]}],"isUser":false,"color":7,"groups":[]})");
}

TEST_F(SpeakerDetailRead, ASpeakerWithoutLinesStillHasGroups) {
  group("g-a", "Alpha", 100);
  member("g-a", "Cy");
  auto detail = speaker_meeting_stats(pool(), "Cy");
  ASSERT_TRUE(detail) << detail.error().message;
  ASSERT_TRUE(*detail);
  EXPECT_EQ(speaker_detail_json(**detail).dump(),
            R"({"id":"Cy","label":"Cy","notes":null,"meetingCount":0,)"
            R"("totalSpeakingDurationMs":0,"firstSeen":null,"lastSeen":null,"meetings":[],)"
            R"("isUser":false,"color":4,)"
            R"("groups":[{"id":"g-a","name":"Alpha","hue":100,"createdAt":2.5,"memberCount":1}]})");

  // An unknown id is a successful read with nothing in it, not an error.
  auto none = speaker_meeting_stats(pool(), "nobody");
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(*none);
}

// The list skips such a row with a warning; here the row is the whole answer, so the read fails.
// The text after the id begins like the range error of color_from_column.
TEST_F(SpeakerDetailRead, AnUnreadableSpeakerRowFailsTheDetail) {
  exec("UPDATE speaker SET color = 9999999999 WHERE id = 'ana'");
  auto detail = speaker_meeting_stats(pool(), "ana");
  ASSERT_FALSE(detail);
  EXPECT_TRUE(detail.error().message.starts_with("Failed to fetch speaker detail ana: Integer"))
      << detail.error().message;
}

} // namespace
} // namespace vorma::app::speaker::store
