#include "app/transcript/transcript_search.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <unicode/uchar.h>

#include <fmt/format.h>

#include "app/database/line_characters.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/text/unicode.h"
#include "app/transcript/segment_merge.h"
#include "vorma-core/duration_text.h"
#include "vorma-core/log.h"

namespace vorma::app::transcript {

namespace {

constexpr std::string_view kTarget = "vorma_app::database::search";

// What the filters ask of a line, as SQL over `seg`, `m` (meeting) and `sp`
// (speaker), and which of those two tables they need. Condition texts are
// fixed, chosen from the filters, never from input.
struct LineFilter {
  std::string_view table; // the full-text index
  bool meeting = false;
  bool speaker = false;
  std::vector<std::string> conditions;
  std::vector<database::SqlValue> params; // one per "?" of the conditions, in order

  std::string joins() const {
    return fmt::format("{}{}", meeting ? " LEFT JOIN meeting m ON m.id = seg.meetingId" : "",
                       speaker ? " LEFT JOIN speaker sp ON sp.id = seg.speakerId" : "");
  }
  // True for a line that has its segment (and meeting) rows and passes the filters.
  std::string passes() const {
    std::string sql =
        meeting ? "seg.rowid IS NOT NULL AND m.id IS NOT NULL" : "seg.rowid IS NOT NULL";
    for (const std::string& condition : conditions)
      sql += " AND " + condition;
    return sql;
  }
};

LineFilter line_filter(std::uint8_t access_mode, const SegmentSearchFilters& filters,
                       std::string_view index) {
  LineFilter filter;
  filter.table = index;
  filter.meeting = filters.since || filters.until;
  if (auto scope = database::optional_sql_clause(access_mode, "m.agentWorkspaceId")) {
    filter.conditions.push_back(std::move(*scope));
    filter.meeting = true;
  }
  if (filters.meeting_id) {
    filter.conditions.emplace_back("seg.meetingId = ?");
    filter.params.emplace_back(*filters.meeting_id);
  }
  if (filters.since) {
    filter.conditions.emplace_back("m.startedAt >= ?");
    filter.params.emplace_back(*filters.since);
  }
  if (filters.until) {
    filter.conditions.emplace_back("m.startedAt < ?");
    filter.params.emplace_back(*filters.until);
  }
  if (filters.source) {
    filter.conditions.emplace_back("seg.source = ?");
    filter.params.emplace_back(*filters.source);
  }
  if (filters.speaker_label) {
    filter.conditions.emplace_back("sp.label LIKE ?");
    filter.params.emplace_back("%" + *filters.speaker_label + "%");
    filter.speaker = true;
  }
  return filter;
}

// The first pass: the index scores every match, SQLite keeps only the best
// `?2`, and only those are joined with their lines, each marked with whether
// it passes the filters. Parameters: the match, the count, the filters'.
std::string best_matches_statement(const LineFilter& filter) {
  return fmt::format("WITH best AS MATERIALIZED (SELECT rowid AS rid, bm25({0}) AS score FROM {0}"
                     " WHERE {0} MATCH ? ORDER BY score LIMIT ?)"
                     " SELECT best.rid, best.score, seg.meetingId, seg.startTime, {1}"
                     " FROM best LEFT JOIN segment seg ON seg.rowid = best.rid{2}",
                     filter.table, filter.passes(), filter.joins());
}

// The whole ranking, best first, in the index's own order, read lazily and
// left as soon as the page is settled: every match is scored and sorted, but
// only the matches read are joined. Parameters: the match, the filters'.
std::string ranking_statement(const LineFilter& filter) {
  return fmt::format("SELECT {0}.rowid, {0}.rank, seg.meetingId, seg.startTime FROM {0}"
                     " LEFT JOIN segment seg ON seg.rowid = {0}.rowid{2}"
                     " WHERE {0} MATCH ? AND {1} ORDER BY {0}.rank",
                     filter.table, filter.passes(), filter.joins());
}

// One hit of the page by its rowid: the line, its meeting and speaker, and
// the nearest earlier and later lines of the meeting whose text is not empty.
std::string hit_statement() {
  return fmt::format("SELECT {}, m.title AS meetingTitle, m.startedAt AS meetingStartedAt,"
                     " sp.label AS speakerLabel,"
                     " prev_seg.id, prev_seg.text, next_seg.id, next_seg.text"
                     " FROM segment seg"
                     " JOIN meeting m ON m.id = seg.meetingId"
                     " LEFT JOIN speaker sp ON sp.id = seg.speakerId"
                     " LEFT JOIN segment prev_seg ON prev_seg.rowid = ("
                     "  SELECT ctx.rowid FROM segment ctx WHERE ctx.meetingId = seg.meetingId"
                     "  AND ctx.startTime < seg.startTime AND ctx.text != ''"
                     "  ORDER BY ctx.startTime DESC LIMIT 1)"
                     " LEFT JOIN segment next_seg ON next_seg.rowid = ("
                     "  SELECT ctx.rowid FROM segment ctx WHERE ctx.meetingId = seg.meetingId"
                     "  AND ctx.startTime > seg.startTime AND ctx.text != ''"
                     "  ORDER BY ctx.startTime ASC LIMIT 1)"
                     " WHERE seg.rowid = ?1",
                     kSegmentColumns);
}

Result<SegmentSearchHit> hit_from_row(const database::Statement& row, double rank) {
  VORMA_ASSIGN_OR_RETURN(auto segment, segment_from_row(row));
  VORMA_ASSIGN_OR_RETURN(auto title, row.get<std::optional<std::string>>(22));
  VORMA_ASSIGN_OR_RETURN(auto started, row.get<double>(23));
  VORMA_ASSIGN_OR_RETURN(auto label, row.get<std::optional<std::string>>(24));
  SegmentSearchHit hit{
      std::move(segment), std::move(title), started, std::move(label), rank, {}, {}, {}, {}};
  std::optional<std::string>* context[] = {&hit.prev_id, &hit.prev_text, &hit.next_id,
                                           &hit.next_text};
  for (int i = 0; i < 4; ++i) {
    VORMA_ASSIGN_OR_RETURN(auto value, row.get<std::optional<std::string>>(25 + i));
    *context[i] = std::move(value);
  }
  return hit;
}

// A match as the ranking gives it.
struct Ranked {
  std::int64_t rowid;
  double rank;
  double start;
};

// The hits a page and the ones before it take: offset + limit in SQL's
// meaning (a negative limit is none, a negative offset is 0); max for none.
std::uint64_t hits_wanted(const SegmentSearchFilters& filters) {
  constexpr auto kNone = std::numeric_limits<std::uint64_t>::max();
  if (filters.limit < 0) return kNone;
  const std::uint64_t offset = filters.offset > 0 ? static_cast<std::uint64_t>(filters.offset) : 0;
  const auto limit = static_cast<std::uint64_t>(filters.limit);
  return offset > kNone - limit ? kNone : offset + limit;
}

// Picks the page from matches that arrive best rank first, one lookup after
// another: every match, or each meeting's best (the earliest of its lines
// that tie on rank), then ordered by rank and start time and cut to the
// filters' offset and limit; the matches of a later lookup come after those
// of the earlier ones and never repeat their lines (or, one per meeting,
// their meetings). Once the page is full, only matches of the same lookup
// that tie with its last one can still change it.
class PagePicker {
public:
  explicit PagePicker(const SegmentSearchFilters& filters)
      : unique_(filters.unique_by_meeting),
        offset_(filters.offset > 0 ? static_cast<std::uint64_t>(filters.offset) : 0),
        wanted_(hits_wanted(filters)), full_(wanted_ == 0) {}

