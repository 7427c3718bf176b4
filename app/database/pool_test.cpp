#include "app/database/pool.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::database {
namespace {

using testing::rows_text;
using vorma::testing::LogCapture;
using vorma::testing::TempFolder;
using namespace std::chrono_literals;

// A monotonic clock that moves on by `step` each time it is read: by any
// thread, or only by the one that set the step (the pool's own threads read
// the clock too, and would move it under a test that counts the reads).
struct SteppingClock {
  std::shared_ptr<std::atomic<std::int64_t>> ns = std::make_shared<std::atomic<std::int64_t>>(0);
  std::shared_ptr<std::atomic<std::int64_t>> step = std::make_shared<std::atomic<std::int64_t>>(0);
  std::shared_ptr<std::atomic<std::thread::id>> stepper =
      std::make_shared<std::atomic<std::thread::id>>();
  MonotonicClock clock() const {
    return [ns = ns, step = step, stepper = stepper] {
      const auto by = stepper->load();
      const bool steps = by == std::thread::id() || by == std::this_thread::get_id();
      const auto now = steps ? ns->fetch_add(step->load()) : ns->load();
      return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(now));
    };
  }
  void set_step(std::chrono::nanoseconds d) {
    stepper->store(std::thread::id());
    step->store(d.count());
  }
  void set_step_on_this_thread(std::chrono::nanoseconds d) {
    stepper->store(std::this_thread::get_id());
    step->store(d.count());
  }
};

// Runs `sql` on `db` as a test's schema.
Status run_schema(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "error";
    sqlite3_free(message);
    return fail(text);
  }
  return {};
}

Status make_table(sqlite3* db) {
  return run_schema(db, "CREATE TABLE IF NOT EXISTS t (v INTEGER)");
}

class PoolTest : public ::testing::Test {
protected:
  void SetUp() override { open(); }
  void open() {
    PoolOptions options;
    options.migrate = make_table;
    options.clock = clock_.clock();
    auto opened = open_library_database(dir_.path(), options);
    ASSERT_TRUE(opened) << opened.error().message;
    pool_ = *opened;
  }
  DbPool& pool() { return *pool_; }

  // Returns a reader inside a read transaction after its database file is
  // gone, so that its replacement cannot be opened.
  void lose_reader() {
    auto reader = pool().checkout_reader();
    ASSERT_TRUE(reader);
    ASSERT_TRUE((*reader)->execute("BEGIN; SELECT count(*) FROM t;"));
  }

  TempFolder dir_{"vorma-db"};
  SteppingClock clock_;
  std::shared_ptr<DbPool> pool_;
};

