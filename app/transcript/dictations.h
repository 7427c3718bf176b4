// Stored dictations: the `dictation` row in memory and its JSON form, the
// history list with each row's sync origin, deleting and clearing rows, one
// row by id, the word and time search, and storing a new clean-up.
//
//   auto rows = list_dictations(pool, origins);        // newest first
//   OrderedJson json = write_dictation_list_json(*rows);
//   auto found = search_dictations(pool, {.query = "deploy", .limit = 20});
//
// Every operation borrows one connection for its statement and blocks: run it
// on the blocking pool.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
class Statement;
} // namespace vorma::app::database

namespace vorma::app::transcript {

// The select list of every dictation read; its order is the positional
// contract of `dictation_from_row`.
inline constexpr std::string_view kDictationColumns =
    "id, text, cleanedText, createdAt, durationMs, wordCount, targetApp, refinedWith";

struct DictationRecord {
  std::string id;
  std::string text; // as delivered
  std::optional<std::string> cleaned_text;
  double created_at = 0; // seconds since the Unix epoch
  std::int64_t duration_ms = 0;
  std::int64_t word_count = 0;
  std::optional<std::string> target_app;   // where the text went
  std::optional<std::string> refined_with; // what produced `cleaned_text`
  // The device a dictation received through sync came from; empty for local ones.
  std::optional<std::string> synced_from;

  bool operator==(const DictationRecord&) const = default;
};

// Maps the current row of a statement selecting `kDictationColumns` first; a
// value of the wrong class (NULL where required included) is an error naming
// the column. `synced_from` stays empty.
Result<DictationRecord> dictation_from_row(const database::Statement& row);

// The nine keys the front end reads, in field order; absent values as null,
// a `createdAt` that is not finite as null.
OrderedJson write_dictation_json(const DictationRecord& dictation);
OrderedJson write_dictation_list_json(std::span<const DictationRecord> dictations);

// Where the sync exchange says dictations came from. Until sync runs in this
// program every dictation is local: `null_dictation_origins()`.
class DictationOrigins {
public:
  virtual ~DictationOrigins() = default;
  // The device name of each listed dictation that was received from another
  // device; local ones are absent.
  virtual std::map<std::string, std::string> origins(std::span<const std::string> ids) const = 0;
};
std::shared_ptr<const DictationOrigins> null_dictation_origins();

// On a reader: every dictation, newest first (equal times by id, descending
// byte order), each with its origin. Rows that do not map are logged
// ("Skipping malformed dictation row: {}") and left out. Failures: "Failed to
// prepare list_dictations: {}", "Failed to query dictations: {}".
Result<std::vector<DictationRecord>> list_dictations(database::DbPool& pool,
                                                     const DictationOrigins& origins);

// On the writer. Deleting an id that no row has succeeds. Failure: "Failed to
// delete dictation {id}: {}".
Status delete_dictation(database::DbPool& pool, std::string_view id);
// On the writer. Failure: "Failed to clear dictations: {}".
Status clear_dictations(database::DbPool& pool);

// On a reader: nothing when no row has the id. Failure (a malformed row
// included): "Failed to fetch dictation {id}: {}".
Result<std::optional<DictationRecord>> get_dictation(database::DbPool& pool, std::string_view id);

struct DictationSearchFilters {
  std::optional<std::string> query; // every word in the text or its clean-up
  std::optional<double> since;      // createdAt >= since
  std::optional<double> until;      // createdAt < until
  std::uint64_t limit = 0;          // values past 2^63 - 1 count as 2^63 - 1
};

// On a reader: the matching dictations, newest first. A query of only
// quotes matches nothing; an absent or blank one restricts nothing. Unlike the
// list, one unreadable row fails the search ("Failed to read dictations: {}").
// Failures also: "Failed to prepare search_dictations: {}", "Failed to query
// dictations: {}".
Result<std::vector<DictationRecord>> search_dictations(database::DbPool& pool,
                                                       const DictationSearchFilters& filters);

// On the writer: stores a new clean-up and what produced it. An id that no
// row has changes nothing and succeeds; nothing is broadcast. Failure:
// "Failed to update dictation {id}: {}".
Status update_dictation_cleanup(database::DbPool& pool, std::string_view id,
                                std::string_view cleaned_text, std::string_view refined_with);

} // namespace vorma::app::transcript