  // True once no later match can enter the page.
  bool full() const { return full_; }
  // True once the page is filled from the lookups read so far, and so no
  // later lookup is needed.
  bool filled() const { return picked_.size() >= wanted_; }
  // Whether matches ranked `rank` or worse can no longer change the page.
  bool settled_by(double rank) const {
    return wanted_ == 0 || (picked_.size() >= wanted_ && rank > picked_[wanted_ - 1].rank);
  }

  void offer(const Ranked& match, std::string_view meeting_id) {
    if (settled_by(match.rank)) {
      full_ = true;
      return;
    }
    if (unique_) {
      std::string meeting(meeting_id);
      if (earlier_meetings_.contains(meeting)) return;
      auto [it, fresh] = pick_of_meeting_.try_emplace(std::move(meeting), picked_.size());
      if (!fresh) {
        Ranked& best = picked_[it->second];
        if (match.rank == best.rank && match.start < best.start) best = match;
        return;
      }
    } else if (earlier_rows_.contains(match.rowid)) {
      return;
    }
    picked_.push_back(match);
  }

  // Ends the lookup whose matches were offered so far, read to its end.
  void next_lookup() {
    sort_lookup();
    for (const auto& [meeting, at] : pick_of_meeting_)
      earlier_meetings_.insert(meeting);
    pick_of_meeting_.clear();
    if (!unique_)
      for (std::size_t i = lookup_start_; i < picked_.size(); ++i)
        earlier_rows_.insert(picked_[i].rowid);
    lookup_start_ = picked_.size();
  }

