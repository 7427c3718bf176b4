/*
 * Runs the SQLite wrapper against a real database file, so the error texts and storage classes it
 * checks come from SQLite itself. The fixture opens a writable connection and creates table `t`;
 * the tests then prepare, bind, step and read through it, some opening a second connection to the
 * same file. Block scopes matter throughout: a statement returns to its cache, and a transaction
 * rolls back, when its variable is destroyed. The raw SQLite handle serves to tell one prepared
 * statement from another and to list those still held.
 */
#include "app/database/connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::database {
namespace {

using testing::rows_text;
using vorma::testing::TempFolder;

class ConnectionTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto opened = Connection::open(path(), Connection::Mode::ReadWrite);
    ASSERT_TRUE(opened) << opened.error().message;
    conn_.emplace(std::move(*opened));
    // A TEXT primary key leaves the table its separate rowid, which `read_blob` needs. Column `b`
    // has BLOB affinity, so SQLite stores whatever is bound there unconverted, text included.
    ASSERT_TRUE(conn().execute("CREATE TABLE t (k TEXT PRIMARY KEY, i INTEGER, r REAL, b BLOB)"));
  }
  std::string path() const { return (dir_.path() / "test.sqlite").string(); }
  Connection& conn() { return *conn_; }

  TempFolder dir_{"vorma-db"};
  // Optional because a Connection comes only from `open`, in SetUp. Declared after `dir_`, it is
  // destroyed first, so the file is closed before its folder object goes.
  std::optional<Connection> conn_;
};

TEST_F(ConnectionTest, BindsEveryKindByIndexAndByName) {
  // SQLite numbers a named parameter one above the highest so far, so `:r` is 3 and `bind_all` can
  // fill all four by position.
  auto insert = conn().prepare("INSERT INTO t (k, i, r, b) VALUES (?1, ?2, :r, ?4)");
  ASSERT_TRUE(insert);
  const std::vector<std::uint8_t> blob{1, 2, 3};
  ASSERT_TRUE(insert->bind(1, std::string("a")));
  ASSERT_TRUE(insert->bind(2, 7));
  ASSERT_TRUE(insert->bind(":r", 1.5));
  ASSERT_TRUE(insert->bind(4, blob));
  ASSERT_TRUE(insert->run());

  // The text for ?4 stays text in the BLOB column, hence `text|1` for row b below.
  ASSERT_TRUE(insert->bind_all("b", std::optional<std::int64_t>(), nullptr,
                               std::optional<std::string>("x")));
  ASSERT_TRUE(insert->run());
  // An empty vector may have a null data pointer, which SQLite would bind as NULL; the expected
  // `blob|0` holds it to a zero-length blob instead.
  ASSERT_TRUE(insert->bind_all("c", true, 2.0f, std::vector<std::uint8_t>{}));
  ASSERT_TRUE(insert->run());

  EXPECT_EQ(rows_text(conn(), "SELECT k, i, r, typeof(b), length(b) FROM t ORDER BY k"),
            "a|7|1.5|blob|3;b|NULL|NULL|text|1;c|1|2.0|blob|0");
}

TEST_F(ConnectionTest, BindAllNeedsTheStatementsParameterCount) {
  auto stmt = conn().prepare("SELECT ?1, ?2");
  ASSERT_TRUE(stmt);
  auto bound = stmt->bind_all(1);
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().message, "Statement takes 2 parameters, 1 given");
  // The name lookup fails before anything is bound.
  EXPECT_FALSE(stmt->bind(":missing", 1));
}

