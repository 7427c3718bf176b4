// Full-text search over transcript lines: the plain or the stemmed word index
// and the character index score the matches by BM25, the page of hits is
// picked from the best of them, and only its lines are read with their
// meeting, speaker and neighbouring lines; a caller's switch to stop a search
// it no longer wants; the grouping of hits into runs of consecutive lines;
// and the query-word helpers every free-text search of the library shares.
//
//   SegmentSearchFilters filters;
//   filters.limit = 10;
//   filters.unique_by_meeting = true;
//   auto hits = search_segments(pool, 0, "budget rev", filters);  // "budget" AND "rev*"
//
// The search borrows one reader for its whole length and blocks: run it on
// the blocking pool.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/database/pool.h"
#include "app/transcript/segments.h"
#include "vorma-core/error.h"

namespace vorma::app::transcript {

// The words of a user's query: trimmed, every double quote deleted, split at
// Unicode white space. Empty when nothing but quotes and spaces was given.
// The LIKE searches (meetings, people, dictations) match these words.
std::vector<std::string> query_words(std::string_view query);

// One LIKE contains-pattern (escape '\') per query word; empty when there is none.
std::vector<std::string> like_patterns_for_query(std::string_view query);

// The words of a query as the full-text indexes see them: `query_words`,
// each cut again at every run of punctuation, symbols or control characters
// (which the indexes drop between tokens) that stands at its start or end or
// next to a character written without spaces, so that `「資料」`, `“测试版”`
// or `(版` look for the word and not for a mark beside it. A run between two
// other characters stays ("don't", "3.5"): the index reads the word as the
// same tokens in a row.
std::vector<std::string> search_words(std::string_view query);

// The FTS5 match expression of a query: every search word in double quotes,
// the last one followed by '*' so that it matches as a prefix, joined by
// spaces. Quoting keeps FTS5 operators, column filters and parentheses
// literal. Nothing when the query has no word.
std::optional<std::string> fts_match_expression(std::string_view query);

// A full-text table a query is looked up in and its match expression.
struct LineMatch {
  std::string_view index;
  std::string expression;

  bool operator==(const LineMatch&) const = default;
};

// The lookups of a query, in the order their hits are listed. A query that
// holds a character of a script written without spaces (Han, Kana, Thai, Lao,
// Khmer, Myanmar) is looked up in the character index only, every word spaced
// as the index spaces its lines (database::spaced_characters), so that a run
// of such characters matches as a phrase anywhere inside a line. Any other
// query is `fts_match_expression` over the stemmed or the plain word index,
// then over the character index, which holds the Latin words and numbers
// written inside such runs as tokens of their own (unstemmed). None when the
// query has no word or holds a NUL.
std::vector<LineMatch> line_matches(std::string_view query, bool stemmed);

struct SegmentSearchFilters {
  std::optional<double> since; // meeting startedAt >= since
  std::optional<double> until; // meeting startedAt < until
  std::int64_t limit = 50;
  std::int64_t offset = 0;
  std::optional<std::string> meeting_id;
  std::optional<std::string> source; // "microphone" or "system"
  // Contained in the speaker's label; '%' and '_' act as LIKE wildcards.
  std::optional<std::string> speaker_label;
  bool unique_by_meeting = false; // only the best hit of each meeting
  bool stemmed = false;           // search the porter-stemmed index
};

struct SegmentSearchHit {
  Segment segment;
  std::optional<std::string> meeting_title;
  double meeting_started_at = 0;
  std::optional<std::string> speaker_label;
  double rank = 0; // BM25: lower is better
  // The meeting's nearest earlier and later lines whose text is not empty.
  std::optional<std::string> prev_id;
  std::optional<std::string> prev_text;
  std::optional<std::string> next_id;
  std::optional<std::string> next_text;

  bool operator==(const SegmentSearchHit&) const = default;
};

// A search's off switch, for a caller that may stop wanting its answer while
// it runs on another thread: `stop` interrupts the reader the search holds at
// that moment, or the one it borrows next. A search on the writer fallback is
// never interrupted and runs to its end.
class SearchStop {
public:
  void stop();

  // For the search, around its borrow: while lent, `stop` interrupts the
  // reader; lent after `stop`, it is interrupted at once.
  void lend(database::ReaderInterrupt reader);
  void take_back();

private:
  std::mutex mutex_;
  bool stopped_ = false;           // guarded by mutex_
  database::ReaderInterrupt lent_; // guarded by mutex_
};

// On a reader: the lines matching `query` in each of its lookups
// (`line_matches`): the first lookup's hits best rank first, ties by start
// time, then those of the next one that the first did not give, in its own
// rank order. The page is picked from the few hundred best matches when they
// settle it, else from the whole ranking read best first; a lookup is read
// only when those before it cannot fill the page, and only the lines the page
// needs are joined. Filters apply before the per-meeting pick of
// `unique_by_meeting` (of a meeting's lines that tie on rank, the earliest; a
// meeting the first lookup gave is not given again). Access mode 2 leaves out
// meetings whose workspace is 'none'. A query without words gives no hits
// without touching the database. Rows that do not map are logged ("Skipping
// malformed search result row: {}") and left out. Failures: "Failed to
// prepare search_segments: {}", "Failed to query search results: {}"; a
// search stopped through `stop` fails with the second, "interrupted".
Result<std::vector<SegmentSearchHit>>
search_segments(database::DbPool& pool, std::uint8_t access_mode, std::string_view query,
                const SegmentSearchFilters& filters, SearchStop* stop = nullptr);

namespace internal {
// `search_segments` with the size of its first pass given: the page is first
// picked from each lookup's `first_pass` best matches, and its whole ranking
// is read only when those cannot settle it (0: read it at once). Any size
// gives the same answer.
Result<std::vector<SegmentSearchHit>>
search_segments(database::DbPool& pool, std::uint8_t access_mode, std::string_view query,
                const SegmentSearchFilters& filters, SearchStop* stop, std::uint64_t first_pass);
} // namespace internal

// Groups hits into runs: chains in which each hit's previous non-empty line is
// itself a hit. Runs come in the order of their first (best-ranked) member;
// each run reads in transcript order.
std::vector<std::vector<SegmentSearchHit>>
group_search_runs(std::span<const SegmentSearchHit> hits);

} // namespace vorma::app::transcript