  std::vector<Ranked> page() && {
    sort_lookup();
    const std::size_t end = std::min<std::uint64_t>(picked_.size(), wanted_);
    const std::size_t begin = std::min<std::uint64_t>(end, offset_);
    return {picked_.begin() + begin, picked_.begin() + end};
  }

  // Forgets every match of the current lookup offered so far.
  void clear() {
    picked_.resize(lookup_start_);
    pick_of_meeting_.clear();
    full_ = wanted_ == 0;
  }

private:
  void sort_lookup() {
    std::stable_sort(picked_.begin() + static_cast<std::ptrdiff_t>(lookup_start_), picked_.end(),
                     [](const Ranked& a, const Ranked& b) {
                       return a.rank != b.rank ? a.rank < b.rank : a.start < b.start;
                     });
  }

  const bool unique_;
  const std::uint64_t offset_;
  const std::uint64_t wanted_;
  bool full_;
  std::vector<Ranked> picked_;
  std::size_t lookup_start_ = 0; // where the current lookup's matches begin in `picked_`
  std::unordered_map<std::string, std::size_t> pick_of_meeting_; // of the current lookup
  // What the earlier lookups gave: meetings one per meeting, else lines.
  std::unordered_set<std::string> earlier_meetings_;
  std::unordered_set<std::int64_t> earlier_rows_;
};

// A key whose integer order is the IEEE total order of the doubles.
std::int64_t total_order_key(double value) {
  auto bits = std::bit_cast<std::int64_t>(value);
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

std::vector<database::SqlValue> with_filter_params(std::vector<database::SqlValue> params,
                                                   const LineFilter& filter) {
  params.insert(params.end(), filter.params.begin(), filter.params.end());
  return params;
}

// Offers the `count` best matches to `picker`; true when they settle the page.
Result<bool> pick_from_best(database::Connection& conn, const LineFilter& filter,
                            const std::string& match, std::uint64_t count, PagePicker& picker) {
  auto best = conn.prepare_cached(best_matches_statement(filter));
  if (!best) return fail("Failed to prepare search_segments: {}", best.error().message);
  const auto limit = static_cast<std::int64_t>(
      std::min<std::uint64_t>(count, std::numeric_limits<std::int64_t>::max()));
  if (auto bound = best->bind_list(with_filter_params({match, limit}, filter)); !bound)
    return fail("Failed to query search results: {}", bound.error().message);
  struct Candidate {
    Ranked match;
    std::string meeting_id;
    bool passes;
  };
  std::vector<Candidate> candidates;
  for (;;) {
    auto more = best->step();
    if (!more) return fail("Failed to query search results: {}", more.error().message);
    if (!*more) break;
    candidates.push_back({{best->column_int64(0), best->column_double(1), best->column_double(3)},
                          std::string(best->column_text(2)),
                          best->column_int64(4) != 0});
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    return a.match.rank != b.match.rank ? a.match.rank < b.match.rank
                                        : a.match.start < b.match.start;
  });
  for (const Candidate& candidate : candidates)
    if (candidate.passes) picker.offer(candidate.match, candidate.meeting_id);
  // Every match was a candidate, or the worst candidate lies beyond the page,
  // and so does every match left out (none ranks better than it).
  return candidates.size() < count ||
         (!candidates.empty() && picker.settled_by(candidates.back().match.rank));
}

// Offers the whole ranking to `picker`, best first, until the page is settled.
Status pick_from_ranking(database::Connection& conn, const LineFilter& filter,
                         const std::string& match, PagePicker& picker) {
  auto ranking = conn.prepare_cached(ranking_statement(filter));
  if (!ranking) return fail("Failed to prepare search_segments: {}", ranking.error().message);
  if (auto bound = ranking->bind_list(with_filter_params({match}, filter)); !bound)
    return fail("Failed to query search results: {}", bound.error().message);
  while (!picker.full()) {
    auto more = ranking->step();
    if (!more) return fail("Failed to query search results: {}", more.error().message);
    if (!*more) break;
    picker.offer({ranking->column_int64(0), ranking->column_double(1), ranking->column_double(3)},
                 ranking->column_text(2));
  }
  return {};
}

// The page's lines with their meeting, speaker and neighbours, in page order.
Result<std::vector<SegmentSearchHit>> read_hits(const database::ReaderGuard& reader,
                                                std::span<const Ranked> page) {
  auto hit_row = reader->prepare_cached(hit_statement());
  if (!hit_row) return fail("Failed to prepare search_segments: {}", hit_row.error().message);
  std::vector<SegmentSearchHit> hits;
  for (const Ranked& picked : page) {
    if (auto bound = hit_row->bind_all(picked.rowid); !bound)
      return fail("Failed to query search results: {}", bound.error().message);
    auto found = hit_row->step();
    if (!found) {
      // A failing step ends the list like a bad row; an interrupt fails the search.
      if (!reader.interrupted())
        log::warn(kTarget, "Skipping malformed search result row: {}", found.error().message);
      break;
    }
    if (!*found) continue; // the line's meeting row is missing
    auto hit = hit_from_row(*hit_row, picked.rank);
    if (!hit) {
      log::warn(kTarget, "Skipping malformed search result row: {}", hit.error().message);
      continue;
    }
    hits.push_back(std::move(*hit));
  }
  return hits;
}

} // namespace

std::vector<std::string> query_words(std::string_view query) {
  std::string unquoted;
  for (char c : text::unicode_trim(query))
    if (c != '"') unquoted += c;
  std::vector<std::string> words;
  for (std::string_view word : text::unicode_words(unquoted))
    words.emplace_back(word);
  return words;
}

std::vector<std::string> like_patterns_for_query(std::string_view query) {
  std::vector<std::string> patterns;
  for (const std::string& word : query_words(query))
    patterns.push_back(like_contains_pattern(word));
  return patterns;
}

namespace {

// Whether the full-text indexes keep `c` inside a token: letters, digits,
// marks and private-use characters (the character index's break mark among
// them). A byte that starts no character stays with its word.
bool token_character(std::int32_t c) {
  return c < 0 ||
         (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_M_MASK | U_GC_CO_MASK)) != 0;
}

bool unspaced_character(std::int32_t c) {
  return c >= 0 && database::written_without_spaces(static_cast<char32_t>(c));
}

// Every word, rewritten by `rewrite`, in double quotes; the last one starred.
template <class Rewrite>
std::optional<std::string> quoted_words(const std::vector<std::string>& words, Rewrite rewrite) {
  if (words.empty()) return std::nullopt;
  std::string expression;
  for (const std::string& word : words) {
    if (!expression.empty()) expression += ' ';
    expression += '"';
    expression += rewrite(word);
    expression += '"';
  }
  expression += '*';
  return expression;
}

std::string as_typed(const std::string& word) { return word; }

} // namespace

