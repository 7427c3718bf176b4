// The migration scripts, kept in version ranges, and the runner over any
// list of migrations (the public run_migrations runs the whole list; tests run
// short lists of their own).
//
//   auto early = migration_scripts::v01_to_v12();
//   if (auto done = run_migration_list(db, early); !done) return done;
#pragma once

#include <span>

#include "app/database/migrations/migrations.h"

namespace vorma::app::database {

namespace migration_scripts {
std::span<const Migration> v01_to_v12();
std::span<const Migration> v13_to_v37();
std::span<const Migration> v38_to_v64();
std::span<const Migration> v65_on();
std::span<const Migration> v73_on();
} // namespace migration_scripts

// Applies, in list order, every entry of `list` whose name `_migrations` lacks.
Status run_migration_list(sqlite3* db, std::span<const Migration> list);

} // namespace vorma::app::database