TEST_F(ConnectionTest, TypedReadsAcceptOnlyTheirStorageClasses) {
  ASSERT_TRUE(conn().execute("INSERT INTO t VALUES ('a', 3, 2.5, x'00ff')"));
  // The last column is TEXT holding the lone byte ff, since CAST relabels a blob's bytes without
  // checking them. It passes the storage class check and fails only on UTF-8.
  auto stmt = conn().prepare("SELECT k, i, r, b, NULL, CAST(x'ff' AS TEXT) FROM t");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(*stmt->step());

  EXPECT_EQ(*stmt->get<std::string>(0), "a");
  EXPECT_EQ(*stmt->get<std::int64_t>(1), 3);
  EXPECT_EQ(*stmt->get<double>(1), 3.0); // an INTEGER reads as a float
  EXPECT_EQ(*stmt->get<double>(2), 2.5);
  EXPECT_EQ(*stmt->get<bool>(1), true);
  EXPECT_EQ(*stmt->get<std::vector<std::uint8_t>>(3), (std::vector<std::uint8_t>{0x00, 0xff}));
  EXPECT_EQ(*stmt->get<std::optional<std::string>>(4), std::nullopt);
  EXPECT_EQ(*stmt->get<std::optional<double>>(4), std::nullopt);

  EXPECT_EQ(stmt->get<std::string>(1).error().message,
            "Invalid column type Integer at index: 1, name: i");
  EXPECT_EQ(stmt->get<std::int64_t>(2).error().message,
            "Invalid column type Real at index: 2, name: r");
  EXPECT_FALSE(stmt->get<double>(0));
  EXPECT_FALSE(stmt->get<bool>(4)); // a required value is never read from NULL
  // The optional form adds NULL to what is accepted and nothing else: a REAL is still refused.
  EXPECT_FALSE(stmt->get<std::optional<std::int64_t>>(2));
  EXPECT_EQ(stmt->get<std::string>(5).error().message,
            "Invalid UTF-8 at index: 5, name: CAST(x'ff' AS TEXT)");
  // The query has six columns, 0 to 5, so 6 is the first position out of range.
  EXPECT_EQ(stmt->get<std::string>(6).error().message, "Invalid column index: 6");
}

// Text is checked a word at a time while it is ASCII, so a bad byte must be
// found wherever it falls against those words: before, inside and after one.
TEST_F(ConnectionTest, TextReadsFindInvalidUtf8AtAnyPosition) {
  struct Case {
    const char* hex; // the stored bytes
    bool valid;
  };
  // A word here is eight bytes. In the third case é starts at offset 10, within the second word;
  // in the fourth € covers offsets 9 to 11, with ASCII following; the truncated case ends in a
  // lone lead byte at offset 16.
  const Case cases[] = {
      {"", true},
      {"6162636465666768", true},                     // exactly one ASCII word
      {"61626364656667686970c3a9", true},             // "abcdefghip" then é
      {"616263646566676869e282ac6a6b6c6d6e6f", true}, // € between words
      {"ff6162636465666768", false},                  // bad lead byte first
      {"6162636465666768ff", false},                  // right after a word
      {"61626364656667686162636465666768c3", false},  // truncated sequence last
      {"616263c0af6465666768", false},                // overlong '/'
      {"6162636465666768eda080", false},              // a surrogate
  };
  for (const auto& c : cases) {
    auto stmt = conn().prepare(fmt::format("SELECT CAST(x'{}' AS TEXT)", c.hex));
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(*stmt->step());
    EXPECT_EQ(stmt->get<std::string>(0).has_value(), c.valid) << c.hex;
  }
}

// The SQL texts of every statement the connection holds prepared.
std::vector<std::string> prepared_sql(Connection& conn) {
  std::vector<std::string> texts;
  // SQLite lists every statement not yet finalized, lent out or cached, so callers drop their own
  // statements first to see just the cache.
  for (sqlite3_stmt* s = sqlite3_next_stmt(conn.raw(), nullptr); s != nullptr;
       s = sqlite3_next_stmt(conn.raw(), s))
    texts.emplace_back(sqlite3_sql(s));
  // Sorted so that callers can compare with a fixed list whatever order SQLite walks them in.
  std::sort(texts.begin(), texts.end());
  return texts;
}

TEST_F(ConnectionTest, ReadBlobGivesTheWholeValueOfABlobOrAText) {
  // Past one page, so that the value lies in overflow pages.
  const std::string large(10000, 'x');
  auto insert = conn().prepare("INSERT INTO t (rowid, k, b) VALUES (?1, ?2, ?3)");
  ASSERT_TRUE(insert);
  ASSERT_TRUE(insert->bind_all(1, "blob", std::vector<std::uint8_t>(large.begin(), large.end())));
  ASSERT_TRUE(insert->run());
  ASSERT_TRUE(insert->bind_all(2, "text", std::string("plain")));
  ASSERT_TRUE(insert->run());
  ASSERT_TRUE(insert->bind_all(3, "empty", std::vector<std::uint8_t>{}));
  ASSERT_TRUE(insert->run());

  struct Case {
    std::int64_t rowid;
    std::string expected;
  };
  // The empty value must come back as a success with no bytes, distinct from the missing row
  // below.
  for (const Case& c : {Case{1, large}, Case{2, "plain"}, Case{3, ""}}) {
    auto bytes = conn().read_blob("t", "b", c.rowid);
    ASSERT_TRUE(bytes) << c.rowid << ": " << bytes.error().message;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), c.expected) << c.rowid;
  }
  auto missing = conn().read_blob("t", "b", 9);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("no such rowid"), std::string::npos)
      << missing.error().message;
}

