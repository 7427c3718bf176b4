// Lets a run of new lines leave their full-text rows to one statement after
// them. Indexed line by line, every insert statement flushed the indexes'
// pending terms as a small segment of its own, and merging those segments
// cost more than the terms; indexed after the run, the terms of all its
// lines go in together. The search answers are the same either way.
//
//   VORMA_TRY(defer_line_index(conn, deferral));   // before inserting lines
//   ... insert lines ...
//   VORMA_TRY(index_deferred_lines(conn, deferral)); // before anything else touches them
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

// While `after_rowid` is set, lines inserted on the connection are not yet
// in the full-text indexes: every line whose rowid is above it.
struct LineIndexDeferral {
  std::optional<std::int64_t> after_rowid;
};

// From now on new lines skip the full-text indexes until
// index_deferred_lines; nothing when already deferred, when the table's
// rowids are at their end and a new line's could fall below the others, or
// when the hold row is not taken ("sync: defer line index failed: …").
std::expected<void, std::string> defer_line_index(database::Connection& conn,
                                                  LineIndexDeferral& deferral);

// Indexes every line added since defer_line_index, in rowid order, and lets
// new lines index themselves again; nothing when not deferred ("sync: index
// deferred lines failed: …"). It must run before any statement reads,
// updates or deletes those lines, and before the transaction commits.
std::expected<void, std::string> index_deferred_lines(database::Connection& conn,
                                                      LineIndexDeferral& deferral);

} // namespace vorma::app::sync
