#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/database/line_characters.h"
#include "app/mcp_server/fuzz/input_mutator.h"
#include "app/mcp_server/fuzz/reader_fuzz.h"
#include "app/mcp_server/fuzz/seed_lines.h"
#include "vorma-core/utf8.h"

namespace vorma::app::mcp_server::fuzz {
namespace {

using database::holds_unspaced_characters;
using database::spaced_characters;

// The text both splits are given: lines are stored as valid UTF-8 (the
// library reads back no other), and a query holding a NUL is never split.
std::string stored_text(std::string_view input) {
  std::string text = to_valid_utf8(input);
  std::erase(text, '\0');
  return text;
}

// One in-memory database per worker with the index's own SQL prepared:
// the split and the test that picks the lines it indexes.
class SqlSplit {
public:
  SqlSplit() {
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("no database");
    const std::string sql = fmt::format("SELECT {}, {}", database::spaced_characters_sql("?1"),
                                        database::holds_unspaced_characters_sql("?1"));
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
  }
  ~SqlSplit() {
    sqlite3_finalize(stmt_);
    sqlite3_close(db_);
  }
  SqlSplit(const SqlSplit&) = delete;
  SqlSplit& operator=(const SqlSplit&) = delete;

  struct Split {
    std::string spaced; // "" for the SQL's NULL (text of no characters)
    bool holds = false;
  };
  Split split(std::string_view text) {
    sqlite3_reset(stmt_);
    sqlite3_bind_text(stmt_, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    if (sqlite3_step(stmt_) != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db_));
    Split out;
    if (const auto* spaced = sqlite3_column_text(stmt_, 0))
      out.spaced.assign(reinterpret_cast<const char*>(spaced),
                        static_cast<std::size_t>(sqlite3_column_bytes(stmt_, 0)));
    out.holds = sqlite3_column_int(stmt_, 1) != 0;
    return out;
  }

private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// The databases of the workers: each input takes one no other worker holds.
class SqlSplits {
public:
  class Lease {
  public:
    Lease(SqlSplits& pool, std::unique_ptr<SqlSplit> split)
        : pool_(pool), split_(std::move(split)) {}
    ~Lease() { pool_.give_back(std::move(split_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    SqlSplit& operator*() { return *split_; }

  private:
    SqlSplits& pool_;
    std::unique_ptr<SqlSplit> split_;
  };

  Lease take() {
    std::unique_lock lock(mutex_);
    if (free_.empty()) {
      lock.unlock();
      return Lease(*this, std::make_unique<SqlSplit>());
    }
    auto split = std::move(free_.back());
    free_.pop_back();
    return Lease(*this, std::move(split));
  }

private:
  void give_back(std::unique_ptr<SqlSplit> split) {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(split));
  }
  std::mutex mutex_;
  std::vector<std::unique_ptr<SqlSplit>> free_;
};

// Throws when the program's split of a text, or its test for characters of
// those scripts, is not what the index's SQL gives.
bool splits_as_the_index(SqlSplits& databases, std::string_view input) {
  const std::string text = stored_text(input);
  SqlSplits::Lease sql = databases.take();
  const SqlSplit::Split indexed = (*sql).split(text);
  const std::string spaced = spaced_characters(text);
  if (spaced != indexed.spaced) {
    const auto at = static_cast<std::size_t>(std::ranges::mismatch(spaced, indexed.spaced).in1 -
                                             spaced.begin());
    throw std::runtime_error(
        fmt::format("split of \"{}\" differs at byte {}: the program's \"{}\", the SQL's \"{}\"",
                    printable(text), at, printable(std::string_view(spaced).substr(at, 60)),
                    printable(std::string_view(indexed.spaced).substr(at, 60))));
  }
  const bool holds = holds_unspaced_characters(text);
  if (holds != indexed.holds)
    throw std::runtime_error(fmt::format("\"{}\" holds such characters for the {} alone",
                                         printable(text), holds ? "program" : "SQL"));
  return true;
}

// Fewer inputs than the other readers: each runs the index's SQL.
TEST(LineCharactersFuzz, TheProgramSplitsEveryTextAsTheIndexSql) {
  SqlSplits databases;
  const auto read = [&](std::string_view text) { return splits_as_the_index(databases, text); };
  expect_seeds_read(line_character_lines(), read);
  const ReaderCounts counts = fuzz_reader("character split", line_character_lines(), read, 20'000);
  EXPECT_GT(counts.values, 0u);
}

} // namespace
} // namespace vorma::app::mcp_server::fuzz