std::vector<std::string> search_words(std::string_view query) {
  std::vector<std::string> words;
  for (const std::string& typed : query_words(query)) {
    const std::string_view text = typed;
    std::string word;
    std::size_t separators = 0; // bytes of the run since the word's last token character
    bool last_unspaced = false;
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t at = i;
      const std::int32_t c = text::next_scalar(text, i);
      if (!token_character(c)) {
        separators += i - at;
        continue;
      }
      const bool unspaced = unspaced_character(c);
      if (separators > 0 && !word.empty()) {
        if (last_unspaced || unspaced)
          words.push_back(std::exchange(word, std::string()));
        else
          word += text.substr(at - separators, separators);
      }
      separators = 0;
      word += text.substr(at, i - at);
      last_unspaced = unspaced;
    }
    if (!word.empty()) words.push_back(std::move(word));
  }
  return words;
}

std::optional<std::string> fts_match_expression(std::string_view query) {
  return quoted_words(search_words(query), as_typed);
}

std::vector<LineMatch> line_matches(std::string_view query, bool stemmed) {
  // FTS5 reads a match expression only up to a NUL, where a quote is still
  // open: a query holding one matches nothing.
  if (query.find('\0') != std::string_view::npos) return {};
  const std::vector<std::string> words = search_words(query);
  auto spaced = quoted_words(words, database::spaced_characters);
  if (!spaced) return {};
  std::vector<LineMatch> lookups;
  const bool unspaced = std::any_of(words.begin(), words.end(), [](const std::string& word) {
    return database::holds_unspaced_characters(word);
  });
  if (!unspaced)
    lookups.push_back(
        {stemmed ? "segment_stem_fts" : "segment_fts", *quoted_words(words, as_typed)});
  lookups.push_back({database::kLineCharacterIndex, std::move(*spaced)});
  return lookups;
}

void SearchStop::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  lent_.interrupt();
}

void SearchStop::lend(database::ReaderInterrupt reader) {
  std::lock_guard lock(mutex_);
  lent_ = std::move(reader);
  if (stopped_) lent_.interrupt();
}

