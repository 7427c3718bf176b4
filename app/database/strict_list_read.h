// A list read on the writer where the first row that cannot be read fails
// the whole list (for small lists whose callers must not act on part of one),
// with the operation's own sentence for each way it can fail.
//
//   return read_strict_list<SpeakerEmail>(pool, sql, {"Failed to prepare x: ",
//       "Failed to query x: ", "Failed to query x: ", "Failed to collect x: "}, map, id);
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "vorma-core/error.h"

namespace vorma::app::database {

// Each text is followed by the database's message.
struct StrictListTexts {
  std::string_view prepare; // the statement cannot be prepared
  std::string_view query;   // the writer cannot be had or the values bound
  std::string_view step;    // stepping fails
  std::string_view row;     // a row does not map
};

template <class T, class Map, class... Args>
Result<std::vector<T>> read_strict_list(DbPool& pool, std::string_view sql,
                                        const StrictListTexts& texts, Map&& map,
                                        const Args&... values) {
  auto writer = pool.lock_writer();
  if (!writer) return fail("{}{}", texts.query, writer.error().message);
  auto stmt = writer->connection().prepare_cached(sql);
  if (!stmt) return fail("{}{}", texts.prepare, stmt.error().message);
  if (auto bound = stmt->bind_all(values...); !bound)
    return fail("{}{}", texts.query, bound.error().message);
  std::vector<T> rows;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("{}{}", texts.step, more.error().message);
    if (!*more) return rows;
    auto row = map(*stmt);
    if (!row) return fail("{}{}", texts.row, row.error().message);
    rows.push_back(std::move(*row));
  }
}

} // namespace vorma::app::database