TEST_F(ConnectionTest, CachedStatementsAreReusedAndTheLeastRecentlyUsedDropped) {
  conn().set_statement_cache_capacity(2);
  // Kept only to compare addresses, never to run.
  sqlite3_stmt* first = nullptr;
  {
    auto stmt = conn().prepare_cached("SELECT 1");
    ASSERT_TRUE(stmt);
    first = stmt->raw();
    ASSERT_TRUE(*stmt->step()); // left mid-way: the cache resets it
  }
  {
    auto again = conn().prepare_cached("SELECT 1");
    EXPECT_EQ(again->raw(), first);
    ASSERT_TRUE(*again->step());
    EXPECT_EQ(again->column_int64(0), 1);
    // While borrowed, a second request for the same text gets its own statement.
    auto twin = conn().prepare_cached("SELECT 1");
    EXPECT_NE(twin->raw(), first);
  }
  // Both copies have been dropped by now, yet one remains: the cache holds a single statement per
  // SQL text.
  EXPECT_EQ(prepared_sql(conn()), (std::vector<std::string>{"SELECT 1"}));
  (void)conn().prepare_cached("SELECT 2");
  (void)conn().prepare_cached("SELECT 1");
  (void)conn().prepare_cached("SELECT 3"); // "SELECT 2" is the least recently used
  // With room for two, the cache went from {1, 2} to 1 being the more recent once it was taken
  // again, so adding 3 pushed out 2. Each discarded result returns its statement at the end of its
  // own line.
  EXPECT_EQ(prepared_sql(conn()), (std::vector<std::string>{"SELECT 1", "SELECT 3"}));
  // Lowering the capacity evicts at once, without waiting for the next statement to come back.
  conn().set_statement_cache_capacity(1);
  EXPECT_EQ(prepared_sql(conn()), (std::vector<std::string>{"SELECT 3"}));
}

TEST_F(ConnectionTest, CachedStatementsComeBackWithoutBindings) {
  {
    auto stmt = conn().prepare_cached("SELECT ?1");
    ASSERT_TRUE(stmt->bind_all(5));
  }
  auto stmt = conn().prepare_cached("SELECT ?1");
  // Stepped without binding on purpose: SQLite reads an unbound parameter as NULL, whereas a
  // leftover 5 would show as Integer.
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(stmt->column_type(0), ColumnType::Null);
}

TEST_F(ConnectionTest, OneStatementPerPrepare) {
  auto two = conn().prepare("SELECT 1; SELECT 2");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().message, "Multiple statements provided");
  // What follows the first statement may be whitespace or comments, as these compile to nothing.
  EXPECT_TRUE(conn().prepare("SELECT 1; -- a comment\n"));
  EXPECT_EQ(conn().prepare("SELEC 1").error().message, "near \"SELEC\": syntax error");
}

TEST_F(ConnectionTest, StepErrorsCarrySqlitesMessage) {
  ASSERT_TRUE(conn().execute("INSERT INTO t (k) VALUES ('a')"));
  auto stmt = conn().prepare("INSERT INTO t (k) VALUES ('a')");
  // The duplicate key is found when the statement runs; preparing it succeeds.
  auto ran = stmt->run();
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message, "UNIQUE constraint failed: t.k");
}

TEST_F(ConnectionTest, DroppedTransactionRollsBack) {
  {
    auto tx = conn().begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(conn().execute("INSERT INTO t (k) VALUES ('gone')"));
    EXPECT_TRUE(conn().in_transaction());
  }
  EXPECT_FALSE(conn().in_transaction());
  EXPECT_EQ(rows_text(conn(), "SELECT count(*) FROM t"), "0");

  auto tx = conn().begin();
  ASSERT_TRUE(conn().execute("INSERT INTO t (k) VALUES ('kept')"));
  ASSERT_TRUE(commit_transaction(*tx));
  // `tx` is still alive here, but the commit has already ended the transaction.
  EXPECT_EQ(rows_text(conn(), "SELECT k FROM t"), "kept");
}

