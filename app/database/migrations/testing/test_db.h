// A private in-memory library database for schema tests, with helpers that run
// SQL and read results back as compact text ("a|b;c|d", NULL as "NULL").
//
//   TestDb db;
//   db.migrate_all();
//   db.exec("INSERT INTO meeting (id, startedAt) VALUES ('m1', 1.0)");
//   EXPECT_EQ(db.rows("SELECT id, state FROM meeting"), "m1|recording");
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/database/migrations/migration_list.h"
#include "app/database/migrations/migrations.h"

namespace vorma::app::database::testing {

class TestDb {
public:
  TestDb() {
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) ADD_FAILURE() << "cannot open test database";
  }
  ~TestDb() { sqlite3_close_v2(db_); }
  TestDb(const TestDb&) = delete;
  TestDb& operator=(const TestDb&) = delete;

  sqlite3* get() const { return db_; }

  // Applies every migration listed before `name`, as an older version would have.
  void migrate_before(std::string_view name) {
    const auto all = migrations();
    std::size_t count = 0;
    while (count < all.size() && all[count].name != name)
      ++count;
    ASSERT_LT(count, all.size()) << "no migration named " << name;
    auto done = run_migration_list(db_, all.first(count));
    ASSERT_TRUE(done) << done.error().message;
  }

  void migrate_all() {
    auto done = run_migrations(db_);
    ASSERT_TRUE(done) << done.error().message;
  }

  // Runs a script that must succeed.
  void exec(std::string_view sql) {
    const std::string error = try_exec(sql);
    EXPECT_EQ(error, "") << "while running: " << sql;
  }

  // Runs a script; the database's error text, or "" when it succeeded.
  std::string try_exec(std::string_view sql) {
    char* message = nullptr;
    const std::string text(sql);
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return "";
    std::string error = message != nullptr ? message : "unknown error";
    sqlite3_free(message);
    return error.empty() ? "unknown error" : error;
  }

  // Every row of a query: columns joined by '|', rows by ';'.
  std::string rows(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) !=
        SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db_) << " in: " << sql;
      return "<error>";
    }
    std::string out;
    int rc = SQLITE_OK;
    for (bool first_row = true; (rc = sqlite3_step(stmt)) == SQLITE_ROW; first_row = false) {
      if (!first_row) out += ';';
      for (int column = 0; column < sqlite3_column_count(stmt); ++column) {
        if (column > 0) out += '|';
        const auto* text = sqlite3_column_text(stmt, column);
        out += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
      }
    }
    if (rc != SQLITE_DONE) ADD_FAILURE() << sqlite3_errmsg(db_) << " in: " << sql;
    sqlite3_finalize(stmt);
    return out;
  }

private:
  sqlite3* db_ = nullptr;
};

} // namespace vorma::app::database::testing
