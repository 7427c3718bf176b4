// Full-text search over a library of 1,000,000 transcript lines in 4,000
// meetings, one line in twenty of them in Chinese: the palette's
// one-hit-per-meeting search for a common word, a rare word, a rare and a
// common word (fewer hits than the page, so the character index is looked up
// too) and a two-word prefix query, and for a Chinese word and a single Chinese character (the
// character index), each beside the index's own ranking of the same match
// (FTS5's ORDER BY rank, the yardstick), the stemmed
// search the assistant's tools ask for (a rare and a common word), the
// palette's meeting and people searches, and the whole palette task
// (meetings, people, lines).
//
// The library is built on the first run into the bench data folder
// (VORMA_BENCH_DATA_DIR overrides it) in one transaction and reused by later
// runs; a half-built one (no completion mark) is built again.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include <fmt/core.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/transcript/meeting_search.h"
#include "app/transcript/palette_search.h"
#include "app/transcript/transcript_search.h"
#include "bench/bench_library.h"

namespace {

using vorma::bench::check;
using vorma::bench::check_result;
using vorma::bench::fixture_id;

using namespace vorma::app::database;
using namespace vorma::app::meetings;
using namespace vorma::app::transcript;

constexpr int kMeetings = 4000;
constexpr int kLinesPerMeeting = 250; // 1,000,000 lines
constexpr int kSpeakers = 200;
constexpr int kRareWords = 20'000;

// Lines of 4 to 18 words: mostly everyday words, now and then one of 20,000
// rare ones, so that queries of both kinds have realistic hit counts.
void fill(DbPool& pool) {
  static const char* kCommon[] = {
      "the",    "budget",  "roadmap",  "we",       "should", "ship",    "friday", "review",
      "design", "call",    "notes",    "agenda",   "okay",   "thanks",  "next",   "quarter",
      "plan",   "meeting", "meetings", "customer", "launch", "numbers", "hiring", "deadline"};
  constexpr int kCommonCount = sizeof(kCommon) / sizeof(kCommon[0]);
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> common(0, kCommonCount - 1);
  std::uniform_int_distribution<int> rare(0, kRareWords - 1);
  std::uniform_int_distribution<int> length(4, 18);
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> speaker(0, kSpeakers - 1);
  // Chinese lines: words of one to three characters, written without spaces.
  static const char* kChinese[] = {"我们", "下周五", "发布", "测试版", "预算", "会议", "客户",
                                   "计划", "设计",   "招聘", "路线图", "数字", "谢谢", "好的",
                                   "季度", "截止",   "日期", "的",     "了",   "是"};
  constexpr int kChineseCount = sizeof(kChinese) / sizeof(kChinese[0]);
  std::uniform_int_distribution<int> chinese(0, kChineseCount - 1);

  auto writer = pool.lock_writer();
  check_result(writer, "writer");
  auto& conn = writer->connection();
  auto tx = conn.begin();
  check_result(tx, "begin");
  auto speaker_row = conn.prepare("INSERT INTO speaker (id, label) VALUES (?1, ?2)");
  auto meeting_row = conn.prepare("INSERT INTO meeting (id, title, startedAt, endedAt, state) "
                                  "VALUES (?1, ?2, ?3, ?4, 'ended')");
  auto line_row = conn.prepare(
      "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
      "createdAt) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  check_result(speaker_row, "prepare speaker");
  check_result(meeting_row, "prepare meeting");
  check_result(line_row, "prepare segment");

  for (int s = 0; s < kSpeakers; ++s) {
    check(speaker_row->bind_all(fixture_id(3, s), fmt::format("Person {}", s)), "bind speaker");
    check_result(speaker_row->run(), "insert speaker");
  }
  std::uint64_t line_number = 0;
  for (int m = 0; m < kMeetings; ++m) {
    const std::string meeting_id = fixture_id(1, m);
    const double start = 1.6e9 + m * 3600.0;
    check(meeting_row->bind_all(meeting_id, fmt::format("Weekly {} review", m), start,
                                start + 2400.0),
          "bind meeting");
    check_result(meeting_row->run(), "insert meeting");
    for (int k = 0; k < kLinesPerMeeting; ++k) {
      std::string text;
      if (percent(rng) < 5) {
        for (int w = length(rng); w > 0; --w)
          text += percent(rng) < 8 ? "，" : kChinese[chinese(rng)];
        text += "。";
      } else {
        for (int w = length(rng); w > 0; --w) {
          if (!text.empty()) text += ' ';
          if (percent(rng) < 3)
            text += fmt::format("zeta{}", rare(rng));
          else
            text += kCommon[common(rng)];
        }
      }
      check(line_row->bind_all(fixture_id(2, line_number++), meeting_id,
                               fixture_id(3, speaker(rng)), k % 2 ? "system" : "microphone", text,
                               k * 9.0, k * 9.0 + 8.5, start + k * 9.0),
            "bind segment");
      check_result(line_row->run(), "insert segment");
    }
  }
  check(commit_transaction(*tx), "commit");
  check(conn.execute("PRAGMA wal_checkpoint(TRUNCATE); ANALYZE"), "checkpoint");
}

std::shared_ptr<DbPool> open_library() {
  return vorma::bench::open_built_library(VORMA_BENCH_DATA_DIR, "transcript-search-v2",
                                          "1,000,000-line library", fill);
}

DbPool& library() {
  static std::shared_ptr<DbPool> pool = open_library();
  return *pool;
}

void run_search(benchmark::State& state, const char* query, SegmentSearchFilters filters) {
  DbPool& pool = library();
  std::size_t hits = 0;
  for (auto _ : state) {
    auto found = search_segments(pool, 0, query, filters);
    if (!found) {
      state.SkipWithError(found.error().message.c_str());
      return;
    }
    hits = found->size();
    benchmark::DoNotOptimize(found->data());
  }
  state.counters["hits"] = static_cast<double>(hits);
}

SegmentSearchFilters palette_filters() {
  SegmentSearchFilters filters;
  filters.limit = 10;
  filters.unique_by_meeting = true;
  return filters;
}

// The full-text index ranking every match of the query by itself (ORDER BY
// rank), best 10 first.
void run_index_ranking(benchmark::State& state, const char* query) {
  DbPool& pool = library();
  const auto match = line_matches(query, false);
  const std::string sql = fmt::format(
      "SELECT rowid, rank FROM {0} WHERE {0} MATCH ?1 ORDER BY rank LIMIT 10", match.front().index);
  std::size_t rows = 0;
  for (auto _ : state) {
    auto reader = pool.checkout_reader();
    if (!reader) {
      state.SkipWithError(reader.error().message.c_str());
      return;
    }
    auto stmt = (*reader)->prepare_cached(sql);
    if (!stmt || !stmt->bind_all(match.front().expression)) {
      state.SkipWithError("index ranking failed");
      return;
    }
    rows = 0;
    while (stmt->step().value_or(false))
      ++rows;
  }
  state.counters["hits"] = static_cast<double>(rows);
}

void BM_IndexRankingCommonWord(benchmark::State& state) { run_index_ranking(state, "deadline"); }
BENCHMARK(BM_IndexRankingCommonWord)->Unit(benchmark::kMillisecond);

void BM_PaletteLinesCommonWord(benchmark::State& state) {
  run_search(state, "deadline", palette_filters());
}
BENCHMARK(BM_PaletteLinesCommonWord)->Unit(benchmark::kMillisecond);

void BM_PaletteLinesRareWord(benchmark::State& state) {
  run_search(state, "zeta4242", palette_filters());
}
BENCHMARK(BM_PaletteLinesRareWord)->Unit(benchmark::kMillisecond);

// Fewer hits than the page: the word index is read to its end and the
// character index is looked up after it (it holds no Latin words here).
void BM_IndexRankingRareAndCommonWord(benchmark::State& state) {
  run_index_ranking(state, "zeta4242 deadline");
}
BENCHMARK(BM_IndexRankingRareAndCommonWord)->Unit(benchmark::kMillisecond);

void BM_PaletteLinesRareAndCommonWord(benchmark::State& state) {
  run_search(state, "zeta4242 deadline", palette_filters());
}
BENCHMARK(BM_PaletteLinesRareAndCommonWord)->Unit(benchmark::kMillisecond);

void BM_IndexRankingTwoWordPrefix(benchmark::State& state) {
  run_index_ranking(state, "hiring laun");
}
BENCHMARK(BM_IndexRankingTwoWordPrefix)->Unit(benchmark::kMillisecond);

void BM_PaletteLinesTwoWordPrefix(benchmark::State& state) {
  run_search(state, "hiring laun", palette_filters());
}
BENCHMARK(BM_PaletteLinesTwoWordPrefix)->Unit(benchmark::kMillisecond);

void BM_IndexRankingChineseWord(benchmark::State& state) { run_index_ranking(state, "测试版"); }
BENCHMARK(BM_IndexRankingChineseWord)->Unit(benchmark::kMillisecond);

void BM_PaletteLinesChineseWord(benchmark::State& state) {
  run_search(state, "测试版", palette_filters());
}
BENCHMARK(BM_PaletteLinesChineseWord)->Unit(benchmark::kMillisecond);

void BM_IndexRankingChineseCharacter(benchmark::State& state) { run_index_ranking(state, "版"); }
BENCHMARK(BM_IndexRankingChineseCharacter)->Unit(benchmark::kMillisecond);

void BM_PaletteLinesChineseCharacter(benchmark::State& state) {
  run_search(state, "版", palette_filters());
}
BENCHMARK(BM_PaletteLinesChineseCharacter)->Unit(benchmark::kMillisecond);

void BM_StemmedLinesAllHits(benchmark::State& state) {
  SegmentSearchFilters filters;
  filters.limit = 20;
  filters.stemmed = true;
  run_search(state, "zeta77 meetings", filters);
}
BENCHMARK(BM_StemmedLinesAllHits)->Unit(benchmark::kMillisecond);

// The assistant's shape of search (every hit, not one per meeting) for a word
// that a third of all lines hold.
void BM_StemmedLinesCommonWord(benchmark::State& state) {
  SegmentSearchFilters filters;
  filters.limit = 20;
  filters.stemmed = true;
  run_search(state, "deadlines", filters);
}
BENCHMARK(BM_StemmedLinesCommonWord)->Unit(benchmark::kMillisecond);

// The palette's meeting search, which holds the writer: for a word in no
// title, note or speaker's label, and for a word many speakers' labels hold.
void run_meeting_search(benchmark::State& state, const char* query) {
  DbPool& pool = library();
  MeetingSearchFilters filters;
  filters.limit = kPaletteMeetings;
  std::size_t found = 0;
  for (auto _ : state) {
    auto meetings = search_meetings(pool, 0, query, filters);
    if (!meetings) {
      state.SkipWithError(meetings.error().message.c_str());
      return;
    }
    found = meetings->size();
    benchmark::DoNotOptimize(meetings->data());
  }
  state.counters["meetings"] = static_cast<double>(found);
}

void BM_PaletteMeetingsUnlabelledWord(benchmark::State& state) {
  run_meeting_search(state, "deadline");
}
BENCHMARK(BM_PaletteMeetingsUnlabelledWord)->Unit(benchmark::kMillisecond);

void BM_PaletteMeetingsSpeakerWord(benchmark::State& state) {
  run_meeting_search(state, "person 7");
}
BENCHMARK(BM_PaletteMeetingsSpeakerWord)->Unit(benchmark::kMillisecond);

// The palette's people search, on a reader, for a word every speaker's label
// holds.
void BM_PalettePeopleCommonLabel(benchmark::State& state) {
  DbPool& pool = library();
  for (auto _ : state) {
    auto people = search_speakers(pool, "person");
    if (!people) {
      state.SkipWithError(people.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(people->data());
  }
}
BENCHMARK(BM_PalettePeopleCommonLabel)->Unit(benchmark::kMillisecond);

void BM_PaletteTask(benchmark::State& state) {
  DbPool& pool = library();
  for (auto _ : state) {
    auto results = palette_search_task(pool, "weekly zeta99");
    if (!results) {
      state.SkipWithError(results.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(results->segments.data());
  }
}
BENCHMARK(BM_PaletteTask)->Unit(benchmark::kMillisecond);

} // namespace