void SearchStop::take_back() {
  std::lock_guard lock(mutex_);
  lent_ = database::ReaderInterrupt();
}

namespace internal {

Result<std::vector<SegmentSearchHit>>
search_segments(database::DbPool& pool, std::uint8_t access_mode, std::string_view query,
                const SegmentSearchFilters& filters, SearchStop* stop, std::uint64_t first_pass) {
  const auto started = std::chrono::steady_clock::now();
  const std::vector<LineMatch> lookups = line_matches(query, filters.stemmed);
  if (lookups.empty()) return std::vector<SegmentSearchHit>{};

  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to prepare search_segments: {}", reader.error().message);
  if (stop != nullptr) stop->lend(reader->interrupter());
  struct TakeBack {
    SearchStop* stop;
    ~TakeBack() {
      if (stop != nullptr) stop->take_back();
    }
  } take_back{stop};
  const auto interrupted = [&] {
    return fail("Failed to query search results: {}", database::kInterruptedMessage);
  };

  // The ranking and the page's lines are read from one snapshot of the library.
  auto snapshot = (*reader)->begin();
  if (!snapshot) return fail("Failed to query search results: {}", snapshot.error().message);
  // SQLite drops an interrupt that finds no statement running: the borrow's
  // flag is read before the ranking starts and again before the answer.
  if (reader->interrupted()) return interrupted();

  PagePicker picker(filters);
  for (const LineMatch& lookup : lookups) {
    // A later lookup's hits come after the earlier ones': needed only to fill the page.
    if (picker.filled()) break;
    if (&lookup != &lookups.front()) picker.next_lookup();
    const LineFilter filter = line_filter(access_mode, filters, lookup.index);
    bool settled = false;
    if (first_pass > 0) {
      VORMA_ASSIGN_OR_RETURN(
          auto picked, pick_from_best(**reader, filter, lookup.expression, first_pass, picker));
      settled = picked;
      if (!settled) picker.clear();
    }
    if (!settled) VORMA_TRY(pick_from_ranking(**reader, filter, lookup.expression, picker));
  }

  auto hits = read_hits(*reader, std::move(picker).page());
  if (!hits) return hits;
  if (reader->interrupted()) return interrupted();
  if (auto ended = database::commit_transaction(*snapshot); !ended)
    return fail("Failed to query search results: {}", ended.error().message);
  log::debug(kTarget, "[TIMING] search_segments completed in {} ({} results)",
             duration_text(std::chrono::steady_clock::now() - started), hits->size());
  return hits;
}

} // namespace internal

Result<std::vector<SegmentSearchHit>>
search_segments(database::DbPool& pool, std::uint8_t access_mode, std::string_view query,
                const SegmentSearchFilters& filters, SearchStop* stop) {
  // A page is nearly always among the best few hundred matches; past a few
  // thousand (deep pages, no limit) the whole ranking is read at once.
  const std::uint64_t wanted = hits_wanted(filters);
  const std::uint64_t first_pass = wanted > 4096 ? 0 : std::max<std::uint64_t>(256, 4 * wanted);
  return internal::search_segments(pool, access_mode, query, filters, stop, first_pass);
}

std::vector<std::vector<SegmentSearchHit>>
group_search_runs(std::span<const SegmentSearchHit> hits) {
  std::unordered_map<std::string_view, std::size_t> position_of;
  for (std::size_t i = 0; i < hits.size(); ++i)
    position_of.try_emplace(hits[i].segment.id, i);

  std::vector<std::size_t> parent(hits.size());
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  auto find = [&](std::size_t i) {
    while (parent[i] != i) {
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  };
  for (std::size_t i = 0; i < hits.size(); ++i) {
    if (!hits[i].prev_id) continue;
    auto it = position_of.find(*hits[i].prev_id);
    if (it == position_of.end() || it->second == i) continue;
    const std::size_t a = find(i);
    const std::size_t b = find(it->second);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }

  std::vector<std::vector<SegmentSearchHit>> runs;
  std::unordered_map<std::size_t, std::size_t> run_of_root;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    auto [it, created] = run_of_root.try_emplace(find(i), runs.size());
    if (created) runs.emplace_back();
    runs[it->second].push_back(hits[i]);
  }
  for (auto& run : runs) {
    if (run.size() < 2) continue;
    std::stable_sort(run.begin(), run.end(), [](const auto& a, const auto& b) {
      return total_order_key(a.segment.start_time) < total_order_key(b.segment.start_time);
    });
  }
  return runs;
}

} // namespace vorma::app::transcript
