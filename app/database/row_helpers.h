// Helpers shared by the library's reads: the workspace restriction of meeting
// reads and the list-read rule that a row which cannot be mapped is logged and
// left out.
//
//   if (auto clause = optional_sql_clause(mode, "m.agentWorkspaceId")) sql += " AND " + *clause;
//   auto meetings = collect_rows<Meeting>(*stmt, meeting_from_row, "meeting",
//                                         "Failed to query meetings");
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/database/connection.h"
#include "vorma-core/log.h"

namespace vorma::app::database {

// A failure worded as "{phrase}: {cause}", the form every database step
// reports its errors in ("Failed to insert attendee: UNIQUE constraint ...").
inline std::unexpected<Error> worded(std::string_view phrase, const Error& cause) {
  return fail("{}: {}", phrase, cause.message);
}
template <class T> Result<T> worded(std::string_view phrase, Result<T> outcome) {
  if (!outcome) return worded(phrase, outcome.error());
  return outcome;
}

// Access mode 2 (the assistant's read-only library view) leaves out meetings
// whose workspace is 'none': "({column} IS NULL OR {column} != 'none')". Other
// modes restrict nothing.
std::optional<std::string> optional_sql_clause(std::uint8_t access_mode, std::string_view column);

// The numbered parameters of an IN list: "?first, ?first+1, ..." (count of
// them; "" for none), so each value is bound, never spliced into the SQL.
std::string numbered_placeholders(std::size_t count, std::size_t first = 1);

// The text of the first column of every row of a bound statement; any row
// that cannot be read fails the whole read with its error, so a list cut
// short never passes for the list.
Result<std::vector<std::string>> collect_first_texts(Statement& stmt);

// Steps through every row of a bound statement and maps each with `map`. A row
// that does not map is logged at warn level as "Skipping malformed {what} row:
// {error}" (under `target`) and left out. A failing step fails the whole read
// as "{query_failure}: {error}": a list cut short must not pass for the list.
template <class T, class Map>
Result<std::vector<T>> collect_rows(Statement& stmt, Map&& map, std::string_view what,
                                    std::string_view query_failure,
                                    std::string_view target = "vorma_app::database") {
  std::vector<T> rows;
  for (;;) {
    auto more = stmt.step();
    if (!more) return fail("{}: {}", query_failure, more.error().message);
    if (!*more) break;
    auto row = map(stmt);
    if (!row) {
      log::warn(target, "Skipping malformed {} row: {}", what, row.error().message);
      continue;
    }
    rows.push_back(std::move(*row));
  }
  return rows;
}

// Like `collect_rows`, for reads that answer what they could: a failing step
// is logged the same way as a malformed row and ends the list with the rows
// read so far.
template <class T, class Map>
std::vector<T> collect_rows_until_failure(Statement& stmt, Map&& map, std::string_view what,
                                          std::string_view target = "vorma_app::database") {
  std::vector<T> rows;
  for (;;) {
    auto more = stmt.step();
    if (!more) {
      log::warn(target, "Skipping malformed {} row: {}", what, more.error().message);
      break;
    }
    if (!*more) break;
    auto row = map(stmt);
    if (!row) {
      log::warn(target, "Skipping malformed {} row: {}", what, row.error().message);
      continue;
    }
    rows.push_back(std::move(*row));
  }
  return rows;
}

} // namespace vorma::app::database
