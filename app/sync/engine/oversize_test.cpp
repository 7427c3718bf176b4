/*
 * Pins down how the list of oversize records is written to and read from `sync_state` in a test
 * library. One test drives updates and compares both the exact JSON of the row and the records
 * read back; the other puts texts straight into the row to check which forms the reader takes and
 * which error each bad one gives. The helpers take the writer lock for one call at a time, so
 * calls can follow each other within a test.
 */
#include "app/sync/engine/oversize.h"

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::sync {
namespace {

class OversizeTest : public database::testing::LibraryTest {
protected:
  // An empty string stands for success, so one comparison checks the outcome and the error text
  // together.
  std::string update(const std::vector<EntityKey>& gathered, const std::vector<Oversize>& found) {
    auto writer = pool().lock_writer();
    auto done = update_oversize_list(writer->connection(), gathered, found);
    return done ? std::string() : done.error();
  }
  std::expected<std::vector<Oversize>, std::string> read() {
    auto writer = pool().lock_writer();
    return read_oversize(writer->connection());
  }
  std::string stored() { return rows("SELECT v FROM sync_state WHERE k = 'problem:oversize'"); }
};

TEST_F(OversizeTest, TheListStaysSortedWithoutDuplicatesAndGoesWhenEmpty) {
  const Oversize m2{"meeting", "m2", "segment", "s9", "text"};
  const Oversize m1{"meeting", "m1", "segment", "s1", "embedding"};
  const Oversize d1{"dictation", "d1", "dictation", "d1", ""};
  EXPECT_EQ(update({}, {}), "");
  EXPECT_EQ(stored(), "");

  // `m2` comes twice and out of order. Records compare field by field in the order declared, so
  // "dictation" sorts before "meeting", and "m1" before "m2".
  EXPECT_EQ(update({}, {m2, m1, m2, d1}), "");
  EXPECT_EQ(stored(), R"([{"kind":"dictation","id":"d1","tbl":"dictation","pk":"d1","col":""},)"
                      R"({"kind":"meeting","id":"m1","tbl":"segment","pk":"s1","col":"embedding"},)"
                      R"({"kind":"meeting","id":"m2","tbl":"segment","pk":"s9","col":"text"}])");
  auto back = read();
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, (std::vector<Oversize>{d1, m1, m2}));

  // Found again: its records are replaced; gathered cleanly: they go.
  const Oversize m1_again{"meeting", "m1", "note", "n1", "text"};
  // `gathered` is empty here: being in `found` is enough to drop the entity's old "segment"
  // record, while d1 and m2 stay.
  EXPECT_EQ(update({}, {m1_again}), "");
  back = read();
  EXPECT_EQ(*back, (std::vector<Oversize>{d1, m1_again, m2}));
  // Once the last record goes the row itself must go, which a count tells apart from a stored
  // "[]".
  EXPECT_EQ(update({{"meeting", "m1"}, {"meeting", "m2"}, {"dictation", "d1"}}, {}), "");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_state WHERE k = 'problem:oversize'"), "0");
}

TEST_F(OversizeTest, StoredListsReadInBothFormsAndBadOnesFail) {
  struct Case {
    std::string stored;
    std::string error; // empty: reads as one record
  };
  // Objects are read by field name and may carry unknown fields such as `extra`; arrays are read
  // by position and need exactly five texts.
  const std::vector<Case> cases = {
      {R"([{"kind":"tag","id":"t","tbl":"tag","pk":"t","col":"name","extra":1}])", ""},
      {R"([["tag","t","tag","t","name"]])", ""},
      {R"([["tag","t","tag","t"]])", "sync: oversize record failed: a record needs five texts"},
      {R"([{"kind":"tag","id":"t","tbl":"tag","pk":"t"}])",
       "sync: oversize record failed: missing field `col`"},
      {R"([{"kind":"tag","id":"t","tbl":"tag","pk":"t","col":1}])",
       "sync: oversize record failed: field `col` is not a text"},
      {R"({"kind":"tag"})", "sync: oversize record failed: the list is not a JSON array"},
      {R"([1])", "sync: oversize record failed: a record is neither an object nor an array"},
  };
  for (const auto& c : cases) {
    // The previous case's row goes first, so that the reader meets just this case's text.
    exec("DELETE FROM sync_state");
    auto writer = pool().lock_writer();
    ASSERT_TRUE(database::run_statement(
        writer->connection(), "INSERT INTO sync_state (k, v) VALUES ('problem:oversize', ?1)",
        c.stored));
    auto read = read_oversize(writer->connection());
    if (c.error.empty()) {
      ASSERT_TRUE(read) << c.stored << ": " << read.error();
      EXPECT_EQ(*read, (std::vector<Oversize>{{"tag", "t", "tag", "t", "name"}})) << c.stored;
    } else {
      ASSERT_FALSE(read) << c.stored;
      EXPECT_EQ(read.error(), c.error) << c.stored;
    }
  }
  // A key given twice is refused like a missing one.
  exec(
      R"(UPDATE sync_state SET v = '[{"kind":"a","kind":"b","id":"t","tbl":"t","pk":"t","col":""}]')");
  auto read_twice = read();
  ASSERT_FALSE(read_twice);
  // Just the prefix is compared, which leaves the wording after it open.
  EXPECT_TRUE(read_twice.error().starts_with("sync: oversize record failed: "))
      << read_twice.error();
}

} // namespace
} // namespace vorma::app::sync
