#include "app/database/index_merge.h"

#include <sqlite3.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::database {
namespace {

using testing::rows_text;
using testing::try_exec;

// FTS5 keeps a segment's pages in `doc_data` under ids that carry the
// segment's id, whether the page is a leaf, and its number.
constexpr int kSegmentIdShift = 37;
bool is_leaf(sqlite3_int64 id) { return ((id >> 31) & 0x3f) == 0; }

struct PagesWritten {
  const std::set<sqlite3_int64>* inputs = nullptr;
  int new_leaves = 0; // leaves of segments other than the four written at first
};

// Four segments of lines whose words are all different, so that every
// term's list is short and the budget alone ends a step.
class IndexMergeStep : public ::testing::Test {
protected:
  void SetUp() override {
    auto opened =
        Connection::open((dir_.path() / "index.sqlite").string(), Connection::Mode::ReadWrite);
    ASSERT_TRUE(opened) << opened.error().message;
    conn_.emplace(std::move(*opened));
    ASSERT_EQ(try_exec(*conn_, "CREATE VIRTUAL TABLE doc USING fts5(text);"
                               "INSERT INTO doc (doc, rank) VALUES ('automerge', 0);"),
              "");
    for (int segment = 0; segment < 4; ++segment) {
      std::string sql = "BEGIN;";
      for (int line = 0; line < 3000; ++line) {
        const int n = segment * 3000 + line;
        sql += fmt::format("INSERT INTO doc (text) VALUES ('w{0}a w{0}b w{0}c w{0}d');", n);
      }
      ASSERT_EQ(try_exec(*conn_, sql + "COMMIT;"), "");
    }
    for (const auto& id : split(rows_text(*conn_, "SELECT DISTINCT segid FROM doc_idx")))
      inputs_.insert(std::stoll(id));
    ASSERT_EQ(inputs_.size(), 4u);
  }

  // Runs one step and counts the leaf pages it wrote to a new segment.
  PagesWritten step() {
    PagesWritten written{&inputs_};
    sqlite3_update_hook(
        conn_->raw(),
        [](void* arg, int op, const char*, const char* table, sqlite3_int64 id) {
          auto* w = static_cast<PagesWritten*>(arg);
          if (op == SQLITE_DELETE || std::string_view(table) != "doc_data" || id <= 10) return;
          if (is_leaf(id) && !w->inputs->contains(id >> kSegmentIdShift)) ++w->new_leaves;
        },
        &written);
    auto merged = merge_index_step(*conn_, "doc");
    sqlite3_update_hook(conn_->raw(), nullptr, nullptr);
    EXPECT_TRUE(merged) << merged.error().message;
    EXPECT_TRUE(merged && *merged);
    return written;
  }

  static std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
      const auto end = text.find(';', start);
      parts.push_back(text.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return parts;
  }

  vorma::testing::TempFolder dir_{"vorma-index-merge"};
  std::optional<Connection> conn_;
  std::set<sqlite3_int64> inputs_; // the segments written at first
};

// A step stops a few pages after its budget: the writer is held for a few
// leaf pages of the merged segment, not for the dozens the four inputs hold.
TEST_F(IndexMergeStep, AStepWritesAFewLeafPagesWhereListsAreShort) {
  for (int i = 0; i < 3; ++i) {
    const PagesWritten written = step();
    EXPECT_GT(written.new_leaves, 0) << "step " << i;
    EXPECT_LE(written.new_leaves, 8) << "step " << i;
  }
}

// Steps taken one after another finish the merge, and the index still
// answers every line.
TEST_F(IndexMergeStep, StepsTakenUntilNoneFindsWorkLeaveOneSegment) {
  int steps = 0;
  for (;; ++steps) {
    auto merged = merge_index_step(*conn_, "doc");
    ASSERT_TRUE(merged) << merged.error().message;
    if (!*merged) break;
    ASSERT_LT(steps, 10000);
  }
  EXPECT_GT(steps, 3);
  EXPECT_EQ(rows_text(*conn_, "SELECT count(DISTINCT segid) FROM doc_idx"), "1");
  EXPECT_EQ(try_exec(*conn_, "INSERT INTO doc (doc) VALUES ('integrity-check')"), "");
  EXPECT_EQ(rows_text(*conn_, "SELECT count(*) FROM doc WHERE doc MATCH 'w7a OR w11999d'"), "2");
}

TEST_F(IndexMergeStep, AMissingIndexFailsAndKeepsNothingOfTheStep) {
  auto merged = merge_index_step(*conn_, "missing");
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error().message, "search index merge of missing failed: no such table: missing");
  EXPECT_FALSE(conn_->in_transaction());
}

} // namespace
} // namespace vorma::app::database
