/*
 * Checks both halves of the redaction: what is kept of a request's arguments, compared as exact
 * JSON text, and what a scrub changes in rows already stored. The first tests need no database, as
 * the reduction is a function of the tool name and the arguments. The scrub tests write rows
 * through the fixture, run redact_activity_details on the writer connection and compare the stored
 * text afterwards.
 */
#include "app/activity/activity_redaction.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/activity/testing/activity_fixture.h"

namespace vorma::app::activity {
namespace {

// Each case covers one rule of the reduction, and the full text is compared, so a field that slips
// through fails the test. In the first case "speaker_id" is passed but not listed for the tool, so
// it must be missing from the result.
TEST(RedactToolArguments, KeepsIdentifiersAndOnlyTheSizeOfFreeText) {
  // Longer than the 256 characters kept, so the cut is visible in the expected text.
  const std::string long_query(300, 'q');
  struct Case {
    const char* what;
    std::string tool;
    Json arguments;
    std::string expected;
  };
  // In the second case the accented letter is character 256 but takes up bytes 256 and 257, so a
  // cut by bytes would split it. The dictation query is 10 characters in 11 bytes, which shows
  // that sizes count characters too. A title of 12 is a number, so its size is that of its JSON
  // text, two.
  const Case cases[] = {
      {"a long query is cut to 256 characters",
       "search-transcripts",
       {{"query", long_query}, {"limit", 5}, {"unique_by_meeting", true}, {"speaker_id", "s1"}},
       R"({"limit":5,"query":")" + std::string(256, 'q') + R"(","unique_by_meeting":true})"},
      {"the cut counts characters, not bytes",
       "get-meeting",
       {{"meeting_id", std::string(300, 'x').replace(255, 1, "\u00e9")}},
       R"({"meeting_id":")" + std::string(255, 'x') + "\u00e9\"}"},
      {"scalar copy leaves out null, arrays and objects",
       "find-meetings",
       {{"query", nullptr},
        {"participant", Json::array({"a"})},
        {"tag", {{"x", 1}}},
        {"since", 2.5}},
       R"({"since":2.5})"},
      {"a dictation query keeps only its size",
       "find-dictations",
       {{"query", "caf\u00e9 notes"}, {"since", "2024-01-01"}},
       R"({"query":"<10 chars>","since":"2024-01-01"})"},
      {"update-meeting keeps sizes of text, tags and chapters",
       "update-meeting",
       {{"meeting_id", "m1"},
        {"summary", std::string(5000, 's')},
        {"chapters", Json(std::vector<int>(40, 0))},
        {"add_tags", Json::array({"a", "b"})},
        {"notes", nullptr},
        {"title", 12}},
       R"({"add_tags":"<2 items>","chapters":"<40 items>","meeting_id":"m1","notes":"<none>",)"
       R"("summary":"<5000 chars>","title":"<2 chars>"})"},
      {"update-meeting chapters that are not a list are not written",
       "update-meeting",
       {{"chapters", "none"}},
       "{}"},
      {"an object is sized by its JSON text",
       "edit-action-point",
       {{"description", {{"a", 1}}}, {"assignee_speaker_id", "s9"}, {"clear_assignee", false}},
       R"({"assignee_speaker_id":"s9","clear_assignee":false,"description":"<7 chars>"})"},
      {"an audio extension is kept lower-cased",
       "import-file",
       {{"file_path", "/home/u/Interview.M4A"}, {"title", "Interview"}},
       R"({"ext":"m4a","title":"<9 chars>"})"},
      {"other extensions are only 'other'",
       "import-file",
       {{"file_path", "/home/u/plan.docx"}},
       R"({"ext":"other"})"},
      {"a leading dot is no extension",
       "import-file",
       {{"file_path", "/home/u/.mp3"}},
       R"({"ext":"other"})"},
      {"a dot in a folder name is no extension",
       "import-file",
       {{"file_path", "/a.mp3/file"}},
       R"({"ext":"other"})"},
      {"no file path, no ext", "import-file", {{"title", nullptr}}, R"({"title":"<none>"})"},
      {"unnamed keys are never copied", "get-open-meeting", {{"meeting_id", "m1"}}, "{}"},
      {"a tool outside the catalogue keeps only its field count",
       "delete-everything",
       {{"a", 1}, {"b", "two"}, {"c", nullptr}},
       R"({"arguments":"<3 fields>"})"},
      {"arguments that are not an object", "get-meeting", Json::array({"m1"}), "{}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(redact_tool_arguments(c.tool, c.arguments), c.expected) << c.what;
}

// The limit includes its own value: 59 + 3 * 256 + 197 = 1024 bytes is stored, and one more
// character in the id makes 1025 and drops the whole copy. This relies on the 256-character values
// passing through uncut and on plain ASCII, where characters and bytes are equal.
TEST(RedactToolArguments, AnOversizedCopyIsOmittedFromOneByteOver) {
  // {"meeting_id":"M","query":"Q","source":"S","speaker_label":"L"} is 59
  // bytes around its four values; three values of 256 leave the id's length
  // to decide.
  auto arguments = [](std::size_t id_length) {
    return Json{{"meeting_id", std::string(id_length, 'm')},
                {"query", std::string(256, 'q')},
                {"source", std::string(256, 's')},
                {"speaker_label", std::string(256, 'l')}};
  };
  EXPECT_EQ(redact_tool_arguments("search-transcripts", arguments(197)).size(), 1024u);
  EXPECT_EQ(redact_tool_arguments("search-transcripts", arguments(198)),
            R"({"omitted":"arguments too large to record"})");
}

class ActivityScrub : public testing::ActivityTest {};

// Covers what must change and what must stay. Numbers and null under the scrubbed keys, text that
// is not JSON, an array, a NULL and a model row all have to come back exactly as stored. The
// changed objects already have their keys in sorted order, because rewriting sorts them and the
// comparison is on text.
TEST_F(ActivityScrub, ReplacesPeopleTracesOnConnectorRowsOnly) {
  struct Case {
    std::string kind;
    // An empty optional stands for a NULL column, which rows() prints as "NULL" in the comparison
    // at the end.
    std::optional<std::string> stored;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"mcp", R"({"limit":5,"query":"alice budget","speaker_label":"Alice"})",
       R"({"limit":5,"query":"<redacted>","speaker_label":"<redacted>"})"},
      {"mcp", R"({"participant":"bob@example.com","since":"2024"})",
       R"({"participant":"<redacted>","since":"2024"})"},
      {"mcp", R"({"assignee_speaker_id":"s-purged","id":"a1"})",
       R"({"assignee_speaker_id":"<redacted>","id":"a1"})"},
      {"mcp", R"({"assignee_speaker_id":"s-kept","id":"a1"})",
       R"({"assignee_speaker_id":"s-kept","id":"a1"})"},
      {"mcp", R"({"query":5,"participant":null})", R"({"query":5,"participant":null})"},
      {"mcp", "not json", "not json"},
      {"mcp", R"(["query"])", R"(["query"])"},
      {"mcp", std::nullopt, std::nullopt},
      {"llm", R"({"query":"alice"})", R"({"query":"alice"})"},
  };
  // Ids are kept in the order of the cases, so that each stored row can be matched to its
  // expectation by index.
  std::vector<std::int64_t> ids;
  for (const Case& c : cases)
    ids.push_back(add_row({.kind = c.kind, .details = c.stored}));

  {
    // The block ends the transaction and gives the writer back before the rows are read again.
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer);
    auto tx = writer->connection().begin();
    ASSERT_TRUE(tx);
    // The second id matches no row, showing that a list may name people who left no trace in the
    // log.
    const std::vector<std::string> purged = {"s-purged", "s-other"};
    auto done = redact_activity_details(tx->connection(), purged);
    ASSERT_TRUE(done) << done.error().message;
    // An open transaction after the call proves that the scrub neither committed nor rolled back,
    // so it can be one step of a larger change.
    EXPECT_TRUE(writer->connection().in_transaction()); // the caller commits
    ASSERT_TRUE(commit_transaction(*tx));
  }
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(rows("SELECT details FROM activity WHERE id = " + std::to_string(ids[i])),
              cases[i].expected.value_or("NULL"))
        << "case " << i;
}

// Without the table the select cannot even be prepared, so the first of the error texts is
// expected, followed by SQLite's own message. The failure comes back as a value, leaving the
// caller to decide what happens to its transaction.
TEST_F(ActivityScrub, AFailureIsTheCallersToRollBack) {
  exec("DROP TABLE activity");
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  const std::vector<std::string> purged = {"s"};
  auto done = redact_activity_details(writer->connection(), purged);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "Failed to scan activity details: no such table: activity");
}

} // namespace
} // namespace vorma::app::activity