// A transaction that reads and then writes must not fail because another
// process wrote the file after its read: a writable connection's transaction
// holds the write lock from its begin, and a reader's takes none.
TEST_F(ConnectionTest, WritableTransactionsHoldTheWriteLockFromTheirBegin) {
  // In WAL mode a writer can commit while a reader's transaction is open, which the last insert of
  // this test relies on.
  ASSERT_TRUE(conn().execute("PRAGMA journal_mode = 'WAL'"));
  auto other = Connection::open(path(), Connection::Mode::ReadWrite);
  ASSERT_TRUE(other) << other.error().message;

  auto tx = conn().begin();
  ASSERT_TRUE(tx);
  // Only a read so far, so the lock that stops `other` next can come from the begin alone.
  EXPECT_EQ(rows_text(conn(), "SELECT count(*) FROM t"), "0");
  auto elsewhere = other->execute("INSERT INTO t (k) VALUES ('elsewhere')");
  ASSERT_FALSE(elsewhere); // no busy timeout on `other`: it fails at once
  EXPECT_EQ(elsewhere.error().message, "database is locked");
  ASSERT_TRUE(conn().execute("INSERT INTO t (k) VALUES ('mine')"));
  ASSERT_TRUE(commit_transaction(*tx));

  auto reader = open_reader(path());
  ASSERT_TRUE(reader) << reader.error().message;
  auto read = reader->begin();
  ASSERT_TRUE(read) << read.error().message;
  // A deferred transaction starts its snapshot at the first read. This query therefore has to
  // precede the last insert, or that insert would run beside a reader that had not begun reading.
  EXPECT_EQ(rows_text(*reader, "SELECT k FROM t"), "mine");
  EXPECT_TRUE(other->execute("INSERT INTO t (k) VALUES ('beside a reader')"));
}

TEST_F(ConnectionTest, FailingCommitLeavesNoTransactionOpen) {
  ASSERT_TRUE(conn().execute(
      "PRAGMA foreign_keys = ON;"
      "CREATE TABLE parent (id TEXT PRIMARY KEY);"
      "CREATE TABLE child (p TEXT REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)"));
  auto tx = conn().begin();
  ASSERT_TRUE(conn().execute("INSERT INTO child VALUES ('nobody')"));
  auto committed = commit_transaction(*tx);
  ASSERT_FALSE(committed);
  // The message is that of the failed COMMIT, even though a rollback ran after it.
  EXPECT_EQ(committed.error().message, "FOREIGN KEY constraint failed");
  EXPECT_FALSE(conn().in_transaction());
  EXPECT_EQ(rows_text(conn(), "SELECT count(*) FROM child"), "0");
}

TEST_F(ConnectionTest, ConfigureAppliesTheLibrarySettings) {
  ASSERT_TRUE(configure_connection(conn()));
  EXPECT_EQ(rows_text(conn(), "PRAGMA busy_timeout"), "5000");
  // SQLite reports 2 for temporary storage in memory, and a negative cache size, as below, counts
  // KiB rather than pages.
  EXPECT_EQ(rows_text(conn(), "PRAGMA temp_store"), "2");
  EXPECT_EQ(rows_text(conn(), "PRAGMA cache_size"), "-8192");
  EXPECT_EQ(conn().statement_cache_capacity(), 128u);
}

TEST_F(ConnectionTest, ReadersCannotWrite) {
  auto reader = open_reader(path());
  ASSERT_TRUE(reader) << reader.error().message;
  EXPECT_EQ(rows_text(*reader, "SELECT count(*) FROM t"), "0");
  // Opening and reading succeed on a read-only connection; the refusal comes when the write is
  // executed.
  auto write = reader->execute("INSERT INTO t (k) VALUES ('x')");
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().message, "attempt to write a readonly database");
}

TEST_F(ConnectionTest, OpeningAMissingReaderFileNamesThePath) {
  // Read-only mode does not create a missing file, so the open itself fails.
  const std::string missing = (dir_.path() / "absent.sqlite").string();
  auto reader = open_reader(missing);
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error().message,
            "Failed to open database reader at " + missing + ": unable to open database file");
}

} // namespace
} // namespace vorma::app::database