TEST_F(PoolTest, OpensInWalModeWithForeignKeysOnTheWriter) {
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  EXPECT_EQ(rows_text(**writer, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(rows_text(**writer, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(rows_text(**writer, "PRAGMA synchronous"), "1"); // NORMAL
  EXPECT_EQ(rows_text(**writer, "PRAGMA busy_timeout"), "5000");
  EXPECT_EQ(pool().path(), (dir_.path() / "vorma.sqlite").string());
  EXPECT_EQ(pool().reader_count(), 4u);
}

TEST_F(PoolTest, OpenFailuresNameTheirStep) {
  TempFolder other{"vorma-db"};
  PoolOptions failing;
  failing.migrate = [](sqlite3*) -> Status { return fail("Migration v1 failed: boom"); };
  auto migrated = open_library_database(other.path(), failing);
  ASSERT_FALSE(migrated);
  EXPECT_EQ(migrated.error().message, "Migration v1 failed: boom");

  const auto missing = other.path() / "no" / "such" / "folder";
  auto opened = open_library_database(missing, {});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "Failed to open database at " +
                                        (missing / "vorma.sqlite").string() +
                                        ": unable to open database file");
}

TEST_F(PoolTest, ReadersAreReadOnlyAndSeeCommittedWrites) {
  {
    auto writer = pool().lock_writer();
    ASSERT_TRUE((*writer)->execute("INSERT INTO t VALUES (1)"));
  }
  auto reader = pool().checkout_reader();
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->kind(), "reader");
  EXPECT_EQ(rows_text(**reader, "SELECT v FROM t"), "1");
  auto write = (*reader)->execute("INSERT INTO t VALUES (2)");
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().message, "attempt to write a readonly database");
}

TEST_F(PoolTest, OneWriterAtATime) {
  std::atomic<int> holders{0};
  std::atomic<int> most{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 50; ++k) {
        auto writer = pool().lock_writer();
        ASSERT_TRUE(writer);
        const int now = ++holders;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        ASSERT_TRUE((*writer)->execute("INSERT INTO t VALUES (1)"));
        --holders;
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(most.load(), 1);
  auto writer = pool().lock_writer();
  EXPECT_EQ(rows_text(**writer, "SELECT count(*) FROM t"), "400");
}

TEST_F(PoolTest, TakingTheWriterTwiceOnOneThreadFailsInsteadOfHanging) {
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  auto again = pool().lock_writer();
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().message.find("this thread already holds it"), std::string::npos);
  // A reader is still fine while readers exist.
  EXPECT_TRUE(pool().checkout_reader());
}

TEST_F(PoolTest, WriterLeftInATransactionByAFailedHolderIsRolledBack) {
  LogCapture logs;
  try {
    auto writer = pool().lock_writer();
    ASSERT_TRUE((*writer)->execute("BEGIN; INSERT INTO t VALUES (1);"));
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {
  }
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  EXPECT_TRUE(
      logs.contains("database writer recovered from a panic; rolling back its transaction"));
  EXPECT_FALSE((*writer)->in_transaction());
  EXPECT_EQ(rows_text(**writer, "SELECT count(*) FROM t"), "0");
}

TEST_F(PoolTest, WriterReturnedInsideATransactionIsRolledBackToo) {
  LogCapture logs;
  {
    auto writer = pool().lock_writer();
    ASSERT_TRUE((*writer)->execute("BEGIN; INSERT INTO t VALUES (1);"));
  }
  auto writer = pool().lock_writer();
  EXPECT_TRUE(logs.contains("database writer was handed back inside a transaction"));
  EXPECT_FALSE((*writer)->in_transaction());
  EXPECT_EQ(rows_text(**writer, "SELECT count(*) FROM t"), "0");
}

TEST_F(PoolTest, FailedHolderOutsideATransactionLeavesNoWarning) {
  LogCapture logs;
  try {
    auto writer = pool().lock_writer();
    ASSERT_TRUE((*writer)->execute("INSERT INTO t VALUES (1)"));
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {
  }
  auto writer = pool().lock_writer();
  EXPECT_FALSE(logs.contains("rolling"));
  EXPECT_EQ(rows_text(**writer, "SELECT count(*) FROM t"), "1");
}

TEST_F(PoolTest, ReaderReturnedInsideATransactionIsReplaced) {
  sqlite3* returned = nullptr;
  {
    auto reader = pool().checkout_reader();
    returned = (*reader)->raw();
    ASSERT_TRUE((*reader)->execute("BEGIN; SELECT count(*) FROM t;"));
  }
  // The last one returned is handed out first: here, its replacement.
  auto reader = pool().checkout_reader();
  EXPECT_NE((*reader)->raw(), returned);
  EXPECT_FALSE((*reader)->in_transaction());
  EXPECT_EQ(pool().reader_count(), 4u);
}

TEST_F(PoolTest, MostRecentlyReturnedReaderComesFirst) {
  sqlite3* second = nullptr;
  {
    auto a = pool().checkout_reader();
    auto b = pool().checkout_reader();
    second = (*b)->raw();
    { auto drop_a = std::move(*a); }
  } // b returned last
  auto next = pool().checkout_reader();
  EXPECT_EQ((*next)->raw(), second);
}

TEST_F(PoolTest, FifthReaderWaitsForOneToComeBackAndGetsIt) {
  std::vector<ReaderGuard> held;
  for (int i = 0; i < 4; ++i)
    held.push_back(std::move(*pool().checkout_reader()));
  sqlite3* released = held.back()->raw();

  sqlite3* got = nullptr;
  std::string kind;
  std::thread fifth([&] {
    auto reader = pool().checkout_reader();
    ASSERT_TRUE(reader);
    got = (*reader)->raw();
    kind = std::string(reader->kind());
  });
  while (pool().waiting_readers() == 0)
    std::this_thread::yield();
  held.pop_back();
  fifth.join();
  EXPECT_EQ(got, released);
  EXPECT_EQ(kind, "reader");
}

TEST_F(PoolTest, PoolThatLostEveryReaderFallsBackToTheWriter) {
  LogCapture logs;
  std::filesystem::remove(pool().path());
  for (int i = 0; i < 4; ++i)
    lose_reader();
  EXPECT_TRUE(
      logs.contains("database reader could not be reopened: Failed to open database reader at"));
  EXPECT_EQ(pool().reader_count(), 0u);

  auto reader = pool().checkout_reader();
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->kind(), "writer");
  EXPECT_TRUE(reader->writer_fallback());
  EXPECT_EQ(rows_text(**reader, "SELECT count(*) FROM t"), "0");
}

TEST_F(PoolTest, WaitingReaderFallsBackWhenTheLastReaderIsLost) {
  std::filesystem::remove(pool().path());
  for (int i = 0; i < 3; ++i)
    lose_reader();
  auto last = pool().checkout_reader();
  ASSERT_TRUE(last);
  ASSERT_TRUE((*last)->execute("BEGIN; SELECT count(*) FROM t;"));

  std::string kind;
  std::thread waiter([&] {
    auto reader = pool().checkout_reader();
    ASSERT_TRUE(reader);
    kind = std::string(reader->kind());
  });
  while (pool().waiting_readers() == 0)
    std::this_thread::yield();
  { auto drop = std::move(*last); } // its replacement fails: no reader is left
  waiter.join();
  EXPECT_EQ(kind, "writer");
}

TEST_F(PoolTest, FallbackOnTheWritersOwnThreadFailsInsteadOfHanging) {
  std::filesystem::remove(pool().path());
  for (int i = 0; i < 4; ++i)
    lose_reader();
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  auto reader = pool().checkout_reader();
  ASSERT_FALSE(reader);
  EXPECT_NE(reader.error().message.find("no reader exists and this thread holds the writer"),
            std::string::npos);
}

// ---- lock-timing logs ----

struct TimingCase {
  const char* name;
  std::chrono::nanoseconds step;
  bool logged;
};

class PoolTimingTest : public PoolTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(PoolTimingTest, HoldsAndWaitsOf20msOrMoreAreLogged) {
  const auto& c = GetParam();
  LogCapture logs;
  clock_.set_step_on_this_thread(c.step); // every read of this thread moves time on by `step`
  int writer_line = 0;
  int reader_line = 0;
  {
    writer_line = __LINE__ + 1;
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer);
  }
  {
    reader_line = __LINE__ + 1;
    auto reader = pool().checkout_reader();
    ASSERT_TRUE(reader);
  }
  clock_.set_step(0ns);
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(c.step).count();
  const std::string file = "app/database/pool_test.cpp";
  const std::vector<std::string> expected = {
      fmt::format("db lock kind=writer wait={}ms at={}:{}", ms, file, writer_line),
      fmt::format("db lock kind=writer held={}ms at={}:{}", ms, file, writer_line),
      fmt::format("db lock kind=reader wait={}ms at={}:{}", ms, file, reader_line),
      fmt::format("db lock kind=reader held={}ms at={}:{}", ms, file, reader_line),
  };
  for (const auto& line : expected)
    EXPECT_EQ(logs.contains(line), c.logged) << line;
  for (const auto& line : logs.lines())
    if (line.message.starts_with("db lock")) {
      EXPECT_EQ(line.level, log::Level::Debug);
      EXPECT_EQ(line.target, "vorma_app::database");
    }
}

INSTANTIATE_TEST_SUITE_P(Threshold, PoolTimingTest,
                         ::testing::Values(TimingCase{"below", 19999999ns, false},
                                           TimingCase{"exactly", 20ms, true},
                                           TimingCase{"above", 1234ms, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A statement that yields 5000 rows, one per step: after its first row it
// stays running until it is stepped to the end or reset.
constexpr std::string_view kCounting = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                       "FROM n WHERE i < 5000) SELECT i FROM n";

// Steps `stmt` to its end; "" or the error that stopped it.
std::string run_to_end(Statement& stmt) {
  for (;;) {
    auto more = stmt.step();
    if (!more) return more.error().message;
    if (!*more) return "";
  }
}

TEST_F(PoolTest, AnInterruptStopsTheStatementItsBorrowRunsFromAnyThread) {
  auto reader = pool().checkout_reader();
  ASSERT_TRUE(reader);
  auto stmt = (*reader)->prepare(kCounting);
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->step().value_or(false));
  EXPECT_FALSE(reader->interrupted());
  std::thread([stop = reader->interrupter()] { stop.interrupt(); }).join();
  EXPECT_EQ(run_to_end(*stmt), kInterruptedMessage);
  EXPECT_TRUE(reader->interrupted());
  // An interrupt ends with the statements it stopped, and one that finds
  // none running stops nothing: the borrow's flag is what remembers it.
  reader->interrupter().interrupt();
  auto next = (*reader)->prepare(kCounting);
  EXPECT_EQ(run_to_end(*next), "");
}

TEST_F(PoolTest, AnInterruptKeptPastItsBorrowNeverReachesTheNextBorrower) {
  ReaderInterrupt stale;
  sqlite3* lent = nullptr;
  {
    auto first = pool().checkout_reader();
    stale = first->interrupter();
    lent = (*first)->raw();
  }
  auto next = pool().checkout_reader();
  ASSERT_EQ((*next)->raw(), lent); // the same connection, lent again
  auto stmt = (*next)->prepare(kCounting);
  ASSERT_TRUE(stmt->step().value_or(false));
  stale.interrupt();
  EXPECT_EQ(run_to_end(*stmt), "");
  EXPECT_FALSE(next->interrupted());
}

// Old handles interrupted from another thread the whole time, while their
// connections are lent again and again: no later borrow is ever touched.
TEST_F(PoolTest, InterruptsRacingTheReturnOfTheirReadersStayWithTheirOwnBorrows) {
  std::mutex mutex;
  std::vector<ReaderInterrupt> stale;
  std::jthread interrupter([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      std::lock_guard lock(mutex);
      for (const auto& handle : stale)
        handle.interrupt();
    }
  });
  for (int round = 0; round < 200; ++round) {
    auto reader = pool().checkout_reader();
    ASSERT_TRUE(reader);
    auto stmt = (*reader)->prepare_cached(kCounting);
    ASSERT_TRUE(stmt);
    ASSERT_EQ(run_to_end(*stmt), "") << round;
    ASSERT_FALSE(reader->interrupted()) << round;
    std::lock_guard lock(mutex);
    stale.push_back(reader->interrupter());
  }
}

TEST_F(PoolTest, TheWriterFallbackIsNeverInterrupted) {
  std::filesystem::remove(pool().path());
  for (int i = 0; i < 4; ++i)
    lose_reader();
  auto reader = pool().checkout_reader();
  ASSERT_TRUE(reader->writer_fallback());
  auto stmt = (*reader)->prepare(kCounting);
  ASSERT_TRUE(stmt->step().value_or(false));
  reader->interrupter().interrupt();
  EXPECT_EQ(run_to_end(*stmt), "");
  EXPECT_FALSE(reader->interrupted());
}

TEST_F(PoolTest, WriterFallbackLogsAsTheWriter) {
  LogCapture logs;
  std::filesystem::remove(pool().path());
  for (int i = 0; i < 4; ++i)
    lose_reader();
  logs.clear();
  clock_.set_step_on_this_thread(25ms);
  { auto reader = pool().checkout_reader(); }
  clock_.set_step(0ns);
  EXPECT_TRUE(logs.contains("db lock kind=writer held=25ms"));
  EXPECT_FALSE(logs.contains("kind=reader"));
}

// The writer's commits no longer checkpoint by themselves; the pool's
// checkpoints must, or the write-ahead log grows with every line a meeting
// stores. Writes that run ahead of them, one commit after another, wait for
// one before the log passes 16,384 pages.
TEST_F(PoolTest, TheLogIsCheckpointedAsTheWriterIsHandedBack) {
  constexpr int kCommits = 400; // about 100 pages each: forty times the threshold
  for (int i = 0; i < kCommits; ++i) {
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer);
    ASSERT_TRUE((*writer)->execute("INSERT INTO t (v) VALUES (randomblob(400000))"));
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_.path() / "vorma.sqlite").c_str(), &db), SQLITE_OK);
  // A connection learns that the file is in WAL mode on its first read.
  ASSERT_EQ(sqlite3_exec(db, "SELECT count(*) FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
  int log_frames = -1;
  int checkpointed = -1;
  // Busy while the pool's own checkpoint still runs.
  int rc = SQLITE_BUSY;
  for (int attempt = 0; attempt < 2000 && rc == SQLITE_BUSY; ++attempt) {
    rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log_frames,
                                   &checkpointed);
    if (rc == SQLITE_BUSY) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(rc, SQLITE_OK);
  sqlite3_close(db);
  // Restarted after a full checkpoint: never far past the bound (without
  // checkpoints the log would hold all 40,000 pages).
  EXPECT_GT(log_frames, 0);
  EXPECT_LT(log_frames, 16384 + 1000);
}

// ---- stepped merges of the search indexes ----

// A full-text index whose own automatic merge is off, as the library's line
// indexes are.
Status make_index(sqlite3* db) {
  return run_schema(db, "CREATE VIRTUAL TABLE IF NOT EXISTS doc USING fts5(text);"
                        "INSERT INTO doc (doc, rank) VALUES ('automerge', 0);");
}

// Each write that adds to an index adds a segment to it until merges join them.
std::string segments(DbPool& pool, std::string_view index) {
  auto reader = pool.checkout_reader();
  if (!reader) return reader.error().message;
  return rows_text(**reader, fmt::format("SELECT count(DISTINCT segid) FROM {}_idx", index));
}

std::string integrity(DbPool& pool, std::string_view index) {
  auto writer = pool.lock_writer();
  if (!writer) return writer.error().message;
  return testing::try_exec(**writer,
                           fmt::format("INSERT INTO {0} ({0}) VALUES ('integrity-check')", index));
}

// Waits, up to 20 s, for `done`: the pool's upkeep thread works in its own time.
bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

int segment_count(DbPool& pool, std::string_view index) { return std::stoi(segments(pool, index)); }

struct MergeCase {
  const char* name;
  std::vector<std::string> stepped;
  int fewest_segments, most_segments;
};

class SteppedMergeTest : public ::testing::TestWithParam<MergeCase> {};

// Lines arrive one commit at a time (a recording's), some deleted on the way.
TEST_P(SteppedMergeTest, HandBacksKeepTheIndexMergedAsWritesComeOneByOne) {
  const auto& c = GetParam();
  TempFolder dir("vorma-db");
  PoolOptions options;
  options.migrate = make_index;
  options.stepped_merges = c.stepped;
  auto opened = open_library_database(dir.path(), options);
  ASSERT_TRUE(opened) << opened.error().message;
  DbPool& pool = **opened;
  constexpr int kWrites = 300;
  for (int i = 1; i <= kWrites; ++i) {
    auto writer = pool.lock_writer();
    ASSERT_TRUE(writer);
    ASSERT_EQ(testing::try_exec(**writer, fmt::format("INSERT INTO doc (rowid, text) VALUES ({0}, "
                                                      "'we should ship the budget word{0}')",
                                                      i)),
              "");
    if (i % 10 == 0) {
      ASSERT_EQ(testing::try_exec(**writer, fmt::format("DELETE FROM doc WHERE "
                                                        "rowid = {}",
                                                        i - 5)),
                "");
    }
  }
  EXPECT_TRUE(eventually([&] { return segment_count(pool, "doc") <= c.most_segments; }))
      << segments(pool, "doc");
  EXPECT_GE(segment_count(pool, "doc"), c.fewest_segments);
  EXPECT_EQ(integrity(pool, "doc"), "");
  auto reader = pool.checkout_reader();
  ASSERT_TRUE(reader);
  EXPECT_EQ(rows_text(**reader, "SELECT count(*) FROM doc WHERE doc MATCH 'budget'"), "270");
  EXPECT_EQ(rows_text(**reader, "SELECT rowid FROM doc WHERE doc MATCH 'word15 OR word16'"), "16");
}

INSTANTIATE_TEST_SUITE_P(
    Merges, SteppedMergeTest,
    ::testing::Values(MergeCase{"StepsAfterHandBacks", {"doc"}, 1, 4},
                      // Only FTS5's last resort merges, a level at 16 segments.
                      MergeCase{"NoSteps", {}, 10, 16}),
    [](const auto& info) { return std::string(info.param.name); });

// A pool over the test index whose upkeep merges the named indexes in steps.
Result<std::shared_ptr<DbPool>> open_with_stepped_merges(const TempFolder& dir,
                                                         std::vector<std::string> merged,
                                                         PoolOptions options = {}) {
  options.migrate = make_index;
  options.stepped_merges = std::move(merged);
  return open_library_database(dir.path(), options);
}

// `count` one-line writes, each in a borrow of its own (one index segment each).
void write_lines(DbPool& pool, int count) {
  for (int i = 0; i < count; ++i) {
    auto writer = pool.lock_writer();
    ASSERT_TRUE(writer);
    ASSERT_EQ(testing::try_exec(**writer, "INSERT INTO doc (text) VALUES ('a line')"), "");
  }
}

TEST(SteppedMerges, AStepThatFailsIsLoggedAndTheWritesGoOn) {
  TempFolder dir("vorma-db");
  auto opened = open_with_stepped_merges(dir, {"missing"});
  ASSERT_TRUE(opened) << opened.error().message;
  LogCapture logs;
  write_lines(**opened, 2);
  EXPECT_TRUE(eventually([&] {
    return logs.contains("search index merge of missing failed: no such table: missing");
  }));
  auto reader = (*opened)->checkout_reader();
  ASSERT_TRUE(reader);
  EXPECT_EQ(rows_text(**reader, "SELECT count(*) FROM doc"), "2");
}

// A pool whose clock stands still but for the jumps a test makes, with
// eight one-line writes due for merging.
class StandingClockMerges : public ::testing::Test {
protected:
  static constexpr int kWrites = 8; // one segment each, below FTS5's own last-resort merge
  void SetUp() override {
    PoolOptions options;
    options.clock = clock_.clock();
    auto opened = open_with_stepped_merges(dir_, {"doc"}, options);
    ASSERT_TRUE(opened) << opened.error().message;
    pool_ = *opened;
    write_lines(*pool_, kWrites);
  }
  void jump(std::chrono::nanoseconds by) { clock_.ns->fetch_add(by.count()); }

  TempFolder dir_{"vorma-db"};
  SteppingClock clock_;
  std::shared_ptr<DbPool> pool_;
};

// A merge step never falls between two borrows that follow each other
// closely (the reads of one operation): while the clock stands still after a
// hand-back the upkeep leaves the writer alone, however long it is left to.
TEST_F(StandingClockMerges, AStepWaitsUntilTheWriterHasRestedSinceItsLastHandBack) {
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(segment_count(*pool_, "doc"), kWrites);
  clock_.set_step(1ms);
  EXPECT_TRUE(eventually([&] { return segment_count(*pool_, "doc") <= 4; }))
      << segments(*pool_, "doc");
  EXPECT_EQ(integrity(*pool_, "doc"), "");
}

// A pause shorter than a tool client's turn between an answer and its next
// call (10 ms) starts no step; one past 20 ms does.
TEST_F(StandingClockMerges, AStepWaitsForAPauseOfTwentyMilliseconds) {
  jump(10ms);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(segment_count(*pool_, "doc"), kWrites);
  jump(11ms);
  EXPECT_TRUE(eventually([&] { return segment_count(*pool_, "doc") <= 4; }))
      << segments(*pool_, "doc");
}

// A holder that keeps the writer past the pause is in the middle of its work
// as much as one that handed it back a moment ago: the step that waited for
// the lock still waits for the pause after the hand-back.
TEST_F(StandingClockMerges, AStepStillWaitsForThePauseAfterALongHold) {
  {
    auto held = pool_->lock_writer();
    ASSERT_TRUE(held);
    jump(100ms);
    std::this_thread::sleep_for(200ms); // the upkeep comes for the writer meanwhile
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(pool_->take_index_upkeep_figures().steps, 0);
  EXPECT_EQ(segment_count(*pool_, "doc"), kWrites);
  jump(21ms);
  EXPECT_TRUE(eventually([&] { return segment_count(*pool_, "doc") <= 4; }))
      << segments(*pool_, "doc");
}

// A writer expected to come holds the steps off as one already waiting
// does: while a handle is held no step starts, however long it is held, and
// once it goes the merges that were due finish.
TEST(SteppedMerges, NoStepStartsWhileAWriterIsExpectedAndTheDueMergesFinishAfter) {
  TempFolder dir("vorma-db");
  auto opened = open_with_stepped_merges(dir, {"doc"});
  ASSERT_TRUE(opened) << opened.error().message;
  DbPool& pool = **opened;
  // Whatever the open left due is done first.
  ASSERT_TRUE(eventually([&] { return !pool.take_index_upkeep_figures().pending; }));
  constexpr int kWrites = 8; // one segment each, below FTS5's own last-resort merge
  {
    auto soon = pool.expect_writer();
    auto also = pool.expect_writer(); // handles add up
    write_lines(pool, kWrites);
    { [[maybe_unused]] auto dropped = std::move(also); }
    std::this_thread::sleep_for(200ms);
    const auto figures = pool.take_index_upkeep_figures();
    EXPECT_EQ(figures.steps, 0);
    EXPECT_TRUE(figures.pending);
    EXPECT_EQ(segment_count(pool, "doc"), kWrites);
  }
  EXPECT_TRUE(eventually([&] { return segment_count(pool, "doc") <= 4; })) << segments(pool, "doc");
  EXPECT_TRUE(eventually([&] { return !pool.take_index_upkeep_figures().pending; }));
  EXPECT_EQ(integrity(pool, "doc"), "");
}

// The figures count the steps that ran and keep the longest; taking them
// starts the count afresh.
TEST(SteppedMerges, TheFiguresCountTheStepsAndKeepTheLongest) {
  TempFolder dir("vorma-db");
  auto opened = open_with_stepped_merges(dir, {"doc"});
  ASSERT_TRUE(opened) << opened.error().message;
  DbPool& pool = **opened;
  ASSERT_TRUE(eventually([&] { return !pool.take_index_upkeep_figures().pending; }));
  (void)pool.take_index_upkeep_figures();
  write_lines(pool, 8);
  IndexUpkeepFigures figures;
  EXPECT_TRUE(eventually([&] {
    const auto taken = pool.take_index_upkeep_figures();
    figures.steps += taken.steps;
    figures.total_wall += taken.total_wall;
    figures.longest_wall = std::max(figures.longest_wall, taken.longest_wall);
    if (!taken.longest_index.empty()) figures.longest_index = taken.longest_index;
    return !taken.pending && segment_count(pool, "doc") <= 4;
  }));
  EXPECT_GE(figures.steps, 1);
  EXPECT_EQ(figures.longest_index, "doc");
  EXPECT_GT(figures.longest_wall.count(), 0);
  EXPECT_GE(figures.total_wall, figures.longest_wall);
  EXPECT_EQ(pool.take_index_upkeep_figures().steps, 0);
}

// Two indexes to merge: each step is a transaction of its own on one index,
// so the writer goes back to the pool between the indexes' steps.
TEST(SteppedMerges, EachIndexStepsInATransactionOfItsOwn) {
  TempFolder dir("vorma-db");
  PoolOptions options;
  options.migrate = [](sqlite3* db) {
    return run_schema(db, "CREATE VIRTUAL TABLE IF NOT EXISTS one USING fts5(text);"
                          "INSERT INTO one (one, rank) VALUES ('automerge', 0);"
                          "CREATE VIRTUAL TABLE IF NOT EXISTS two USING fts5(text);"
                          "INSERT INTO two (two, rank) VALUES ('automerge', 0);");
  };
  options.stepped_merges = {"one", "two"};
  auto opened = open_library_database(dir.path(), options);
  ASSERT_TRUE(opened) << opened.error().message;
  DbPool& pool = **opened;
  // Which index tables each of the upkeep's commits wrote to; only the upkeep
  // thread writes while the test waits.
  struct Seen {
    std::mutex mutex;
    std::thread::id test_thread = std::this_thread::get_id();
    std::set<std::string> pending;
    std::vector<std::set<std::string>> commits;
  } seen;
  {
    auto writer = pool.lock_writer();
    ASSERT_TRUE(writer);
    sqlite3_update_hook((*writer)->raw(),
                        [](void* arg, int, const char*, const char* table, sqlite3_int64) {
                          auto* s = static_cast<Seen*>(arg);
                          if (std::this_thread::get_id() == s->test_thread) return;
                          const std::string name = table;
                          std::lock_guard lock(s->mutex);
                          if (name.starts_with("one_")) s->pending.insert("one");
                          if (name.starts_with("two_")) s->pending.insert("two");
                        },
                        &seen);
    sqlite3_commit_hook((*writer)->raw(),
                        [](void* arg) {
                          auto* s = static_cast<Seen*>(arg);
                          if (std::this_thread::get_id() == s->test_thread) return 0;
                          std::lock_guard lock(s->mutex);
                          if (!s->pending.empty())
                            s->commits.push_back(std::exchange(s->pending, {}));
                          return 0;
                        },
                        &seen);
  }
  for (int i = 0; i < 8; ++i) {
    auto writer = pool.lock_writer();
    ASSERT_TRUE(writer);
    ASSERT_EQ(testing::try_exec(**writer, "INSERT INTO one (text) VALUES ('a line');"
                                          "INSERT INTO two (text) VALUES ('a line')"),
              "");
  }
  EXPECT_TRUE(eventually(
      [&] { return segment_count(pool, "one") <= 4 && segment_count(pool, "two") <= 4; }));
  {
    auto writer = pool.lock_writer();
    ASSERT_TRUE(writer);
    sqlite3_update_hook((*writer)->raw(), nullptr, nullptr);
    sqlite3_commit_hook((*writer)->raw(), nullptr, nullptr);
  }
  std::lock_guard lock(seen.mutex);
  ASSERT_FALSE(seen.commits.empty());
  for (const auto& tables : seen.commits)
    EXPECT_EQ(tables.size(), 1u) << fmt::format("{}", fmt::join(tables, ","));
}

// The library as the program opens it: both line indexes merge in steps.
class LibraryIndexMerges : public testing::LibraryTest {};

TEST_F(LibraryIndexMerges, TheLineIndexesMergeInStepsAsLinesAreStoredOneByOne) {
  for (const char* index : {"segment_fts", "segment_stem_fts", "segment_char_fts"})
    EXPECT_EQ(rows(fmt::format("SELECT v FROM {}_config WHERE k = 'automerge'", index)), "0")
        << index;
  exec("INSERT INTO meeting (id, startedAt) VALUES ('m1', 1)");
  for (int i = 0; i < 200; ++i)
    exec(fmt::format("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, "
                     "createdAt) VALUES ('s{0}', 'm1', 'mic', 'line number{0} of the meeting', "
                     "{0}, {0}.5, 1)",
                     i));
  exec("DELETE FROM segment WHERE id IN ('s3', 's150')");
  for (const char* index : {"segment_fts", "segment_stem_fts"}) {
    EXPECT_TRUE(eventually([&] { return segment_count(pool(), index) <= 4; }))
        << index << ": " << segments(pool(), index);
    EXPECT_EQ(integrity(pool(), index), "") << index;
  }
  EXPECT_EQ(rows("SELECT count(*) FROM segment_fts WHERE segment_fts MATCH 'meeting'"), "198");
}
// ---- the database file holds the library ----

// The rows of `t` that a copy of the database file alone holds, without its
// log: what a backup of `vorma.sqlite` would keep. -1 for a copy that cannot
// be read (one taken while a checkpoint was writing the file).
int rows_in_file_alone(const std::filesystem::path& data_dir) {
  TempFolder copy("vorma-db-copy");
  std::error_code failed;
  std::filesystem::copy_file(data_dir / "vorma.sqlite", copy.path() / "copy.sqlite", failed);
  if (failed) return -1;
  sqlite3* db = nullptr;
  int count = -1;
  if (sqlite3_open((copy.path() / "copy.sqlite").c_str(), &db) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &stmt, nullptr) == SQLITE_OK) {
      if (sqlite3_step(stmt) == SQLITE_ROW) count = sqlite3_column_int(stmt, 0);
    } else if (std::string_view(sqlite3_errmsg(db)) == "no such table: t") {
      count = 0; // the table itself is still in the log
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return count;
}

Status insert_rows(DbPool& pool, int count, bool deferred) {
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  // A sync post defers the checkpoint its commit would ask for.
  writer->defer_checkpoint(deferred);
  VORMA_ASSIGN_OR_RETURN(auto tx, writer->begin());
  for (int i = 0; i < count; ++i)
    VORMA_TRY(writer->execute("INSERT INTO t (v) VALUES (1)"));
  const auto committed = commit_transaction(tx);
  writer->defer_checkpoint(false);
  return committed;
}

struct RestCase {
  const char* name;
  bool deferred;
};

class RestedWriterTest : public PoolTest, public ::testing::WithParamInterface<RestCase> {};

// A few meetings stay far under the log's size threshold: once the writer has
// rested after them, they are in the file, however their commit was made.
TEST_P(RestedWriterTest, TheFileHoldsTheCommitsOnceTheWriterHasRested) {
  ASSERT_TRUE(insert_rows(pool(), 3, GetParam().deferred));
  // The clock stands still: the writer has not rested yet.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(rows_in_file_alone(dir_.path()), 0);
  // Nor while it is held, however long.
  {
    auto held = pool().lock_writer();
    ASSERT_TRUE(held);
    clock_.ns->fetch_add(std::chrono::nanoseconds(10s).count());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(rows_in_file_alone(dir_.path()), 0);
  }
  clock_.ns->fetch_add(std::chrono::nanoseconds(2900ms).count());
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(rows_in_file_alone(dir_.path()), 0);
  clock_.ns->fetch_add(std::chrono::nanoseconds(100ms).count());
  EXPECT_TRUE(eventually([&] { return rows_in_file_alone(dir_.path()) == 3; }))
      << rows_in_file_alone(dir_.path());
  // And again for the next commits.
  ASSERT_TRUE(insert_rows(pool(), 2, GetParam().deferred));
  clock_.ns->fetch_add(std::chrono::nanoseconds(3s).count());
  EXPECT_TRUE(eventually([&] { return rows_in_file_alone(dir_.path()) == 5; }))
      << rows_in_file_alone(dir_.path());
}

INSTANTIATE_TEST_SUITE_P(Checkpoints, RestedWriterTest,
                         ::testing::Values(RestCase{"PlainCommit", false},
                                           RestCase{"DeferredCommit", true}),
                         [](const auto& info) { return std::string(info.param.name); });

std::uintmax_t log_size(const std::filesystem::path& data_dir) {
  std::error_code failed;
  const auto size = std::filesystem::file_size(data_dir / "vorma.sqlite-wal", failed);
  return failed ? 0 : size;
}

TEST_F(PoolTest, TheExitCheckpointLeavesTheWholeLibraryInTheFileAndAnEmptyLog) {
  ASSERT_TRUE(insert_rows(pool(), 40, false));
  ASSERT_GT(log_size(dir_.path()), 0u);
  const auto done = pool().checkpoint_for_exit(1s);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(log_size(dir_.path()), 0u);
  EXPECT_EQ(rows_in_file_alone(dir_.path()), 40);
  // A write that comes later still commits, into the log.
  ASSERT_TRUE(insert_rows(pool(), 1, false));
  auto reader = pool().checkout_reader();
  ASSERT_TRUE(reader);
  EXPECT_EQ(rows_text(**reader, "SELECT count(*) FROM t"), "41");
}

// What keeps the exit's checkpoint from finishing within its budget; it says
// so and loses nothing.
struct ExitBlockerCase {
  const char* name;
  const char* message;
  // Holds the library as the case says until its stop is requested.
  std::function<void(DbPool&, const std::filesystem::path&, std::stop_token, std::atomic<bool>&)>
      hold;
};

class ExitCheckpointBlockedTest : public PoolTest,
                                  public ::testing::WithParamInterface<ExitBlockerCase> {};

TEST_P(ExitCheckpointBlockedTest, ItGivesUpWithinItsBudgetAndLosesNothing) {
  ASSERT_TRUE(insert_rows(pool(), 10, false)); // in the log alone: the clock stands still
  std::atomic<bool> holding{false};
  std::jthread holder(
      [&](std::stop_token stop) { GetParam().hold(pool(), dir_.path(), stop, holding); });
  ASSERT_TRUE(eventually([&] { return holding.load(); }));
  const auto done = pool().checkpoint_for_exit(200ms);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message,
            fmt::format("Failed to checkpoint the database for the exit: {}", GetParam().message));
  holder.request_stop();
  holder.join();
  auto reader = pool().checkout_reader();
  ASSERT_TRUE(reader);
  EXPECT_EQ(rows_text(**reader, "SELECT count(*) FROM t"), "10");
}

void hold_until_stopped(std::stop_token stop, std::atomic<bool>& holding) {
  holding = true;
  while (!stop.stop_requested())
    std::this_thread::sleep_for(5ms);
}

INSTANTIATE_TEST_SUITE_P(Checkpoints, ExitCheckpointBlockedTest,
                         ::testing::Values(
                             // Another process reading an older snapshot (an outside tool).
                             ExitBlockerCase{"AReaderOnAnOlderSnapshot", "the log is in use",
                                             [](DbPool&, const std::filesystem::path& dir,
                                                std::stop_token stop, std::atomic<bool>& holding) {
                                               sqlite3* db = nullptr;
                                               sqlite3_open((dir / "vorma.sqlite").c_str(), &db);
                                               sqlite3_exec(db, "BEGIN; SELECT count(*) FROM t;",
                                                            nullptr, nullptr, nullptr);
                                               hold_until_stopped(stop, holding);
                                               sqlite3_exec(db, "COMMIT", nullptr, nullptr,
                                                            nullptr);
                                               sqlite3_close(db);
                                             }},
                             // A thread that keeps the writer past the budget.
                             ExitBlockerCase{"AWriterKeptPastTheBudget", "the writer stayed busy",
                                             [](DbPool& pool, const std::filesystem::path&,
                                                std::stop_token stop, std::atomic<bool>& holding) {
                                               auto writer = pool.lock_writer();
                                               ASSERT_TRUE(writer);
                                               hold_until_stopped(stop, holding);
                                             }}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vorma::app::database
