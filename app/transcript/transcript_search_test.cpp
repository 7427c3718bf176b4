#include "app/transcript/transcript_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::transcript {
namespace {

TEST(QueryWords, TrimsDropsQuotesAndSplitsAtUnicodeSpace) {
  struct Case {
    const char* query;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"  budget   review ", {"budget", "review"}},
      {"\"\"", {}},
      {" \" \" ", {}},
      {"say \"hi there\"", {"say", "hi", "there"}},
      {"a\u00a0b\u3000c", {"a", "b", "c"}}, // no-break and ideographic spaces
      {"na\"ive", {"naive"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(query_words(c.query), c.words) << c.query;
}

TEST(QueryWords, MatchExpressionQuotesEveryWordAndStarsTheLast) {
  struct Case {
    const char* query;
    std::optional<std::string> expression;
  };
  const Case cases[] = {
      {"budget review", "\"budget\" \"review\"*"},
      {"rev", "\"rev\"*"},
      {"text:x OR (y", "\"text:x\" \"OR\" \"y\"*"},
      {"\"NEAR\"", "\"NEAR\"*"},
      {" \"\" ", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fts_match_expression(c.query), c.expression) << c.query;
}

// Punctuation, symbols and control characters separate words where the
// indexes would see a word end: at a word's ends and beside a character
// written without spaces; between two other characters they stay, as the
// index reads such a word as its tokens in a row.
TEST(QueryWords, SearchWordsAreCutAtMarksAroundThem) {
  struct Case {
    const char* query;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"「資料」", {"資料"}},
      {"“测试版”", {"测试版"}},
      {"(版", {"版"}},
      {"《会議》を", {"会議", "を"}},
      {"测试，版本", {"测试", "版本"}},
      {"iPhone（测试）", {"iPhone", "测试"}},
      {"用户:iPhone", {"用户", "iPhone"}},
      {"3.5元", {"3.5元"}},
      {"don't 3.5 e-mail", {"don't", "3.5", "e-mail"}},
      {"(budget). ¿qué?", {"budget", "qué"}},
      {"ok👍 $100", {"ok", "100"}},
      {"“สวัสดี”", {"สวัสดี"}}, // the vowel and tone marks stay
      {"- 「」 …", {}},
      {"say \"hi there\"", {"say", "hi", "there"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(search_words(c.query), c.words) << c.query;
}

TEST(QueryWords, EachQueryHasItsLookupsInTheOrderTheirHitsAreListed) {
  const std::string b = "\uE000"; // the character index's break mark
  const LineMatch budget{"segment_fts", "\"budget\" \"review\"*"};
  struct Case {
    const char* query;
    bool stemmed;
    std::vector<LineMatch> lookups;
  };
  const Case cases[] = {
      // Latin words and numbers: the word index first, then the character
      // index, which holds those written inside runs of other scripts.
      {"budget review", false, {budget, {"segment_char_fts", budget.expression}}},
      {"meetings",
       true,
       {{"segment_stem_fts", "\"meetings\"*"}, {"segment_char_fts", "\"meetings\"*"}}},
      {"“100”", false, {{"segment_fts", "\"100\"*"}, {"segment_char_fts", "\"100\"*"}}},
      {"한국어 café",
       false,
       {{"segment_fts", "\"한국어\" \"café\"*"}, {"segment_char_fts", "\"한국어\" \"café\"*"}}},
      // Runs of scripts written without spaces: the character index alone,
      // which serves stemmed searches too.
      {"测试版", false, {{"segment_char_fts", "\" 测  试  版 \"*"}}},
      {"测", true, {{"segment_char_fts", "\" 测 \"*"}}},
      {"budget 测试", false, {{"segment_char_fts", "\"budget\" \" 测  试 \"*"}}},
      {"iPhone用户", false, {{"segment_char_fts", "\"iPhone " + b + " 用  户 \"*"}}},
      {"「資料」", false, {{"segment_char_fts", "\" 資  料 \"*"}}},
      {"สวัสดี", true, {{"segment_char_fts", "\" ส  ว  ั  ส  ด  ี \"*"}}},
      {"会議 \"を\"", false, {{"segment_char_fts", "\" 会  議 \" \" を \"*"}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(line_matches(c.query, c.stemmed), c.lookups) << c.query;
  // No word, or a NUL, which FTS5 would read as the end of the expression.
  using namespace std::string_literals;
  for (const std::string& query : {" \"\" "s, "「」"s, "budget\0"s, "测\0试"s})
    EXPECT_TRUE(line_matches(query, false).empty()) << query;
}

TEST(QueryWords, LikePatternsEscapeWildcards) {
  EXPECT_EQ(like_patterns_for_query("100% a_b c\\d"),
            (std::vector<std::string>{"%100\\%%", "%a\\_b%", "%c\\\\d%"}));
  EXPECT_TRUE(like_patterns_for_query("\"\"").empty());
}

class TranscriptSearch : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec("INSERT INTO speaker (id, label) VALUES ('ann', 'Ann'), ('axb', 'axb');"
         "INSERT INTO meeting (id, title, startedAt, state) VALUES "
         "('m1', 'Planning', 100, 'ended'), ('m2', 'Review', 200, 'ended');");
  }

  void line(const char* id, const char* meeting, double start, const char* text,
            const char* speaker = nullptr, const char* source = "microphone") {
    exec(fmt::format("INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, "
                     "endTime, createdAt) VALUES ('{}', '{}', {}, '{}', '{}', {}, {}, 1)",
                     id, meeting, speaker ? fmt::format("'{}'", speaker) : "NULL", source, text,
                     start, start + 1));
  }

  std::vector<std::string> ids(std::string_view query, const SegmentSearchFilters& filters = {},
                               std::uint8_t mode = 0) {
    auto hits = search_segments(pool(), mode, query, filters);
    EXPECT_TRUE(hits) << hits.error().message;
    std::vector<std::string> out;
    if (hits)
      for (const auto& hit : *hits)
        out.push_back(hit.segment.id);
    return out;
  }

  // The hits' ids in name order, for answers whose rank order is not the point.
  std::vector<std::string> sorted_ids(std::string_view query,
                                      const SegmentSearchFilters& filters = {}) {
    auto out = ids(query, filters);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(TranscriptSearch, LastWordMatchesAsPrefixTheOthersWhole) {
  line("s1", "m1", 0, "budget review next week");
  line("s2", "m1", 5, "budgetary concerns");
  line("s3", "m2", 0, "the budget");
  auto prefixed = ids("budg");
  std::sort(prefixed.begin(), prefixed.end());
  EXPECT_EQ(prefixed, (std::vector<std::string>{"s1", "s2", "s3"}));
  EXPECT_EQ(ids("budget rev"), (std::vector<std::string>{"s1"}));
  EXPECT_EQ(ids("budg review"), (std::vector<std::string>{}));
  // FTS5 syntax in the query is literal text, not an operator or a fault.
  EXPECT_EQ(ids("budget OR"), (std::vector<std::string>{}));
  EXPECT_EQ(ids("text:budget (NEAR"), (std::vector<std::string>{}));
  EXPECT_EQ(ids("  \"\"  "), (std::vector<std::string>{}));
}

TEST_F(TranscriptSearch, UniqueByMeetingKeepsTheBestRankedHitAfterFiltering) {
  line("long", "m1", 0, "we talked about the budget and many other things today");
  line("short", "m1", 10, "budget", "ann");
  line("other", "m2", 0, "budget for the review");
  auto all = search_segments(pool(), 0, "budget", {});
  ASSERT_TRUE(all) << all.error().message;
  ASSERT_EQ(all->size(), 3u);
  EXPECT_LE((*all)[0].rank, (*all)[1].rank);
  EXPECT_LE((*all)[1].rank, (*all)[2].rank);

  SegmentSearchFilters unique;
  unique.unique_by_meeting = true;
  auto picked = ids("budget", unique);
  ASSERT_EQ(picked.size(), 2u);
  EXPECT_NE(std::find(picked.begin(), picked.end(), "short"), picked.end());
  EXPECT_EQ(std::find(picked.begin(), picked.end(), "long"), picked.end());

  // The source filter removes the better line before the pick.
  unique.source = "system";
  exec("UPDATE segment SET source = 'system' WHERE id = 'long'");
  EXPECT_EQ(ids("budget", unique), (std::vector<std::string>{"long"}));
}

TEST_F(TranscriptSearch, FiltersNarrowTheHits) {
  line("a", "m1", 0, "alpha", "ann", "microphone");
  line("b", "m2", 1, "alpha", "axb", "system");
  exec("INSERT INTO speaker (id, label) VALUES ('aqb', 'a_b')");
  line("c", "m2", 5, "alpha", "aqb", "microphone");
  struct Case {
    const char* name;
    SegmentSearchFilters filters;
    std::vector<std::string> ids;
  };
  auto with = [](auto set) {
    SegmentSearchFilters f;
    set(f);
    return f;
  };
  const Case cases[] = {
      {"meeting", with([](auto& f) { f.meeting_id = "m1"; }), {"a"}},
      {"since", with([](auto& f) { f.since = 200; }), {"b", "c"}},
      {"until", with([](auto& f) { f.until = 200; }), {"a"}},
      {"source", with([](auto& f) { f.source = "system"; }), {"b"}},
      // The label text is not escaped: '_' is LIKE's any-one-character.
      {"label", with([](auto& f) { f.speaker_label = "a_b"; }), {"b", "c"}},
      {"label case", with([](auto& f) { f.speaker_label = "ANN"; }), {"a"}},
      {"limit", with([](auto& f) { f.limit = 1; }), {"a"}},
      {"offset", with([](auto& f) { f.offset = 2; }), {"c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sorted_ids("alpha", c.filters), c.ids) << c.name;
  }
}

TEST_F(TranscriptSearch, HitsCarryMeetingSpeakerAndNonEmptyNeighbours) {
  line("first", "m1", 0, "opening budget", "ann");
  line("blank", "m1", 1, "");
  line("mid", "m1", 2, "middle words");
  line("last", "m1", 3, "closing budget");
  line("trail", "m1", 4, "");
  auto hits = search_segments(pool(), 0, "budget", {});
  ASSERT_TRUE(hits) << hits.error().message;
  ASSERT_EQ(hits->size(), 2u);
  const auto& opening = (*hits)[0].segment.id == "first" ? (*hits)[0] : (*hits)[1];
  const auto& closing = (*hits)[0].segment.id == "first" ? (*hits)[1] : (*hits)[0];
  EXPECT_EQ(opening.meeting_title, "Planning");
  EXPECT_EQ(opening.meeting_started_at, 100);
  EXPECT_EQ(opening.speaker_label, "Ann");
  EXPECT_EQ(opening.segment.speaker_color, 1);
  EXPECT_EQ(opening.prev_id, std::nullopt);
  EXPECT_EQ(opening.next_id, "mid"); // the empty line is passed over
  EXPECT_EQ(opening.next_text, "middle words");
  EXPECT_EQ(closing.speaker_label, std::nullopt);
  EXPECT_EQ(closing.prev_id, "mid");
  EXPECT_EQ(closing.next_id, std::nullopt);
  EXPECT_EQ(closing.next_text, std::nullopt);
}

TEST_F(TranscriptSearch, StemmedIndexFindsOtherFormsOfAWord) {
  line("one", "m1", 0, "the meeting ran long");
  line("many", "m1", 5, "all meetings ran long");
  SegmentSearchFilters stemmed;
  stemmed.stemmed = true;
  EXPECT_EQ(ids("meetings ran", stemmed).size(), 2u);
  EXPECT_EQ(ids("meetings ran"), (std::vector<std::string>{"many"}));
  EXPECT_EQ(ids("meeting").size(), 2u); // the last word is a prefix either way
}

// A run of Han, Kana, Thai (or Lao, Khmer, Myanmar) characters is found
// anywhere inside a line, from one character up, never across a space or a
// mark of punctuation; words of other scripts are found as before, and the
// filters, the stemmed flag and the one hit per meeting work the same way.
TEST_F(TranscriptSearch, FindsRunsOfScriptsWrittenWithoutSpacesInsideALine) {
  line("zh", "m1", 0, "我们下周五发布测试版。");
  line("zh2", "m1", 5, "测试，版本号待定");
  line("ja", "m2", 0, "明日の会議でミーティングの資料を確認します");
  line("th", "m2", 5, "สวัสดีครับทุกคน วันนี้เราจะคุยเรื่องงบประมาณ");
  line("mix", "m2", 10, "the budget for 测试 is iPhone用户 ok");
  line("en", "m1", 10, "the budget review");
  SegmentSearchFilters stemmed;
  stemmed.stemmed = true;
  SegmentSearchFilters unique;
  unique.unique_by_meeting = true;
  struct Case {
    const char* query;
    SegmentSearchFilters filters;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"测试版", {}, {"zh"}},
      {"测试版", stemmed, {"zh"}},
      {"下周五", {}, {"zh"}},
      {"版", {}, {"zh", "zh2"}},          // one character: every line holding it
      {"测试", {}, {"mix", "zh", "zh2"}}, // beside Latin words and spaces too
      {"测试", unique, {"mix", "zh2"}},   // the shorter line ranks better
      {"试版", {}, {"zh"}},
      {"试版本", {}, {}},         // not across the comma of "测试，版本"
      {"测试 版本", {}, {"zh2"}}, // two words, each anywhere
      {"会議", {}, {"ja"}},
      {"ミーティング", {}, {"ja"}},
      {"資料を確認", {}, {"ja"}},
      {"ครับ", {}, {"th"}},
      {"งบประมาณ", {}, {"th"}},
      {"ั", {}, {"th"}}, // a lone vowel mark is a character too
      {"คุยเรื่อง", stemmed, {"th"}},
      {"budget 测试", {}, {"mix"}},
      {"用户", {}, {"mix"}},
      {"iPhone用户", {}, {"mix"}},
      {"budget", {}, {"en", "mix"}}, // words of other scripts as before
      {"budget rev", {}, {"en"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sorted_ids(c.query, c.filters), c.ids)
        << c.query << (c.filters.stemmed ? " (stemmed)" : "");
  }

  // Edits and deletions leave the character index with the lines.
  exec("UPDATE segment SET text = '新的版本' WHERE id = 'zh'");
  EXPECT_EQ(ids("测试版"), (std::vector<std::string>{}));
  EXPECT_EQ(ids("的版"), (std::vector<std::string>{"zh"}));
  exec("DELETE FROM segment WHERE id = 'ja'");
  EXPECT_EQ(ids("会議"), (std::vector<std::string>{}));
  EXPECT_EQ(ids("版本").size(), 2u);
  auto hits = search_segments(pool(), 0, "号待定", {});
  ASSERT_TRUE(hits) << hits.error().message;
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0].segment.id, "zh2");
  EXPECT_EQ((*hits)[0].meeting_title, "Planning");
  EXPECT_LT((*hits)[0].rank, 0);
}

// The word index holds a run such as "我们用iPhone测试了新版本" as one token; the
// character index holds the Latin words and numbers inside it as tokens of
// their own, so a query of those is looked up there too.
TEST_F(TranscriptSearch, FindsLatinWordsAndNumbersInsideRunsOfOtherScripts) {
  line("zh", "m1", 0, "我们用iPhone测试了新版本");
  line("zh100", "m1", 5, "我们测试了100个用户，3次");
  line("th", "m2", 0, "เราทดสอบiPhone 15 รุ่น3วันนี้");
  line("en", "m2", 5, "the new iPhone 15 launch");
  SegmentSearchFilters stemmed;
  stemmed.stemmed = true;
  SegmentSearchFilters system;
  system.source = "system";
  exec("UPDATE segment SET source = 'system' WHERE id IN ('zh', 'en')");
  struct Case {
    const char* query;
    SegmentSearchFilters filters;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"iPhone", {}, {"en", "th", "zh"}},
      {"iphones", stemmed, {"en"}}, // the character index is matched unstemmed
      {"iPhone", stemmed, {"en", "th", "zh"}},
      {"100", {}, {"zh100"}},
      {"3", {}, {"th", "zh100"}},
      {"15", {}, {"en", "th"}},
      {"iPhone 15", {}, {"en", "th"}},
      {"iPhone", system, {"en", "zh"}}, // the filters hold in both indexes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sorted_ids(c.query, c.filters), c.ids)
        << c.query << (c.filters.stemmed ? " (stemmed)" : "");
  }
}

// A line both indexes find is listed once, at its word-index rank; the lines
// only the character index finds follow in that index's own rank order (with
// one hit per meeting, only for meetings the word index did not give), and a
// page may start or end on either side of that seam.
TEST_F(TranscriptSearch, CharacterIndexHitsFollowTheWordIndexHitsOnce) {
  exec("INSERT INTO meeting (id, title, startedAt, state) VALUES ('m3', 'Retro', 300, 'ended')");
  line("w1", "m1", 0, "iPhone review");
  line("both", "m1", 5, "iPhone 测试");
  line("c1", "m1", 10, "我们用iPhone测试了新版本");
  line("c2", "m2", 0, "用户的iPhone很多");
  line("c3", "m2", 5, "新的iPhone，旧的iPhone");
  line("w3", "m3", 0, "we like the iPhone a lot today");
  auto page = [](std::int64_t limit, std::int64_t offset, bool unique) {
    SegmentSearchFilters f;
    f.limit = limit;
    f.offset = offset;
    f.unique_by_meeting = unique;
    return f;
  };
  struct Case {
    SegmentSearchFilters filters;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {page(50, 0, false), {"w1", "both", "w3", "c3", "c2", "c1"}},
      {page(-1, 0, false), {"w1", "both", "w3", "c3", "c2", "c1"}},
      {page(50, 0, true), {"w1", "w3", "c3"}},
      {page(2, 2, false), {"w3", "c3"}},
      {page(2, 3, false), {"c3", "c2"}},
      {page(10, 5, false), {"c1"}},
      {page(3, 0, false), {"w1", "both", "w3"}},
      {page(1, 2, true), {"c3"}},
      {page(2, 3, true), {}},
  };
  const std::optional<std::uint64_t> first_passes[] = {std::nullopt, 0, 1, 3};
  for (const Case& c : cases)
    for (const auto& first_pass : first_passes) {
      auto hits = first_pass ? internal::search_segments(pool(), 0, "iPhone", c.filters, nullptr,
                                                         *first_pass)
                             : search_segments(pool(), 0, "iPhone", c.filters);
      ASSERT_TRUE(hits) << hits.error().message;
      std::vector<std::string> found;
      for (const auto& hit : *hits)
        found.push_back(hit.segment.id);
      EXPECT_EQ(found, c.ids) << c.filters.limit << " from " << c.filters.offset
                              << (c.filters.unique_by_meeting ? " unique" : "") << ", first pass "
                              << (first_pass ? std::to_string(*first_pass) : "chosen");
    }
}

// Quotation marks, brackets and other punctuation typed around a word do not
// ask for the same marks in the line; a NUL finds nothing instead of failing.
TEST_F(TranscriptSearch, PunctuationInAQuerySeparatesWords) {
  using namespace std::string_literals;
  line("zh", "m1", 0, "我们下周五发布测试版。");
  line("zh2", "m1", 5, "新版本号待定");
  line("ja", "m2", 0, "明日の会議で資料を確認します");
  line("ja2", "m2", 5, "「資料」は明日");
  line("en", "m2", 10, "the budget (draft) is ready");
  struct Case {
    std::string query;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"「資料」", {"ja", "ja2"}},
      {"“测试版”", {"zh"}},
      {"(版", {"zh", "zh2"}},
      {"版本，待定", {"zh2"}},
      {"「会議」「確認」", {"ja"}},
      {"(budget)", {"en"}},
      {"“draft”", {"en"}},
      {"「」", {}},
      {"budget\0"s, {}},
      {"资\0料"s, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sorted_ids(c.query), c.ids) << c.query;
  }
}

TEST_F(TranscriptSearch, SkipsHitsOfAMeetingWithoutAStartAndHidesSwitchedOffMeetings) {
  exec("INSERT INTO meeting (id, startedAt, state, agentWorkspaceId) VALUES "
       "('broken', 'never', 'ended', NULL), ('private', 300, 'ended', 'none')");
  line("ok", "m1", 0, "alpha");
  line("bad", "broken", 0, "alpha");
  line("hidden", "private", 0, "alpha");
  auto everyone = ids("alpha");
  std::sort(everyone.begin(), everyone.end());
  EXPECT_EQ(everyone, (std::vector<std::string>{"hidden", "ok"}));
  EXPECT_EQ(ids("alpha", {}, 2), (std::vector<std::string>{"ok"}));
}

TEST_F(TranscriptSearch, RankTiesGoToTheEarlierLineWithinAMeetingAndOnThePage) {
  // Same text, same rank; the later lines are written first, so the index
  // meets them first.
  line("late1", "m1", 9, "alpha beta");
  line("early1", "m1", 1, "alpha beta");
  line("late2", "m2", 8, "alpha beta");
  line("early2", "m2", 2, "alpha beta");
  SegmentSearchFilters unique;
  unique.unique_by_meeting = true;
  EXPECT_EQ(ids("alpha", unique), (std::vector<std::string>{"early1", "early2"}));
  struct Case {
    std::int64_t limit;
    std::int64_t offset;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {1, 0, {"early1"}},
      {2, 1, {"early2", "late2"}},
      {0, 0, {}},
      {-1, 3, {"late1"}},            // no limit
      {2, -5, {"early1", "early2"}}, // a negative offset is none
      {2, 4, {}},
      {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), {}},
  };
  for (const auto& c : cases) {
    SegmentSearchFilters page;
    page.limit = c.limit;
    page.offset = c.offset;
    EXPECT_EQ(ids("alpha", page), c.ids) << c.limit << " from " << c.offset;
  }
}

TEST_F(TranscriptSearch, AStoppedSearchFailsWithItsOwnText) {
  line("s1", "m1", 0, "alpha");
  SearchStop stop;
  stop.stop();
  auto stopped = search_segments(pool(), 0, "alpha", {}, &stop);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "Failed to query search results: interrupted");
  // The reader it held serves the next search as if nothing had happened.
  SearchStop fresh;
  auto next = search_segments(pool(), 0, "alpha", {}, &fresh);
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_EQ(next->size(), 1u);
  // A stop after the search has answered changes nothing.
  fresh.stop();
  EXPECT_EQ(ids("alpha"), (std::vector<std::string>{"s1"}));
}

TEST_F(TranscriptSearch, ASearchOnTheWriterFallbackIsNeverStopped) {
  line("s1", "m1", 0, "alpha");
  // Readers returned inside a transaction after the file is gone cannot be
  // replaced: the pool falls back to the writer.
  std::filesystem::remove(pool().path());
  for (int i = 0; i < 4; ++i) {
    auto reader = pool().checkout_reader();
    ASSERT_TRUE((*reader)->execute("BEGIN; SELECT count(*) FROM meeting;"));
  }
  ASSERT_EQ(pool().reader_count(), 0u);
  SearchStop stop;
  stop.stop();
  auto found = search_segments(pool(), 0, "alpha", {}, &stop);
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->size(), 1u);
}

// A small library built from a fixed recipe: 12 meetings of 30 lines, four
// speakers (one slot unattributed), a few empty lines, one meeting switched
// off for the assistant. Within a meeting no two lines have the same length and
// no two lines anywhere start at the same time, so BM25 ties inside a meeting
// and start-time ties in the final order cannot make an answer ambiguous.
class RecordedSearch : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec("INSERT INTO speaker (id, label) VALUES ('ann', 'Ann Lee'), ('bob', 'Bob'), "
         "('cy', 'Cy_Ann')");
    static const char* kWords[] = {
        "the",    "a",       "we",      "plan",     "review", "launch", "laundry",  "laud",
        "hiring", "budget",  "meeting", "meetings", "notes",  "agenda", "okay",     "thanks",
        "next",   "quarter", "design",  "call",     "ship",   "friday", "customer", "numbers",
        "due",    "roadmap", "should",  "team",     "sales",  "update", "risk",     "goal",
        "week",   "today",   "data",    "issue",    "fix",    "test",   "demo",     "slide"};
    static const char* kSpeakers[] = {"'ann'", "'bob'", "'cy'", "NULL"};
    std::uint32_t state = 20240611;
    auto next = [&](std::uint32_t n) {
      state = state * 1664525u + 1013904223u;
      return (state >> 8) % n;
    };
    std::string sql;
    for (int m = 0; m < 12; ++m) {
      sql += fmt::format("INSERT INTO meeting (id, title, startedAt, state, agentWorkspaceId) "
                         "VALUES ('m{:02}', 'Call {}', {}, 'ended', {});",
                         m, m, 1000 + m * 100, m == 5 ? "'none'" : "NULL");
      for (int k = 0; k < 30; ++k) {
        std::string text;
        if (k % 11 != 5)
          for (int w = 3 + (k * 7) % 30; w > 0; --w) {
            if (!text.empty()) text += ' ';
            text += next(100) < 3 ? fmt::format("q{}z", next(150)) : kWords[next(40)];
          }
        const std::string id = fmt::format("m{:02}.{:02}", m, k);
        texts_[id] = text;
        sql += fmt::format("INSERT INTO segment (id, meetingId, speakerId, source, text, "
                           "startTime, endTime, createdAt) VALUES ('{}', 'm{:02}', {}, '{}', "
                           "'{}', {}, {}, 1);",
                           id, m, kSpeakers[next(4)], k % 2 ? "system" : "microphone", text,
                           k * 10 + m * 0.001, k * 10 + 9);
      }
    }
    exec(sql);
  }

  // One line per hit: id, rank, speaker label, previous and next line ids.
  // The meeting's title and start and the neighbours' texts are checked
  // against the recipe on the way.
  // With a first pass of the given size, or the search's own choice.
  std::string described(std::string_view query, const SegmentSearchFilters& filters,
                        std::uint8_t mode, std::optional<std::uint64_t> first_pass = {}) {
    auto hits = first_pass
                    ? internal::search_segments(pool(), mode, query, filters, nullptr, *first_pass)
                    : search_segments(pool(), mode, query, filters);
    if (!hits) return "error: " + hits.error().message;
    std::string out;
    for (const SegmentSearchHit& hit : *hits) {
      const int meeting = std::stoi(hit.segment.meeting_id.substr(1));
      EXPECT_EQ(hit.meeting_title, fmt::format("Call {}", meeting)) << hit.segment.id;
      EXPECT_EQ(hit.meeting_started_at, 1000 + meeting * 100) << hit.segment.id;
      EXPECT_EQ(hit.segment.text, texts_[hit.segment.id]);
      if (hit.prev_id) {
        EXPECT_EQ(hit.prev_text, texts_[*hit.prev_id]) << hit.segment.id;
      }
      if (hit.next_id) {
        EXPECT_EQ(hit.next_text, texts_[*hit.next_id]) << hit.segment.id;
      }
      out += fmt::format("{} {:.6g} {} <{} >{}\n", hit.segment.id, hit.rank,
                         hit.speaker_label.value_or("-"), hit.prev_id.value_or("-"),
                         hit.next_id.value_or("-"));
    }
    return out;
  }

  std::map<std::string, std::string> texts_;
};

// The answers of the full statement that ranks, filters and numbers every
// match, recorded once; any faster way to find the lines must give them too.
TEST_F(RecordedSearch, AnswersStayAsRecorded) {
  auto filters = [](auto set) {
    SegmentSearchFilters f;
    set(f);
    return f;
  };
  auto palette = [](SegmentSearchFilters& f) {
    f.limit = 10;
    f.unique_by_meeting = true;
  };
  struct Case {
    const char* name;
    const char* query;
    SegmentSearchFilters filters;
    std::uint8_t mode;
    const char* expected;
  };
  const Case cases[] = {
      {"rare word", "q56z", filters(palette), 0,
       "m06.01 -5.16454 Bob <m06.00 >m06.02\n"
       "m09.06 -4.48698 Ann Lee <m09.04 >m09.07\n"
       "m10.11 -3.96658 Cy_Ann <m10.10 >m10.12\n"
       "m08.04 -3.16023 Cy_Ann <m08.03 >m08.06\n"},
      {"common word", "budget", filters(palette), 0,
       "m07.09 -1.54318 - <m07.08 >m07.10\n"
       "m11.13 -1.33447 Ann Lee <m11.12 >m11.14\n"
       "m04.03 -1.31295 Cy_Ann <m04.02 >m04.04\n"
       "m06.26 -1.287 Ann Lee <m06.25 >m06.28\n"
       "m00.29 -1.28194 Cy_Ann <m00.28 >-\n"
       "m10.09 -1.24279 - <m10.08 >m10.10\n"
       "m02.21 -1.2241 Ann Lee <m02.20 >m02.22\n"
       "m05.07 -1.15057 Ann Lee <m05.06 >m05.08\n"
       "m08.20 -1.13256 Ann Lee <m08.19 >m08.21\n"
       "m03.01 -1.09266 Bob <m03.00 >m03.02\n"},
      {"prefix", "laun", filters(palette), 0,
       "m04.11 -1.71206e-06 Bob <m04.10 >m04.12\n"
       "m03.19 -1.69231e-06 Ann Lee <m03.18 >m03.20\n"
       "m08.09 -1.66825e-06 Cy_Ann <m08.08 >m08.10\n"
       "m00.22 -1.63341e-06 - <m00.21 >m00.23\n"
       "m11.07 -1.58916e-06 Ann Lee <m11.06 >m11.08\n"
       "m06.18 -1.56793e-06 Bob <m06.17 >m06.19\n"
       "m07.02 -1.55066e-06 Ann Lee <m07.01 >m07.03\n"
       "m10.01 -1.53712e-06 - <m10.00 >m10.02\n"
       "m02.15 -1.53043e-06 Cy_Ann <m02.14 >m02.17\n"
       "m05.15 -1.53043e-06 Bob <m05.14 >m05.17\n"},
      {"two-word prefix", "hiring lau", filters(palette), 0,
       "m09.20 -1.2901 Ann Lee <m09.19 >m09.21\n"
       "m08.03 -1.2745 Cy_Ann <m08.02 >m08.04\n"
       "m03.06 -1.25676 Ann Lee <m03.04 >m03.07\n"
       "m04.26 -1.24931 Ann Lee <m04.25 >m04.28\n"
       "m07.19 -1.23467 Cy_Ann <m07.18 >m07.20\n"
       "m11.08 -1.20181 Bob <m11.07 >m11.09\n"
       "m06.04 -1.175 Ann Lee <m06.03 >m06.06\n"
       "m10.07 -1.11688 Cy_Ann <m10.06 >m10.08\n"
       "m05.29 -1.05009 Bob <m05.28 >-\n"
       "m00.14 -1.02956 Bob <m00.13 >m00.15\n"},
      {"common word, every hit", "budget", filters([](auto& f) { f.limit = 12; }), 0,
       "m07.09 -1.54318 - <m07.08 >m07.10\n"
       "m11.13 -1.33447 Ann Lee <m11.12 >m11.14\n"
       "m04.03 -1.31295 Cy_Ann <m04.02 >m04.04\n"
       "m04.06 -1.29468 Bob <m04.04 >m04.07\n"
       "m06.26 -1.287 Ann Lee <m06.25 >m06.28\n"
       "m00.29 -1.28194 Cy_Ann <m00.28 >-\n"
       "m04.19 -1.27192 Bob <m04.18 >m04.20\n"
       "m04.02 -1.24995 Ann Lee <m04.01 >m04.03\n"
       "m10.09 -1.24279 - <m10.08 >m10.10\n"
       "m04.08 -1.23807 Bob <m04.07 >m04.09\n"
       "m02.21 -1.2241 Ann Lee <m02.20 >m02.22\n"
       "m04.04 -1.21045 - <m04.03 >m04.06\n"},
      {"page after the first", "budget", filters([&](auto& f) {
         palette(f);
         f.limit = 4;
         f.offset = 3;
       }),
       0,
       "m06.26 -1.287 Ann Lee <m06.25 >m06.28\n"
       "m00.29 -1.28194 Cy_Ann <m00.28 >-\n"
       "m10.09 -1.24279 - <m10.08 >m10.10\n"
       "m02.21 -1.2241 Ann Lee <m02.20 >m02.22\n"},
      {"every hit past an offset", "plan", filters([](auto& f) {
         f.limit = 5;
         f.offset = 40;
       }),
       0,
       "m11.23 -0.904106 Cy_Ann <m11.22 >m11.24\n"
       "m01.06 -0.880383 Cy_Ann <m01.04 >m01.07\n"
       "m05.06 -0.880383 Bob <m05.04 >m05.07\n"
       "m09.06 -0.880383 Ann Lee <m09.04 >m09.07\n"
       "m10.06 -0.880383 Cy_Ann <m10.04 >m10.07\n"},
      {"prefix without a limit", "q12", filters([](auto& f) { f.limit = -1; }), 0,
       "m01.19 -3.50799 Cy_Ann <m01.18 >m01.20\n"
       "m00.15 -3.33733 Cy_Ann <m00.14 >m00.17\n"
       "m09.15 -3.33733 Bob <m09.14 >m09.17\n"
       "m09.28 -3.25808 Bob <m09.26 >m09.29\n"
       "m10.07 -3.04141 Cy_Ann <m10.06 >m10.08\n"
       "m00.20 -2.97545 Bob <m00.19 >m00.21\n"
       "m01.12 -2.73794 Cy_Ann <m01.11 >m01.13\n"
       "m08.12 -2.73794 Bob <m08.11 >m08.13\n"
       "m05.04 -2.53555 - <m05.03 >m05.06\n"
       "m07.17 -2.48954 Bob <m07.15 >m07.18\n"},
      {"source", "review", filters([&](auto& f) {
         palette(f);
         f.source = "system";
       }),
       0,
       "m01.29 -1.21022 Ann Lee <m01.28 >-\n"
       "m00.11 -1.18202 Cy_Ann <m00.10 >m00.12\n"
       "m10.23 -1.12938 - <m10.22 >m10.24\n"
       "m06.19 -1.08967 Ann Lee <m06.18 >m06.20\n"
       "m04.15 -1.05267 Cy_Ann <m04.14 >m04.17\n"
       "m11.17 -1.02557 Cy_Ann <m11.15 >m11.18\n"
       "m09.11 -1.01809 - <m09.10 >m09.12\n"
       "m07.07 -0.985711 Cy_Ann <m07.06 >m07.08\n"
       "m03.03 -0.95533 Ann Lee <m03.02 >m03.04\n"
       "m08.25 -0.899859 Bob <m08.24 >m08.26\n"},
      {"speaker label", "notes", filters([&](auto& f) {
         palette(f);
         f.speaker_label = "ann";
       }),
       0,
       "m02.18 -1.14252 Ann Lee <m02.17 >m02.19\n"
       "m08.13 -1.05121 Cy_Ann <m08.12 >m08.14\n"
       "m11.23 -1.03844 Cy_Ann <m11.22 >m11.24\n"
       "m07.02 -0.984625 Ann Lee <m07.01 >m07.03\n"
       "m03.22 -0.946476 Ann Lee <m03.21 >m03.23\n"
       "m09.20 -0.892156 Ann Lee <m09.19 >m09.21\n"
       "m00.18 -0.887526 Cy_Ann <m00.17 >m00.19\n"
       "m05.01 -0.860721 Cy_Ann <m05.00 >m05.02\n"
       "m01.14 -0.835488 Ann Lee <m01.13 >m01.15\n"
       "m06.14 -0.835488 Ann Lee <m06.13 >m06.15\n"},
      {"time range", "the", filters([&](auto& f) {
         palette(f);
         f.since = 1300;
         f.until = 1800;
       }),
       0,
       "m05.11 -1.24023 - <m05.10 >m05.12\n"
       "m04.21 -1.22211 Bob <m04.20 >m04.22\n"
       "m07.04 -1.21073 Bob <m07.03 >m07.06\n"
       "m03.06 -1.1638 Ann Lee <m03.04 >m03.07\n"
       "m06.22 -1.08005 Cy_Ann <m06.21 >m06.23\n"},
      {"one meeting", "meeting", filters([](auto& f) {
         f.limit = 6;
         f.meeting_id = "m04";
       }),
       0,
       "m04.21 -0.163018 Bob <m04.20 >m04.22\n"
       "m04.10 -0.161001 - <m04.09 >m04.11\n"
       "m04.06 -0.15524 Bob <m04.04 >m04.07\n"
       "m04.29 -0.153712 Cy_Ann <m04.28 >-\n"
       "m04.09 -0.149018 Bob <m04.08 >m04.10\n"
       "m04.28 -0.144871 - <m04.26 >m04.29\n"},
      {"assistant scope", "budget", filters(palette), 2,
       "m07.09 -1.54318 - <m07.08 >m07.10\n"
       "m11.13 -1.33447 Ann Lee <m11.12 >m11.14\n"
       "m04.03 -1.31295 Cy_Ann <m04.02 >m04.04\n"
       "m06.26 -1.287 Ann Lee <m06.25 >m06.28\n"
       "m00.29 -1.28194 Cy_Ann <m00.28 >-\n"
       "m10.09 -1.24279 - <m10.08 >m10.10\n"
       "m02.21 -1.2241 Ann Lee <m02.20 >m02.22\n"
       "m08.20 -1.13256 Ann Lee <m08.19 >m08.21\n"
       "m03.01 -1.09266 Bob <m03.00 >m03.02\n"
       "m09.14 -1.06062 Cy_Ann <m09.13 >m09.15\n"},
      {"stemmed", "reviews plan", filters([](auto& f) {
         f.limit = 20;
         f.stemmed = true;
       }),
       0,
       "m09.18 -2.28745 Ann Lee <m09.17 >m09.19\n"
       "m00.20 -2.02178 Bob <m00.19 >m00.21\n"
       "m02.20 -2.02062 Cy_Ann <m02.19 >m02.21\n"
       "m00.28 -1.994 Cy_Ann <m00.26 >m00.29\n"
       "m09.06 -1.98955 Ann Lee <m09.04 >m09.07\n"
       "m10.03 -1.98948 Ann Lee <m10.02 >m10.04\n"
       "m11.14 -1.89227 Ann Lee <m11.13 >m11.15\n"
       "m01.28 -1.85652 Cy_Ann <m01.26 >m01.29\n"
       "m10.28 -1.85652 - <m10.26 >m10.29\n"
       "m07.07 -1.72948 Cy_Ann <m07.06 >m07.08\n"
       "m01.20 -1.72252 Bob <m01.19 >m01.21\n"
       "m04.20 -1.69792 Cy_Ann <m04.19 >m04.21\n"
       "m05.03 -1.69206 Cy_Ann <m05.02 >m05.04\n"
       "m09.03 -1.69206 Bob <m09.02 >m09.04\n"
       "m03.03 -1.66753 Ann Lee <m03.02 >m03.04\n"
       "m05.15 -1.57007 Bob <m05.14 >m05.17\n"
       "m06.15 -1.57007 - <m06.14 >m06.17\n"
       "m10.15 -1.57007 Ann Lee <m10.14 >m10.17\n"
       "m03.21 -1.53021 - <m03.20 >m03.22\n"
       "m09.21 -1.53021 Ann Lee <m09.20 >m09.22\n"},
      {"stemmed common word", "meetings", filters([](auto& f) {
         f.limit = 8;
         f.stemmed = true;
       }),
       0,
       "m05.10 -0.194001 Cy_Ann <m05.09 >m05.11\n"
       "m10.19 -0.187706 Cy_Ann <m10.18 >m10.20\n"
       "m10.20 -0.185037 Cy_Ann <m10.19 >m10.21\n"
       "m03.08 -0.184599 Ann Lee <m03.07 >m03.09\n"
       "m01.23 -0.179095 Cy_Ann <m01.22 >m01.24\n"
       "m00.24 -0.178074 - <m00.23 >m00.25\n"
       "m08.18 -0.17391 Bob <m08.17 >m08.19\n"
       "m00.02 -0.171994 - <m00.01 >m00.03\n"},
  };
  // The whole ranking read at once, first passes too small to settle most
  // pages (1, 3) or some (16), and the search's own choice.
  const std::optional<std::uint64_t> first_passes[] = {std::nullopt, 0, 1, 3, 16};
  for (const Case& c : cases)
    for (const auto& first_pass : first_passes)
      EXPECT_EQ(described(c.query, c.filters, c.mode, first_pass), c.expected)
          << c.name << ", first pass " << (first_pass ? std::to_string(*first_pass) : "chosen");
}

SegmentSearchHit hit(const char* id, double start, std::optional<std::string> prev,
                     const char* meeting = "m") {
  SegmentSearchHit h;
  h.segment.id = id;
  h.segment.meeting_id = meeting;
  h.segment.start_time = start;
  h.prev_id = std::move(prev);
  return h;
}

std::vector<std::vector<std::string>> run_ids(std::span<const SegmentSearchHit> hits) {
  std::vector<std::vector<std::string>> out;
  for (const auto& run : group_search_runs(hits)) {
    out.emplace_back();
    for (const auto& h : run)
      out.back().push_back(h.segment.id);
  }
  return out;
}

TEST(GroupSearchRuns, ChainsConsecutiveHitsInTranscriptOrder) {
  // Rank order: c3 best, then a hit of another meeting, then c1 and c2.
  const std::vector<SegmentSearchHit> hits = {hit("c3", 30, "c2"), hit("x", 5, std::nullopt, "n"),
                                              hit("c1", 10, "c0"), hit("c2", 20, "c1"),
                                              hit("lone", 50, "gap")};
  EXPECT_EQ(run_ids(hits),
            (std::vector<std::vector<std::string>>{{"c1", "c2", "c3"}, {"x"}, {"lone"}}));
}

TEST(GroupSearchRuns, HitsWithoutNeighbourHitsStayAlone) {
  const std::vector<SegmentSearchHit> hits = {hit("a", 1, std::nullopt), hit("b", 2, "b"),
                                              hit("c", 3, "zz")};
  EXPECT_EQ(run_ids(hits), (std::vector<std::vector<std::string>>{{"a"}, {"b"}, {"c"}}));
  EXPECT_TRUE(group_search_runs({}).empty());
}

} // namespace
} // namespace vorma::app::transcript
