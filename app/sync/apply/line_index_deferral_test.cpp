#include "app/sync/apply/line_index_deferral.h"

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "app/database/line_characters.h"
#include "app/sync/apply/testing/apply_fixture.h"
#include "vorma-core/clock.h"

namespace vorma::app::sync {
namespace {

using namespace testing;
using database::testing::rows_text;
using database::testing::try_exec;
using vorma::sync::Changeset;
using vorma::sync::RowChange;

// Lines index themselves as they are written, as before their indexing
// could wait for the end of a batch: the hold is never taken.
constexpr std::string_view kLineByLineIndexing = R"sql(
CREATE TRIGGER test_index_line_by_line BEFORE INSERT ON segment_search_deferral BEGIN
  SELECT RAISE(IGNORE);
END;
)sql";

// Every table as text except the full-text indexes' term storage, whose
// layout depends on how the terms were flushed; the answers of searches on
// both indexes stand in for it. Times of this run (migrations, marks made
// while applying) read "now".
std::map<std::string, std::string> library_state(database::Connection& conn) {
  std::map<std::string, std::string> state;
  const std::string names =
      rows_text(conn, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT IN "
                      "('segment_fts_data', 'segment_fts_idx', 'segment_stem_fts_data', "
                      "'segment_stem_fts_idx', 'segment_char_fts_data', 'segment_char_fts_idx') "
                      "ORDER BY name");
  for (std::size_t start = 0; start < names.size();) {
    const auto end = std::min(names.find(';', start), names.size());
    const std::string name = names.substr(start, end - start);
    state[name] = rows_text(conn, "SELECT * FROM \"" + name + "\" ORDER BY 1");
    start = end + 1;
  }
  for (const char* index : {"segment_fts", "segment_stem_fts"})
    for (const char* query : {"word7", "word1*", "later", "edited OR local", "\"line word\"",
                              "lines", "hello NOT word3", "word12*"})
      state[std::string(index) + " MATCH " + query] =
          rows_text(conn, std::string("SELECT rowid, round(bm25(") + index + "), 6) FROM " + index +
                              " WHERE " + index + " MATCH '" + query + "' ORDER BY rank, rowid");
  for (const char* query : {"\"测 试\"", "\"版\"*", "\"行\" AND word7", "\"ส ว ั ส\""})
    state[std::string("segment_char_fts MATCH ") + query] = rows_text(
        conn, std::string("SELECT rowid, round(bm25(segment_char_fts), 6) FROM segment_char_fts "
                          "WHERE segment_char_fts MATCH '") +
                  query + "' ORDER BY rank, rowid");
  const std::regex now(fmt::format("{}\\d{{5}}(\\.\\d+)?",
                                   static_cast<std::int64_t>(vorma::now_seconds()) / 100000));
  // Each library has a device owner of its own, made when it was opened.
  state["speaker"] = rows_text(conn, "SELECT * FROM speaker WHERE isUser IS NOT 1 ORDER BY 1");
  const std::string owner = rows_text(conn, "SELECT id FROM speaker WHERE isUser = 1");
  for (auto& [name, rows] : state) {
    rows = std::regex_replace(rows, now, "now");
    for (auto at = rows.find(owner); !owner.empty() && at != std::string::npos;
         at = rows.find(owner, at))
      rows.replace(at, owner.size(), "owner");
  }
  return state;
}

// Where two texts first differ, with a little of each from there.
std::string first_difference(const std::string& a, const std::string& b) {
  const auto at = static_cast<std::size_t>(std::ranges::mismatch(a, b).in1 - a.begin());
  return fmt::format("at {}: \"{}\" against \"{}\"", at, a.substr(at, 120), b.substr(at, 120));
}

class LineIndexDeferralTest : public ApplyTest {
protected:
  static RowChange line(int n, std::string_view meeting_id, const std::string& clock,
                        std::string text) {
    return full_row("segment", "line-" + std::to_string(n), clock,
                    {{"meetingId", std::string(meeting_id)}, {"text", std::move(text)}});
  }

