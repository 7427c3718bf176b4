// The library's schema as an ordered list of named migrations, each applied
// once in its own transaction and recorded in `_migrations`.
//
//   if (auto done = run_migrations(writer.raw()); !done) return done;
#pragma once

#include <span>
#include <string_view>

#include "vorma-core/error.h"

struct sqlite3;

namespace vorma::app::database {

struct Migration {
  std::string_view name;
  std::string_view script;
};

// Every migration, in the order they apply.
std::span<const Migration> migrations();

// The full-text indexes whose own automatic merges the migrations turn off:
// FTS5 runs that merge inside whichever write crosses its threshold, and on a
// large library that one write held the writer 60-150 ms. The pool merges
// them instead, a bounded step after the writer is handed back.
std::span<const std::string_view> stepped_merge_indexes();

// Brings the database on `db` (the writer, before any reader exists) to the
// current schema. Errors are the sentences the start-up reports.
Status run_migrations(sqlite3* db);

} // namespace vorma::app::database
