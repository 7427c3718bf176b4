/*
 * Checks how filter JSON is read and which meetings the search returns for small libraries written
 * with SQL. The filter tests need no database and compare whole structs or exact error sentences.
 * The search tests insert rows through the fixture, search through the shared helper `ids` and
 * compare meeting ids, sorted first where order is not the point. `now` is passed in, so time
 * cut-offs do not depend on the clock.
 */
#include "app/transcript/meeting_search.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::transcript {
namespace {

TEST(MeetingSearchFilters, ReadsObjectsArraysAndBothContentKindForms) {
  // `before` is null, `participant` is missing and one key is unknown; since the whole struct is
  // compared, both filters must end up absent.
  auto object = meeting_search_filters_from_json(
      Json::parse(R"({"since": 1.5, "state": "ended", "limit": 5, "tag": "Ops",
                     "speakerCount": 2, "unknown": true, "before": null,
                     "contentKind": {"import": null}})"));
  ASSERT_TRUE(object) << object.error().message;
  MeetingSearchFilters expected;
  expected.since = 1.5;
  expected.state = "ended";
  expected.limit = 5;
  expected.tag = "Ops";
  expected.speaker_count = 2;
  expected.content_kind = meetings::ContentKind::Import;
  EXPECT_EQ(*object, expected);

  // Absent values need a null to hold their place here, and the bare "import" must read the same
  // as {"import": null}.
  auto array = meeting_search_filters_from_json(
      Json::parse(R"([1.5, null, "ended", 5, null, 2, "Ops", "import"])"));
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(*array, expected);
}

TEST(MeetingSearchFilters, RefusesValuesThatDoNotFit) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Numbers are refused rather than converted: 2.5 is not cut to 2, the string "2" is not parsed,
  // and 18446744073709551615, above the signed 64-bit range, does not wrap to -1. A kind object
  // needs exactly one key, so none and two give the same error.
  const Case cases[] = {
      {R"({"contentKind": "podcast"})",
       "unknown variant `podcast`, expected `meeting` or `import`"},
      {R"({"contentKind": {"import": null, "meeting": null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"contentKind": {}})", "invalid value: map, expected map with a single key"},
      {R"({"contentKind": {"import": 1}})", "invalid type: integer `1`, expected unit variant"},
      {R"({"contentKind": 3})", "invalid type: integer `3`, expected string or map"},
      {R"({"limit": 2.5})", "invalid type: floating point `2.5`, expected i64"},
      {R"({"limit": 18446744073709551615})",
       "invalid value: integer `18446744073709551615`, expected i64"},
      {R"({"speakerCount": "2"})", "invalid type: string \"2\", expected i64"},
      {R"([1, 2, 3])", "invalid length 3, expected struct MeetingSearchFilters with 8 elements"},
      {R"("recent")", "invalid type: string \"recent\", expected struct MeetingSearchFilters"},
  };
  for (const auto& c : cases) {
    auto read = meeting_search_filters_from_json(Json::parse(c.json));
    ASSERT_FALSE(read) << c.json;
    EXPECT_EQ(read.error().message, c.error) << c.json;
  }
}

