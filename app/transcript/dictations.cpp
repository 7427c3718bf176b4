/*
 * Reads, searches, changes and serialises the rows of the dictation table. The reads build their
 * SELECT from kDictationColumns and pass each row through dictation_from_row, which takes the
 * columns by position. The changes hold the pool's writer for one statement. Only list_dictations
 * fills in synced_from, in a second step after its reader has been given back; rows from
 * get_dictation and search_dictations leave it empty.
 */
#include "app/transcript/dictations.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/text/unicode.h"
#include "app/transcript/transcript_search.h"

namespace vorma::app::transcript {

namespace {

constexpr std::string_view kTarget = "vorma_app::database::dictations";

// The empty map leaves synced_from unset on each row, which the JSON shows as null.
class LocalOnlyOrigins final : public DictationOrigins {
public:
  std::map<std::string, std::string> origins(std::span<const std::string>) const override {
    return {};
  }
};

} // namespace

Result<DictationRecord> dictation_from_row(const database::Statement& row) {
  DictationRecord record;
  // The indexes 0 to 7 follow the order of kDictationColumns, so a column added or moved there
  // must be changed here too. The first value that does not convert ends the mapping with its
  // error.
  VORMA_ASSIGN_OR_RETURN(auto id, row.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(auto text, row.get<std::string>(1));
  VORMA_ASSIGN_OR_RETURN(auto cleaned, row.get<std::optional<std::string>>(2));
  VORMA_ASSIGN_OR_RETURN(auto created, row.get<double>(3));
  VORMA_ASSIGN_OR_RETURN(auto duration, row.get<std::int64_t>(4));
  VORMA_ASSIGN_OR_RETURN(auto words, row.get<std::int64_t>(5));
  VORMA_ASSIGN_OR_RETURN(auto target_app, row.get<std::optional<std::string>>(6));
  VORMA_ASSIGN_OR_RETURN(auto refined, row.get<std::optional<std::string>>(7));
  // Aggregate initialisation goes by position, so this list must keep the order in which
  // DictationRecord declares its fields.
  return DictationRecord{std::move(id), std::move(text), std::move(cleaned),    created,
                         duration,      words,           std::move(target_app), std::move(refined),
                         std::nullopt};
}

OrderedJson write_dictation_json(const DictationRecord& dictation) {
  OrderedJson json = OrderedJson::object();
  json["id"] = dictation.id;
  json["text"] = dictation.text;
  json["cleanedText"] = optional_json(dictation.cleaned_text);
  // JSON has no form for NaN or infinity, so such a time is written as an explicit null.
  json["createdAt"] =
      std::isfinite(dictation.created_at) ? OrderedJson(dictation.created_at) : OrderedJson();
  json["durationMs"] = dictation.duration_ms;
  json["wordCount"] = dictation.word_count;
  json["targetApp"] = optional_json(dictation.target_app);
  json["refinedWith"] = optional_json(dictation.refined_with);
  json["syncedFrom"] = optional_json(dictation.synced_from);
  return json;
}

OrderedJson write_dictation_list_json(std::span<const DictationRecord> dictations) {
  OrderedJson list = OrderedJson::array();
  for (const DictationRecord& dictation : dictations)
    list.push_back(write_dictation_json(dictation));
  return list;
}

std::shared_ptr<const DictationOrigins> null_dictation_origins() {
  // Created on first use and then shared by all callers; the initialisation of a function-local
  // static is thread-safe.
  static const auto origins = std::make_shared<const LocalOnlyOrigins>();
  return origins;
}

Result<std::vector<DictationRecord>> list_dictations(database::DbPool& pool,
                                                     const DictationOrigins& origins) {
  // Declared outside the block so that the rows outlive the reader. The block gives the connection
  // back before the origins are looked up, so a slow lookup does not hold it.
  Result<std::vector<DictationRecord>> listed;
  {
    auto reader = pool.checkout_reader();
    if (!reader) return fail("Failed to prepare list_dictations: {}", reader.error().message);
    auto stmt = reader->connection().prepare_cached(fmt::format(
        "SELECT {} FROM dictation ORDER BY createdAt DESC, id DESC", kDictationColumns));
    if (!stmt) return fail("Failed to prepare list_dictations: {}", stmt.error().message);
    listed = database::collect_rows<DictationRecord>(*stmt, dictation_from_row, "dictation",
                                                     "Failed to query dictations", kTarget);
  }
  // A failure goes back as it is, and an empty history skips the origin lookup.
  if (!listed || listed->empty()) return listed;

  std::vector<std::string> ids;
  ids.reserve(listed->size());
  for (const DictationRecord& dictation : *listed)
    ids.push_back(dictation.id);
  const std::map<std::string, std::string> from = origins.origins(ids);
  // A row whose id is not in the map stays local, and a map entry for an id that was not listed
  // has no effect.
  for (DictationRecord& dictation : *listed)
    if (auto it = from.find(dictation.id); it != from.end()) dictation.synced_from = it->second;
  return listed;
}

Status delete_dictation(database::DbPool& pool, std::string_view id) {
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to delete dictation {}: {}", id, writer.error().message);
  auto done =
      database::run_statement(writer->connection(), "DELETE FROM dictation WHERE id = ?1", id);
  if (!done) return fail("Failed to delete dictation {}: {}", id, done.error().message);
  return {};
}

Status clear_dictations(database::DbPool& pool) {
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to clear dictations: {}", writer.error().message);
  auto done = database::run_statement(writer->connection(), "DELETE FROM dictation");
  if (!done) return fail("Failed to clear dictations: {}", done.error().message);
  return {};
}

Result<std::optional<DictationRecord>> get_dictation(database::DbPool& pool, std::string_view id) {
  // Gives each failing step the same message with the id in it. It captures by reference, so it
  // must not outlive this call.
  auto failed = [&](const Error& error) {
    return fail("Failed to fetch dictation {}: {}", id, error.message);
  };
  auto reader = pool.checkout_reader();
  if (!reader) return failed(reader.error());
  auto stmt = reader->connection().prepare_cached(
      fmt::format("SELECT {} FROM dictation WHERE id = ?1", kDictationColumns));
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(id); !bound) return failed(bound.error());
  // The step has three outcomes: an error, false when no row is left, and true when a row can be
  // read.
  auto found = stmt->step();
  if (!found) return failed(found.error());
  // No matching row is a success that holds an empty optional, which callers can tell apart from a
  // failed read.
  if (!*found) return std::optional<DictationRecord>();
  auto record = dictation_from_row(*stmt);
  if (!record) return failed(record.error());
  return std::optional<DictationRecord>(std::move(*record));
}

Result<std::vector<DictationRecord>> search_dictations(database::DbPool& pool,
                                                       const DictationSearchFilters& filters) {
  // The two lists grow together: the placeholders are unnumbered, so the values must be added in
  // the order in which their question marks appear in the SQL. Two patterns with a `since` give
  // six values: each pattern twice, then the time, then the limit.
  std::vector<std::string> conditions;
  std::vector<database::SqlValue> params;
  if (filters.query && !text::unicode_trim(*filters.query).empty()) {
    const std::vector<std::string> patterns = like_patterns_for_query(*filters.query);
    // The query was not blank but gave no pattern, as with only quotes. The constant false
    // condition makes it find nothing; without it the word filter would vanish and all rows would
    // match.
    if (patterns.empty()) conditions.emplace_back("0");
    for (const std::string& pattern : patterns) {
      // Each pattern adds its own condition, and these are joined with AND, so one word may match
      // in the text and another in the clean-up. ESCAPE lets a pattern mark % and _ as literal
      // characters. The pattern is added twice, once for each side of the OR.
      conditions.emplace_back(
          "(text LIKE ? ESCAPE '\\' OR COALESCE(cleanedText, '') LIKE ? ESCAPE '\\')");
      params.insert(params.end(), 2, pattern);
    }
  }
  if (filters.since) {
    conditions.emplace_back("createdAt >= ?");
    params.emplace_back(*filters.since);
  }
  if (filters.until) {
    conditions.emplace_back("createdAt < ?");
    params.emplace_back(*filters.until);
  }
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // SQLite integers are signed. Unclamped, 2^64 - 1 would turn into -1, and a negative LIMIT means
  // no limit. A limit of 0 returns no rows.
  params.emplace_back(static_cast<std::int64_t>(std::min(filters.limit, kMax)));

  const std::string where =
      conditions.empty() ? std::string() : fmt::format("WHERE {}", fmt::join(conditions, " AND "));
  const std::string sql =
      fmt::format("SELECT {} FROM dictation {} ORDER BY createdAt DESC, id DESC LIMIT ?",
                  kDictationColumns, where);

  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to prepare search_dictations: {}", reader.error().message);
  // The values are bound and not written into the text, so searches with the same set of filters
  // share one cached statement.
  auto stmt = reader->connection().prepare_cached(sql);
  if (!stmt) return fail("Failed to prepare search_dictations: {}", stmt.error().message);
  if (auto bound = stmt->bind_list(params); !bound)
    return fail("Failed to query dictations: {}", bound.error().message);
  std::vector<DictationRecord> found;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("Failed to query dictations: {}", more.error().message);
    if (!*more) break;
    auto record = dictation_from_row(*stmt);
    if (!record) return fail("Failed to read dictations: {}", record.error().message);
    found.push_back(std::move(*record));
  }
  return found;
}

Status update_dictation_cleanup(database::DbPool& pool, std::string_view id,
                                std::string_view cleaned_text, std::string_view refined_with) {
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to update dictation {}: {}", id, writer.error().message);
  // Both columns change in one statement, so refinedWith cannot be left describing an older
  // clean-up. The numbered placeholders let the id come first in the arguments though it stands
  // last in the SQL.
  auto done = database::run_statement(
      writer->connection(), "UPDATE dictation SET cleanedText = ?2, refinedWith = ?3 WHERE id = ?1",
      id, cleaned_text, refined_with);
  if (!done) return fail("Failed to update dictation {}: {}", id, done.error().message);
  return {};
}

} // namespace vorma::app::transcript