  // The received change sets of a first sync and an edit after it: more
  // lines than a batch holds, across two meetings, with a line's later edit
  // and a note among them, a line waiting for its meeting, and then edits of
  // stored lines, new lines of a stored meeting and the waiting line's
  // meeting.
  static std::vector<Changeset> received() {
    std::vector<RowChange> first = {full_row("meeting", kMeeting1, at(1000)),
                                    full_row("meeting", kMeeting2, at(1000))};
    // Every seventh line also holds Chinese and Thai, for the character index.
    for (int n = 0; n < 1500; ++n)
      first.push_back(line(n, n < 900 ? kMeeting1 : kMeeting2, at(1000),
                           "line word" + std::to_string(n) + " hello lines" +
                               (n % 7 == 0 ? " 第" + std::to_string(n) + "行测试版 สวัสดี" : "")));
    first.insert(first.begin() + 1200,
                 some_fields("segment", "line-1100", at(2000), {{"text", "later words"}}));
    first.push_back(full_row("note", "note-1", at(1000),
                             {{"meetingId", std::string(kMeeting1)}, {"segmentId", "line-7"}}));
    first.push_back(line(5000, kMeeting3, at(1000), "waiting line word5000"));

    std::vector<RowChange> second;
    for (int n = 0; n < 1500; n += 97)
      second.push_back(some_fields("segment", "line-" + std::to_string(n), at(3000),
                                   {{"text", "edited word" + std::to_string(n)}}));
    for (int n = 1500; n < 1700; ++n)
      second.push_back(line(n, kMeeting2, at(3000),
                            "new word" + std::to_string(n) + (n % 5 == 0 ? " 新版本" : "")));
    second.push_back(full_row("meeting", kMeeting3, at(3000)));
    return {changeset_of(first), changeset_of(second)};
  }

  static void apply_all(database::DbPool& pool, vorma::sync::Hlc clock) {
    for (const auto& changeset : received()) {
      auto writer = pool.lock_writer();
      ASSERT_TRUE(writer);
      auto tx = writer->connection().begin();
      ASSERT_TRUE(tx);
      auto outcome = apply_changeset(writer->connection(), clock, changeset,
                                     {.sender = device(0xaa), .now_ms = kApplyNowMs});
      ASSERT_EQ(outcome_text(outcome), "applied");
      ASSERT_TRUE(database::commit_transaction(*tx));
    }
  }

