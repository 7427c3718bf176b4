#include "app/transcript/transcript_search.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <limits>
#include <numeric>
#include <unordered_map>

#include <fmt/format.h>

#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/text/unicode.h"
#include "app/transcript/segment_merge.h"
#include "vorma-core/duration_text.h"
#include "vorma-core/log.h"

namespace vorma::app::transcript {

namespace {

constexpr std::string_view kTarget = "vorma_app::database::search";

// Builds the whole statement for one search; `filter` and `per_meeting` are
// fixed texts chosen from the filters, never from input. The page of hits is
// cut before the neighbouring lines are looked up, so a word that half the
// library holds costs two lookups per returned hit, not per match.
std::string search_statement(std::string_view table, std::string_view filter,
                             std::string_view per_meeting) {
  return fmt::format("WITH ranked AS MATERIALIZED ("
                     " SELECT rowid AS rid, bm25({0}) AS rank FROM {0} WHERE {0} MATCH ?"
                     "), hits AS ("
                     " SELECT seg.rowid AS rid, r.rank, seg.startTime AS startTime,"
                     " ROW_NUMBER() OVER (PARTITION BY seg.meetingId ORDER BY r.rank) AS nth"
                     " FROM ranked r"
                     " JOIN segment seg ON seg.rowid = r.rid"
                     " JOIN meeting m ON m.id = seg.meetingId"
                     " LEFT JOIN speaker sp ON sp.id = seg.speakerId"
                     " {1}"
                     "), page AS MATERIALIZED ("
                     " SELECT h.rid, h.rank FROM hits h {2}"
                     " ORDER BY h.rank, h.startTime LIMIT ? OFFSET ?"
                     ") SELECT {3}, m.title AS meetingTitle, m.startedAt AS meetingStartedAt,"
                     " sp.label AS speakerLabel, h.rank,"
                     " prev_seg.id, prev_seg.text, next_seg.id, next_seg.text"
                     " FROM page h"
                     " JOIN segment seg ON seg.rowid = h.rid"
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
                     " ORDER BY h.rank, seg.startTime",
                     table, filter, per_meeting, kSegmentColumns);
}

Result<SegmentSearchHit> hit_from_row(const database::Statement& row) {
  VORMA_ASSIGN_OR_RETURN(auto segment, segment_from_row(row));
  VORMA_ASSIGN_OR_RETURN(auto title, row.get<std::optional<std::string>>(22));
  VORMA_ASSIGN_OR_RETURN(auto started, row.get<double>(23));
  VORMA_ASSIGN_OR_RETURN(auto label, row.get<std::optional<std::string>>(24));
  VORMA_ASSIGN_OR_RETURN(auto rank, row.get<double>(25));
  SegmentSearchHit hit{
      std::move(segment), std::move(title), started, std::move(label), rank, {}, {}, {}, {}};
  std::optional<std::string>* context[] = {&hit.prev_id, &hit.prev_text, &hit.next_id,
                                           &hit.next_text};
  for (int i = 0; i < 4; ++i) {
    VORMA_ASSIGN_OR_RETURN(auto value, row.get<std::optional<std::string>>(26 + i));
    *context[i] = std::move(value);
  }
  return hit;
}

// A key whose integer order is the IEEE total order of the doubles.
std::int64_t total_order_key(double value) {
  auto bits = std::bit_cast<std::int64_t>(value);
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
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

std::optional<std::string> fts_match_expression(std::string_view query) {
  const std::vector<std::string> words = query_words(query);
  if (words.empty()) return std::nullopt;
  std::string expression;
  for (const std::string& word : words) {
    if (!expression.empty()) expression += ' ';
    expression += '"';
    expression += word;
    expression += '"';
  }
  expression += '*';
  return expression;
}

Result<std::vector<SegmentSearchHit>> search_segments(database::DbPool& pool,
                                                      std::uint8_t access_mode,
                                                      std::string_view query,
                                                      const SegmentSearchFilters& filters) {
  const auto started = std::chrono::steady_clock::now();
  auto match = fts_match_expression(query);
  if (!match) return std::vector<SegmentSearchHit>{};

  std::vector<std::string> conditions;
  std::vector<database::SqlValue> params{*match};
  if (auto scope = database::optional_sql_clause(access_mode, "m.agentWorkspaceId"))
    conditions.push_back(std::move(*scope));
  if (filters.meeting_id) {
    conditions.emplace_back("seg.meetingId = ?");
    params.emplace_back(*filters.meeting_id);
  }
  if (filters.since) {
    conditions.emplace_back("m.startedAt >= ?");
    params.emplace_back(*filters.since);
  }
  if (filters.until) {
    conditions.emplace_back("m.startedAt < ?");
    params.emplace_back(*filters.until);
  }
  if (filters.source) {
    conditions.emplace_back("seg.source = ?");
    params.emplace_back(*filters.source);
  }
  if (filters.speaker_label) {
    conditions.emplace_back("sp.label LIKE ?");
    params.emplace_back("%" + *filters.speaker_label + "%");
  }
  params.emplace_back(filters.limit);
  params.emplace_back(filters.offset);

  const std::string filter =
      conditions.empty() ? std::string() : fmt::format("WHERE {}", fmt::join(conditions, " AND "));
  const std::string sql =
      search_statement(filters.stemmed ? "segment_stem_fts" : "segment_fts", filter,
                       filters.unique_by_meeting ? "WHERE h.nth = 1" : "");

  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to prepare search_segments: {}", reader.error().message);
  auto stmt = reader->connection().prepare_cached(sql);
  if (!stmt) return fail("Failed to prepare search_segments: {}", stmt.error().message);
  if (auto bound = stmt->bind_list(params); !bound)
    return fail("Failed to query search results: {}", bound.error().message);

  // A failing step skips like a bad row: the hits already read still count.
  std::vector<SegmentSearchHit> hits;
  for (;;) {
    auto more = stmt->step();
    if (!more) {
      log::warn(kTarget, "Skipping malformed search result row: {}", more.error().message);
      break;
    }
    if (!*more) break;
    auto hit = hit_from_row(*stmt);
    if (!hit) {
      log::warn(kTarget, "Skipping malformed search result row: {}", hit.error().message);
      continue;
    }
    hits.push_back(std::move(*hit));
  }
  log::debug(kTarget, "[TIMING] search_segments completed in {} ({} results)",
             duration_text(std::chrono::steady_clock::now() - started), hits.size());
  return hits;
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
