/*
 * Answers two access questions and gathers people lists with SQL on a pooled reader connection.
 * The two checks turn the access mode into an optional condition on `agentWorkspaceId`, hand the
 * finished EXISTS query to one shared helper and wrap its error with the meeting id. The people
 * query runs once per chunk of ids, and the rows of the chunks are merged into one map.
 */
#include "app/meetings/meeting_access.h"

#include <algorithm>
#include <cstddef>

#include <fmt/core.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"

namespace vorma::app::meetings {
namespace {

// Larger chunks would approach SQLite's limit on bound parameters.
constexpr std::size_t kPeopleChunk = 500;

// EXISTS over the meeting row; the condition is built from fixed text only.
// On a reader: a read tool asks this before and after its answer, and must
// not wait behind a write.
Result<bool> meeting_exists(database::DbPool& pool, std::string_view sql,
                            std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto reader, pool.checkout_reader());
  VORMA_ASSIGN_OR_RETURN(auto stmt, reader->prepare_cached(sql));
  VORMA_TRY(stmt.bind_all(meeting_id));
  VORMA_ASSIGN_OR_RETURN(auto row, stmt.step());
  // EXISTS always gives one row, so an empty result is an error here and not an answer of false.
  if (!row) return fail("no row");
  return stmt.get<bool>(0);
}

// The condition text appears in both halves of the UNION, but its placeholders are numbered, so
// each id is bound once for both. UNION also drops duplicates: a speaker who is a participant and
// is heard in five segments gives one row.
std::string people_sql(std::size_t count) {
  const std::string condition =
      fmt::format("meetingId IN ({})", database::numbered_placeholders(count));
  const std::string people =
      fmt::format("SELECT meetingId, speakerId FROM meeting_participant WHERE {0} UNION "
                  "SELECT meetingId, speakerId FROM segment WHERE {0} AND speakerId IS NOT NULL",
                  condition);
  // Conditions sort as 0 before 1, which puts the user after the others and, within each group,
  // NULL labels after named ones.
  return fmt::format("SELECT p.meetingId, sp.label FROM ({}) p JOIN speaker sp ON sp.id = "
                     "p.speakerId ORDER BY p.meetingId, sp.isUser, sp.label IS NULL, sp.label "
                     "COLLATE NOCASE",
                     people);
}

} // namespace

Result<bool> meeting_visible_to_workspace(database::DbPool& pool, std::uint8_t access_mode,
                                          std::string_view meeting_id) {
  const auto clause = database::optional_sql_clause(access_mode, "agentWorkspaceId");
  if (!clause) return true;
  const std::string sql =
      fmt::format("SELECT EXISTS(SELECT 1 FROM meeting WHERE id = ?1 AND {})", *clause);
  auto visible = meeting_exists(pool, sql, meeting_id);
  if (!visible)
    return fail("Failed to check who may read {}: {}", meeting_id, visible.error().message);
  return visible;
}

Result<bool> meeting_editable_by_workspace(database::DbPool& pool, std::uint8_t access_mode,
                                           std::string_view meeting_id) {
  const auto clause = database::optional_sql_clause(access_mode, "agentWorkspaceId");
  // Without a clause the query still runs, because an unknown id must give false here in any mode.
  const std::string sql = fmt::format("SELECT EXISTS(SELECT 1 FROM meeting WHERE id = ?1{})",
                                      clause ? " AND " + *clause : std::string());
  auto editable = meeting_exists(pool, sql, meeting_id);
  if (!editable) return fail("Failed to look up {}: {}", meeting_id, editable.error().message);
  return editable;
}

Result<PeopleSummaries> people_summaries(database::DbPool& pool,
                                         const std::vector<std::string>& meeting_ids) {
  PeopleSummaries people;
  if (meeting_ids.empty()) return people;
  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to prepare people_summaries: {}", reader.error().message);
  for (std::size_t start = 0; start < meeting_ids.size(); start += kPeopleChunk) {
    // 1200 ids give chunks of 500, 500 and 200.
    const std::size_t count = std::min(kPeopleChunk, meeting_ids.size() - start);
    // Full chunks share one cached statement; only the last may differ.
    auto stmt = (*reader)->prepare_cached(people_sql(count));
    if (!stmt) return fail("Failed to prepare people_summaries: {}", stmt.error().message);
    // The next chunk may get the same cached statement back, already stepped to its end; SQLite
    // refuses to bind to it until it is reset.
    stmt->reset();
    for (std::size_t i = 0; i < count; ++i) {
      if (auto bound = stmt->bind(static_cast<int>(i + 1), meeting_ids[start + i]); !bound)
        return fail("Failed to query people_summaries: {}", bound.error().message);
    }
    for (;;) {
      auto more = stmt->step();
      if (!more) return fail("Failed to query people_summaries: {}", more.error().message);
      if (!*more) break;
      auto meeting_id = stmt->get<std::string>(0);
      if (!meeting_id)
        return fail("Failed to read people_summaries row: {}", meeting_id.error().message);
      auto label = stmt->get<std::optional<std::string>>(1);
      if (!label) return fail("Failed to read people_summaries row: {}", label.error().message);
      // The map entry appears with a meeting's first row, so an id without rows gets none, and
      // appending keeps the order of the query.
      people[std::move(*meeting_id)].push_back(std::move(*label));
    }
  }
  return people;
}

} // namespace vorma::app::meetings
