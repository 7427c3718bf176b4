// Test fixtures for the library database: a scratch data directory removed
// afterwards, and a pool opened on it with the full schema, with helpers that
// run SQL on the writer and read results back as compact text ("a|b;c|d",
// NULL as "NULL").
//
//   class MeetingReads : public testing::LibraryTest {};
//   TEST_F(MeetingReads, ...) { exec("INSERT INTO meeting (id, startedAt) VALUES ('m1', 1)"); }
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/database/pool.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::database::testing {

// Runs a script on `conn`; "" on success, else the database's error text.
inline std::string try_exec(Connection& conn, std::string_view sql) {
  auto done = conn.execute(sql);
  return done ? std::string() : done.error().message;
}

// Every row of `sql` as "col|col;col|col".
inline std::string rows_text(Connection& conn, std::string_view sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return "error: " + stmt.error().message;
  std::string out;
  for (bool first = true;; first = false) {
    auto more = stmt->step();
    if (!more) return "error: " + more.error().message;
    if (!*more) break;
    if (!first) out += ';';
    for (int i = 0; i < stmt->column_count(); ++i) {
      if (i > 0) out += '|';
      out += stmt->column_type(i) == ColumnType::Null ? std::string("NULL")
                                                      : std::string(stmt->column_text(i));
    }
  }
  return out;
}

// A migrated library in a scratch folder.
class LibraryTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto opened = open_library_database(dir_.path());
    ASSERT_TRUE(opened) << opened.error().message;
    pool_ = *opened;
  }

  DbPool& pool() { return *pool_; }

  void exec(std::string_view sql) {
    auto writer = pool_->lock_writer();
    ASSERT_TRUE(writer) << writer.error().message;
    EXPECT_EQ(try_exec(writer->connection(), sql), "") << "while running: " << sql;
  }

  std::string rows(std::string_view sql) {
    auto writer = pool_->lock_writer();
    if (!writer) return "error: " + writer.error().message;
    return rows_text(writer->connection(), sql);
  }

  vorma::testing::TempFolder dir_{"vorma-db"};
  std::shared_ptr<DbPool> pool_;
};

} // namespace vorma::app::database::testing