  // Lines of this device's own, indexed when they were written, before any
  // received one.
  static void add_local_lines(database::DbPool& pool) {
    auto writer = pool.lock_writer();
    ASSERT_EQ(try_exec(writer->connection(),
                       "INSERT INTO meeting (id, startedAt) VALUES ('local-m', 1);"
                       "INSERT INTO segment (id, meetingId, text, startTime, endTime, source, "
                       "createdAt) VALUES ('local-1', 'local-m', 'local word7 hello', 0, 1, "
                       "'mic', 1), ('local-2', 'local-m', 'local lines', 1, 2, 'mic', 1)"),
              "");
  }
};

// The same received change sets applied with the lines' full-text rows
// written after each batch and, in a second library, line by line as the
// triggers did before: every table, every recorded clock and digest and
// every search answer agree, and the indexes agree with the lines.
TEST_F(LineIndexDeferralTest, BatchedIndexingLeavesTheLibraryAsLineByLineIndexingDid) {
  vorma::testing::TempFolder reference_dir{"vorma-db-reference"};
  auto opened = database::open_library_database(reference_dir.path());
  ASSERT_TRUE(opened) << opened.error().message;
  auto& reference = **opened;
  {
    auto writer = reference.lock_writer();
    ASSERT_EQ(try_exec(writer->connection(), kLineByLineIndexing), "");
  }
  for (database::DbPool* library : {&pool(), &reference}) {
    add_local_lines(*library);
    apply_all(*library, clock);
  }

  auto writer = pool().lock_writer();
  auto reference_writer = reference.lock_writer();
  const auto state = library_state(writer->connection());
  const auto expected = library_state(reference_writer->connection());
  ASSERT_EQ(state.size(), expected.size());
  for (const auto& [name, rows] : expected)
    EXPECT_TRUE(state.at(name) == rows) << name << " " << first_difference(state.at(name), rows);
  EXPECT_EQ(rows_text(writer->connection(), "SELECT count(*) FROM segment"), "1703");
  EXPECT_EQ(rows_text(writer->connection(), "SELECT count(*) FROM segment_search_deferral"), "0");
  for (const char* index : {"segment_fts", "segment_stem_fts", "segment_char_fts"}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(try_exec(writer->connection(), std::string("INSERT INTO ") + index + " (" + index +
                                                 ", rank) VALUES ('integrity-check', 1)"),
              "");
    if (std::string_view(index) == "segment_char_fts") {
      // Every line that holds such characters is there, once, as its spaced text.
      EXPECT_EQ(rows_text(writer->connection(),
                          "SELECT count(*) FROM segment s WHERE (SELECT count(*) FROM "
                          "segment_char_fts c WHERE c.rowid = s.rowid AND c.text IS " +
                              database::spaced_characters_sql("s.text") +
                              ") != " + database::holds_unspaced_characters_sql("s.text")),
                "0");
      EXPECT_NE(rows_text(writer->connection(), "SELECT count(*) FROM segment_char_fts"), "0");
      continue;
    }
    // Every line is found by its own words, once.
    EXPECT_EQ(rows_text(writer->connection(),
                        std::string("SELECT count(*) FROM segment s WHERE (SELECT count(*) FROM ") +
                            index + " WHERE " + index +
                            " MATCH '\"' || s.text || '\"' AND rowid "
                            "= s.rowid) != 1"),
              "0");
  }
}

// Writing a line by itself while batched lines wait would index it twice:
// a deferral leaves nothing to index once the lines are indexed, and lines
// written after it index themselves again.
TEST_F(LineIndexDeferralTest, IndexingEndsTheDeferralAndLaterLinesIndexThemselves) {
  auto writer = pool().lock_writer();
  auto& conn = writer->connection();
  ASSERT_EQ(try_exec(conn, "INSERT INTO meeting (id, startedAt) VALUES ('m', 1)"), "");
  auto insert = [&](const std::string& id, const std::string& text) {
    return try_exec(conn, "INSERT INTO segment (id, meetingId, text, startTime, endTime, source, "
                          "createdAt) VALUES ('" +
                              id + "', 'm', '" + text + "', 0, 1, 'mic', 1)");
  };
  auto found = [&](const std::string& word) {
    return rows_text(conn, "SELECT (SELECT count(*) FROM segment_fts WHERE segment_fts MATCH '" +
                               word +
                               "') || '|' || (SELECT count(*) FROM segment_stem_fts "
                               "WHERE segment_stem_fts MATCH '" +
                               word + "')");
  };
  ASSERT_EQ(insert("a", "alpha"), "");
  LineIndexDeferral deferral;
  ASSERT_TRUE(index_deferred_lines(conn, deferral)); // nothing deferred: nothing to do
  ASSERT_TRUE(defer_line_index(conn, deferral));
  ASSERT_TRUE(defer_line_index(conn, deferral)); // already deferred
  ASSERT_EQ(insert("b", "bravo"), "");
  ASSERT_EQ(insert("c", "charlie"), "");
  EXPECT_EQ(found("bravo"), "0|0");
  ASSERT_TRUE(index_deferred_lines(conn, deferral));
  EXPECT_FALSE(deferral.after_rowid);
  ASSERT_EQ(insert("d", "delta"), "");
  for (const char* word : {"alpha", "bravo", "charlie", "delta"})
    EXPECT_EQ(found(word), "1|1") << word;
  ASSERT_TRUE(index_deferred_lines(conn, deferral));
  EXPECT_EQ(found("alpha"), "1|1");
  EXPECT_EQ(rows_text(conn, "SELECT count(*) FROM segment_search_deferral"), "0");

  // A hold the table does not take defers nothing.
  ASSERT_EQ(try_exec(conn, kLineByLineIndexing), "");
  ASSERT_TRUE(defer_line_index(conn, deferral));
  EXPECT_FALSE(deferral.after_rowid);
  ASSERT_EQ(insert("e", "echo"), "");
  EXPECT_EQ(found("echo"), "1|1");
}

} // namespace
} // namespace vorma::app::sync