class MeetingSearch : public database::testing::LibraryTest {
protected:
  // Result order is kept. A failed search is reported with EXPECT, since ASSERT cannot be used in
  // a function that returns a value, and then gives an empty list.
  std::vector<std::string> ids(std::optional<std::string_view> query,
                               const MeetingSearchFilters& filters = {}, double now = 10'000,
                               std::uint8_t mode = 0) {
    auto found = search_meetings(pool(), mode, query, filters, now);
    EXPECT_TRUE(found) << found.error().message;
    std::vector<std::string> out;
    if (found)
      for (const auto& meeting : *found)
        out.push_back(meeting.id);
    return out;
  }
  static std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(MeetingSearch, NullQueryListsTheLatestNonScheduledMeetings) {
  exec("INSERT INTO meeting (id, startedAt, state) VALUES ('a', 1, 'ended'), "
       "('b', 2, 'recording'), ('c', 3, 'crashed'), ('d', 4, 'processing'), ('e', 5, 'ended'), "
       "('f', 6, 'starting'), ('s', 99, 'scheduled')");
  // 's' starts latest, at 99, and would head the list if scheduled meetings were let in. A limit
  // of 5 over the other six drops 'a', the earliest.
  MeetingSearchFilters five;
  five.limit = 5;
  EXPECT_EQ(ids(std::nullopt, five), (std::vector<std::string>{"f", "e", "d", "c", "b"}));
  EXPECT_EQ(ids("   ").size(), 6u);
}

TEST_F(MeetingSearch, EveryWordMustOccurInTitleNotesOrASpeakersLabel) {
  exec("INSERT INTO speaker (id, label) VALUES ('p', 'Budget Owner');"
       "INSERT INTO meeting (id, title, humanNotes, startedAt, state) VALUES "
       "('title', 'Q4 budget', NULL, 1, 'ended'),"
       "('split', 'Q4 sync', 'the BUDGET is tight', 2, 'ended'),"
       "('speaker', 'q4 planning', NULL, 3, 'ended'),"
       "('half', 'Q4 kickoff', NULL, 4, 'ended'),"
       "('pct', 'Grew 100% this year', NULL, 5, 'ended'),"
       "('digits', 'Grew 1000 this year', NULL, 6, 'ended');"
       "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
       "createdAt) VALUES ('s', 'speaker', 'p', 'microphone', '', 0, 1, 1)");
  // Each word may be met in a different place: 'split' has Q4 in its title and BUDGET in its
  // notes, 'speaker' finds the second word in the label of its line's speaker. 'half' has only q4.
  EXPECT_EQ(sorted(ids("q4 budget")), (std::vector<std::string>{"speaker", "split", "title"}));
  // As a LIKE wildcard the percent sign would also let in 'digits', with its 1000.
  EXPECT_EQ(ids("100%"), (std::vector<std::string>{"pct"}));
  // Quotes alone leave no word and match nothing, while a blank query restricts nothing.
  EXPECT_EQ(ids("\"\""), (std::vector<std::string>{}));
  EXPECT_EQ(ids("\"q4\" kick"), (std::vector<std::string>{"half"}));
}

TEST_F(MeetingSearch, ScheduledStateKeepsRecentAndFutureOnesSoonestFirst) {
  // The cut-off is 10,000 - 1800 = 8200. 'gone' counts by its start, 8000, and is out; 'late'
  // counts by its scheduled start, 8300, though its startedAt is 1. The same values give the
  // order: 8300, 11000, 20000.
  const double now = 10'000;
  exec("INSERT INTO meeting (id, startedAt, scheduledStartAt, state) VALUES "
       "('gone', 8000, NULL, 'scheduled'),"  // started over 30 minutes ago
       "('late', 1, 8300, 'scheduled'),"     // scheduled start 28 minutes ago
       "('next', 20000, NULL, 'scheduled')," // no scheduled start: its start counts
       "('soon', 30000, 11000, 'scheduled'),"
       "('ended', 9999, NULL, 'ended')");
  MeetingSearchFilters scheduled;
  scheduled.state = "scheduled";
  EXPECT_EQ(ids(std::nullopt, scheduled, now), (std::vector<std::string>{"late", "soon", "next"}));
  MeetingSearchFilters ended;
  ended.state = "ended";
  EXPECT_EQ(ids(std::nullopt, ended, now), (std::vector<std::string>{"ended"}));
}

TEST_F(MeetingSearch, PeopleTagKindAndTimeFilters) {
  exec("INSERT INTO speaker (id, label) VALUES ('ann', 'Ann Lee'), ('bob', 'Bob'), "
       "('cy', 'Cy');"
       "INSERT INTO meeting (id, startedAt, state, contentKind) VALUES "
       "('both', 10, 'ended', 'meeting'), ('two', 20, 'ended', 'meeting'),"
       "('import', 30, 'ended', 'import');"
       // Ann is a participant and a speaker of 'both': one person, with Bob two.
       "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES "
       "('both', 'ann', 1), ('two', 'bob', 1), ('two', 'cy', 1), ('import', 'ann', 1);"
       "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
       "createdAt) VALUES ('s1', 'both', 'ann', 'microphone', 'x', 0, 1, 1),"
       "('s2', 'both', 'bob', 'system', 'y', 1, 2, 1), ('s3', 'two', 'cy', 'system', 'z', 0, 1, 1);"
       "INSERT INTO tag (id, name, hue, createdAt) VALUES ('t', 'Ops', 1, 1);"
       "INSERT INTO meeting_tag (meetingId, tagId, addedAt) VALUES ('two', 't', 1)");
  struct Case {
    const char* name;
    MeetingSearchFilters filters;
    std::vector<std::string> ids;
  };
  auto with = [](auto set) {
    MeetingSearchFilters f;
    set(f);
    return f;
  };
  // Bob is found by his line in 'both' and as a participant of 'two'. A participant text without
  // words matches nothing. `since` includes an equal start and `before` does not, so 'two',
  // starting at 20, is in the first list only. Expected ids are in alphabetical order.
  const Case cases[] = {
      {"participant", with([](auto& f) { f.participant = " \"lee\" "; }), {"both", "import"}},
      {"speaker of lines", with([](auto& f) { f.participant = "bob"; }), {"both", "two"}},
      {"blank participant", with([](auto& f) { f.participant = " \"\" "; }), {}},
      {"people counted once", with([](auto& f) { f.speaker_count = 2; }), {"both", "two"}},
      {"one person", with([](auto& f) { f.speaker_count = 1; }), {"import"}},
      {"tag", with([](auto& f) { f.tag = "  ops "; }), {"two"}},
      {"import", with([](auto& f) { f.content_kind = meetings::ContentKind::Import; }), {"import"}},
      {"since", with([](auto& f) { f.since = 20; }), {"import", "two"}},
      {"before", with([](auto& f) { f.before = 20; }), {"both"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sorted(ids(std::nullopt, c.filters)), c.ids) << c.name;
}

// Words that speakers' labels hold, and numbers of people, make the search
// walk the meetings in order and stop at the limit; its answers must be those
// of one sorted query over every meeting, ties included.
TEST_F(MeetingSearch, WalkingInOrderAnswersAsOneSortedQuery) {
  // 17 has no common factor with 41, so the 40 ids differ. startedAt takes five values, 0 to 4000,
  // shared by eight meetings each. For every fourth meeting (i * 3) % 4 is 0, so all ten scheduled
  // ones tie at 9000 and a limit of 3 cuts through the tie.
  exec("INSERT INTO speaker (id, label) VALUES ('p1', 'Person 1'), ('p2', 'Person 2'),"
       "('p7', 'Person 7'), ('p17', 'Person 17');"
       // 40 meetings whose starts repeat (ties), ids not in start order, some scheduled.
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
       "INSERT INTO meeting (id, title, startedAt, scheduledStartAt, state) SELECT "
       "printf('m%02d', (i * 17) % 41), 'Sync ' || i, (i * 7) % 5 * 1000.0,"
       " CASE WHEN i % 4 = 0 THEN 9000 + (i * 3) % 4 * 1000 END,"
       " CASE WHEN i % 4 = 0 THEN 'scheduled' ELSE 'ended' END FROM n;"
       // Each meeting has lines of one or two of the speakers.
       "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
       "createdAt) SELECT 'a' || id, id, CASE rowid % 3 WHEN 0 THEN 'p7' WHEN 1 THEN 'p1' "
       "ELSE 'p17' END, 'microphone', 'x', 0, 1, 1 FROM meeting;"
       "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
       "createdAt) SELECT 'b' || id, id, 'p2', 'system', 'y', 1, 2, 1 FROM meeting "
       "WHERE rowid % 2 = 0");
  // The same question as one statement that tests every meeting and sorts.
  const auto one_query = [&](const std::string& where, const char* order, int limit) {
    // No second sort key is given, so tied meetings come in the order SQLite happens to produce,
    // and the search has to match it.
    const std::string found = rows("SELECT id FROM meeting WHERE " + where + " ORDER BY " + order +
                                   " LIMIT " + std::to_string(limit));
    std::vector<std::string> out;
    // For "m01;m02" the passes end at 3 and, with no semicolon left, at the size 7; `at` becomes 8
    // and the loop stops. An empty text gives no ids rather than one empty id.
    for (std::size_t at = 0; at <= found.size() && !found.empty();) {
      const std::size_t end = std::min(found.find(';', at), found.size());
      out.push_back(found.substr(at, end - at));
      at = end + 1;
    }
    return out;
  };
  const auto holds = [](const char* word) {
    return fmt::format("(title LIKE '%{0}%' OR EXISTS (SELECT 1 FROM segment s WHERE "
                       "s.meetingId = meeting.id AND s.speakerId IN (SELECT id FROM speaker "
                       "WHERE label LIKE '%{0}%')))",
                       word);
  };
  const std::string people = "(SELECT COUNT(DISTINCT speakerId) FROM segment WHERE meetingId = "
                             "meeting.id) = 2";
  struct Case {
    const char* name;
    std::optional<std::string> query;
    MeetingSearchFilters filters;
    std::string where;
    const char* order;
  };
  auto with = [](int limit, auto set) {
    MeetingSearchFilters f;
    f.limit = limit;
    set(f);
    return f;
  };
  const auto none = [](auto&) {};
  // "7" is in Person 7 and Person 17 and in titles such as Sync 7, so a word can match either way.
  // Only 30 meetings are not scheduled, so a limit of 100 makes the search run to the end. 8200 is
  // `now` less 30 minutes.
  const Case cases[] = {
      {"a word all labels hold", "person", with(6, none),
       holds("person") + " AND state != 'scheduled'", "startedAt DESC"},
      {"two words", "person 7", with(7, none),
       holds("person") + " AND " + holds("7") + " AND state != 'scheduled'", "startedAt DESC"},
      {"more than match", "person 7", with(100, none),
       holds("person") + " AND " + holds("7") + " AND state != 'scheduled'", "startedAt DESC"},
      {"scheduled", "person", with(3, [](auto& f) { f.state = "scheduled"; }),
       holds("person") +
           " AND state = 'scheduled' AND COALESCE(scheduledStartAt, startedAt) > 8200",
       "COALESCE(scheduledStartAt, startedAt) ASC"},
      {"number of people", std::nullopt, with(5, [](auto& f) { f.speaker_count = 2; }),
       people + " AND state != 'scheduled'", "startedAt DESC"},
  };
  for (const auto& c : cases) {
    const auto expected = one_query(c.where, c.order, static_cast<int>(*c.filters.limit));
    // Two empty lists would be equal, so a case that matches nothing must not pass.
    EXPECT_FALSE(expected.empty()) << c.name;
    EXPECT_EQ(ids(c.query, c.filters), expected) << c.name;
  }
}

TEST_F(MeetingSearch, LimitIsClampedSoTheWriterIsNeverHeldForAnUnboundedRead) {
  // Two more rows than the cap, so the 500 comes from the clamp and not from running out of
  // meetings. Zero and negative limits give one; SQLite itself reads a negative LIMIT as no limit.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 502) "
       "INSERT INTO meeting (id, startedAt, state) SELECT 'm' || i, i, 'ended' FROM n");
  struct Case {
    std::optional<std::int64_t> limit;
    std::size_t count;
  };
  const Case cases[] = {{std::nullopt, 100}, {-1, 1}, {0, 1}, {7, 7}, {10'000, 500}};
  for (const auto& c : cases) {
    MeetingSearchFilters filters;
    filters.limit = c.limit;
    EXPECT_EQ(ids(std::nullopt, filters).size(), c.count) << c.limit.value_or(-999);
  }
}

TEST_F(MeetingSearch, RestrictedScopeHidesMeetingsWithTheAssistantOff) {
  exec("INSERT INTO meeting (id, startedAt, state, agentWorkspaceId) VALUES "
       "('open', 1, 'ended', NULL), ('work', 2, 'ended', 'w1'), ('off', 3, 'ended', 'none')");
  // A NULL workspace must stay visible in mode 2, which a bare `<> 'none'` in SQL would lose, as
  // comparing with NULL is not true.
  EXPECT_EQ(ids(std::nullopt, {}, 0, 2), (std::vector<std::string>{"work", "open"}));
  EXPECT_EQ(ids(std::nullopt, {}, 0, 1).size(), 3u);
}

TEST_F(MeetingSearch, SkipsRowsThatDoNotMap) {
  // SQLite keeps 'soon' as text and sorts text above numbers, so with the latest first the bad row
  // is met before the good one and must not end the read.
  exec("INSERT INTO meeting (id, startedAt, state) VALUES ('good', 2, 'ended'), "
       "('bad', 'soon', 'ended')");
  EXPECT_EQ(ids(std::nullopt), (std::vector<std::string>{"good"}));
}

} // namespace
} // namespace vorma::app::transcript
