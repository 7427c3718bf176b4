/*
 * Checks how collect_rows treats a bad row against a failed read, and how numbered_placeholders
 * numbers its parameters. The fixture's collect runs a query on the writer with small_number as
 * the mapper, so a test chooses good and bad rows simply by the values it selects.
 */
#include "app/database/row_helpers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::database {
namespace {

class CollectRowsTest : public database::testing::LibraryTest {
protected:
  // Maps the first column as an integer; values above 100 count as malformed.
  static Result<std::int64_t> small_number(Statement& stmt) {
    const std::int64_t value = stmt.column_int64(0);
    if (value > 100) return fail("{} is too large", value);
    return value;
  }

  Result<std::vector<std::int64_t>> collect(std::string_view sql) {
    auto writer = pool().lock_writer();
    EXPECT_TRUE(writer);
    auto stmt = writer->connection().prepare(sql);
    EXPECT_TRUE(stmt) << (stmt ? "" : stmt.error().message);
    return collect_rows<std::int64_t>(*stmt, small_number, "number", "Failed to query numbers");
  }
};

TEST_F(CollectRowsTest, SkipsAMalformedRowAndKeepsTheRest) {
  auto rows = collect("SELECT 1 UNION ALL SELECT 500 UNION ALL SELECT 3");
  ASSERT_TRUE(rows) << rows.error().message;
  // 500 is over small_number's limit of 100, so its row is dropped, while 1 and 3 keep their query
  // order.
  EXPECT_EQ(*rows, (std::vector<std::int64_t>{1, 3}));
}

TEST_F(CollectRowsTest, AStepThatFailsFailsTheWholeRead) {
  // The second row raises an error only when it is stepped to.
  exec("CREATE TABLE t (n INTEGER, doc TEXT)");
  // For row 1 json_valid is 1, which already satisfies the OR. For '{broken' it is 0, so json(doc)
  // has to be evaluated and raises the error during stepping, after the prepare has succeeded.
  exec("INSERT INTO t VALUES (1, '{}'), (2, '{broken')");
  auto rows = collect("SELECT n FROM t WHERE json_valid(doc) OR json(doc) IS NULL ORDER BY n");
  ASSERT_FALSE(rows);
  EXPECT_TRUE(rows.error().message.starts_with("Failed to query numbers: "))
      << rows.error().message;
}

TEST(NumberedPlaceholders, NumbersEachParameterFromTheFirst) {
  struct Case {
    std::size_t count, first;
    const char* want;
  };
  for (const Case& c :
       {Case{0, 1, ""}, Case{1, 1, "?1"}, Case{3, 1, "?1, ?2, ?3"}, Case{3, 3, "?3, ?4, ?5"}})
    EXPECT_EQ(numbered_placeholders(c.count, c.first), c.want) << c.count << " from " << c.first;
}

} // namespace
} // namespace vorma::app::database
