#include "app/transcript/transcript_search.h"

#include <gtest/gtest.h>

#include <algorithm>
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
      {"text:x OR (y", "\"text:x\" \"OR\" \"(y\"*"},
      {"\"NEAR\"", "\"NEAR\"*"},
      {" \"\" ", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fts_match_expression(c.query), c.expression) << c.query;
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
    auto found = ids("alpha", c.filters);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, c.ids) << c.name;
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
