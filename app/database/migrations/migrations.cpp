// The migration runner: records applied names in `_migrations` and applies the
// missing ones in list order, each in its own transaction, with foreign keys
// off for the whole run (some migrations drop and rebuild columns).
#include "app/database/migrations/migrations.h"

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/database/line_characters.h"
#include "app/database/migrations/migration_list.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"

namespace vorma::app::database {
namespace {

constexpr std::string_view kLogTarget = "vorma_app::database::migrations";

constexpr std::string_view kCreateMigrationsTable =
    "CREATE TABLE IF NOT EXISTS _migrations ("
    "name TEXT PRIMARY KEY NOT NULL, appliedAt REAL NOT NULL)";

struct Finalize {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// Runs every statement of `script` in order, discarding result rows. Returns the
// database's error text of the first statement that fails. The script need not
// be NUL-terminated.
std::optional<std::string> exec_script(sqlite3* db, std::string_view script) {
  const char* next = script.data();
  const char* const end = script.data() + script.size();
  while (next < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, next, static_cast<int>(end - next), &raw, &tail) != SQLITE_OK)
      return std::string(sqlite3_errmsg(db));
    Statement stmt(raw);
    if (tail == nullptr || tail <= next) break; // nothing consumed: only trailing text
    next = tail;
    if (!stmt) continue; // whitespace or a comment
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW)
      rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_DONE) return std::string(sqlite3_errmsg(db));
  }
  return std::nullopt;
}

// Ends a migration that cannot complete: nothing of it may persist, and the
// connection must leave the run enforcing foreign keys again.
void abandon(sqlite3* db) {
  (void)exec_script(db, "ROLLBACK");
  (void)exec_script(db, "PRAGMA foreign_keys = ON");
}

Result<std::set<std::string, std::less<>>> applied_names(sqlite3* db) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name FROM _migrations", -1, &raw, nullptr) != SQLITE_OK)
    return fail("Failed to query _migrations: {}", sqlite3_errmsg(db));
  Statement stmt(raw);
  std::set<std::string, std::less<>> names;
  for (;;) {
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return fail("Failed to read _migrations: {}", sqlite3_errmsg(db));
    const auto* text = sqlite3_column_text(stmt.get(), 0);
    if (text == nullptr) continue; // a name that cannot be read names no migration
    names.emplace(reinterpret_cast<const char*>(text),
                  static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), 0)));
  }
  return names;
}

std::optional<std::string> record(sqlite3* db, std::string_view name) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO _migrations (name, appliedAt) VALUES (?1, ?2)", -1, &raw,
                         nullptr) != SQLITE_OK)
    return std::string(sqlite3_errmsg(db));
  Statement stmt(raw);
  sqlite3_bind_text(stmt.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  sqlite3_bind_double(stmt.get(), 2, now_seconds());
  if (sqlite3_step(stmt.get()) != SQLITE_DONE) return std::string(sqlite3_errmsg(db));
  return std::nullopt;
}

} // namespace

Status run_migration_list(sqlite3* db, std::span<const Migration> list) {
  if (auto error = exec_script(db, kCreateMigrationsTable))
    return fail("Failed to create _migrations table: {}", *error);
  VORMA_ASSIGN_OR_RETURN(auto applied, applied_names(db));
  if (auto error = exec_script(db, "PRAGMA foreign_keys = OFF"))
    return fail("Failed to disable FKs for migrations: {}", *error);

  for (const Migration& migration : list) {
    if (applied.contains(migration.name)) continue;
    if (auto error = exec_script(db, "BEGIN")) {
      (void)exec_script(db, "PRAGMA foreign_keys = ON");
      return fail("Failed to begin transaction for {}: {}", migration.name, *error);
    }
    if (auto error = exec_script(db, migration.script)) {
      abandon(db);
      return fail("Migration {} failed: {}", migration.name, *error);
    }
    // Rolling back here, rather than leaving the transaction to the caller's
    // close, keeps the failed migration absent even if the connection lives on.
    if (auto error = record(db, migration.name)) {
      abandon(db);
      return fail("Failed to record migration {}: {}", migration.name, *error);
    }
    if (auto error = exec_script(db, "COMMIT")) {
      abandon(db);
      return fail("Failed to commit migration {}: {}", migration.name, *error);
    }
    log::info(kLogTarget, "Migration applied: {}", migration.name);
  }

  if (auto error = exec_script(db, "PRAGMA foreign_keys = ON"))
    return fail("Failed to re-enable FKs after migrations: {}", *error);
  return {};
}

std::span<const Migration> migrations() {
  static const std::vector<Migration> all = [] {
    std::vector<Migration> list;
    for (auto range : {migration_scripts::v01_to_v12(), migration_scripts::v13_to_v37(),
                       migration_scripts::v38_to_v64(), migration_scripts::v65_on(),
                       migration_scripts::v73_on()})
      list.insert(list.end(), range.begin(), range.end());
    return list;
  }();
  return all;
}

std::span<const std::string_view> stepped_merge_indexes() {
  static constexpr std::string_view kIndexes[] = {"segment_fts", "segment_stem_fts",
                                                  kLineCharacterIndex};
  return kIndexes;
}

Status run_migrations(sqlite3* db) { return run_migration_list(db, migrations()); }

} // namespace vorma::app::database
