// The library database's connections: one writer behind a mutex and four
// read-only readers, lent for the length of one operation by RAII guards.
// Waits and holds of 20 ms or more are logged with the caller's file and line.
// The write-ahead log is checkpointed on a connection of its own once the
// writer is handed back, never inside the commit that filled it, and once the
// writer has rested after a commit, so that the main file holds the library
// rather than the log; a clean exit checkpoints it whole and empties it. The line
// search indexes are merged on the pool's own thread, a bounded step at a
// time while no one waits for the writer, expects to take it soon or has
// just handed it back.
//
//   VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
//   auto tx = writer->begin();
//   ...
//   auto reader = pool.checkout_reader();   // the writer while no reader exists
//
// Every operation borrows its own connection and gives it back when the guard
// goes; a guard is never held across a second borrow of the same pool.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "app/database/connection.h"
#include "vorma-core/error.h"

namespace vorma::app::database {

// Monotonic time for the lock-timing logs; tests pass a fake.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct PoolOptions {
  // Brings the freshly opened writer to the current schema before any reader
  // exists. Empty: the library's migrations.
  std::function<Status(sqlite3*)> migrate;
  // Empty: std::chrono::steady_clock.
  MonotonicClock clock;
  // The full-text indexes the pool merges in steps (their own automatic merge
  // off). With the library's migrations (`migrate` empty) their indexes,
  // whatever this holds.
  std::vector<std::string> stepped_merges;
};

class DbPool;

// Exclusive use of the writer until dropped.
class WriterGuard {
public:
  WriterGuard(WriterGuard&& other) noexcept;
  WriterGuard& operator=(WriterGuard&&) = delete;
  WriterGuard(const WriterGuard&) = delete;
  ~WriterGuard();

  Connection& connection() const;
  Connection* operator->() const { return &connection(); }
  Connection& operator*() const { return connection(); }
  std::string_view kind() const { return "writer"; }
  // How long the taker waited for the writer (on the pool's clock).
  std::chrono::steady_clock::duration waited() const { return waited_; }

private:
  friend class DbPool;
  WriterGuard(DbPool* pool, std::source_location location);

  DbPool* pool_;
  std::source_location location_;
  std::chrono::steady_clock::time_point taken_at_{};
  std::chrono::steady_clock::duration waited_{};
  int uncaught_at_take_;
};

namespace internal {
// What a reader's borrow shares with its interrupt handles: the lent
// connection, cleared before the connection goes back to the pool.
struct LentReader {
  std::mutex mutex;
  const Connection* conn = nullptr; // guarded by mutex
  bool interrupted = false;         // guarded by mutex
};
} // namespace internal

// Stops the statement a lent reader runs, from any thread, and only while the
// reader is lent to the guard it came from: the guard disarms it before the
// connection goes back, so it never reaches the next borrower, and the writer
// fallback's handle does nothing (the writer's next holder may be a write).
// Copies act on the same borrow.
//
//   ReaderInterrupt stop = reader->interrupter();  // hand it to another thread
//   stop.interrupt();   // the running statement fails with "interrupted"
class ReaderInterrupt {
public:
  ReaderInterrupt() = default; // interrupts nothing

  // While the borrow lasts: stops its running statement, if any, and marks
  // the borrow interrupted (see `ReaderGuard::interrupted`). Afterwards: nothing.
  void interrupt() const;

private:
  friend class ReaderGuard;
  explicit ReaderInterrupt(std::shared_ptr<internal::LentReader> lent) : lent_(std::move(lent)) {}

  std::shared_ptr<internal::LentReader> lent_;
};

// Use of one read-only connection until dropped; or, while the pool has no
// readers, of the writer.
class ReaderGuard {
public:
  ReaderGuard(ReaderGuard&& other) noexcept = default;
  ReaderGuard& operator=(ReaderGuard&&) = delete;
  ReaderGuard(const ReaderGuard&) = delete;
  ~ReaderGuard();

  Connection& connection() const;
  Connection* operator->() const { return &connection(); }
  Connection& operator*() const { return connection(); }
  // "reader", or "writer" for the writer fallback.
  std::string_view kind() const { return writer_fallback() ? "writer" : "reader"; }
  bool writer_fallback() const { return std::holds_alternative<WriterGuard>(shape_); }

  // A handle that can stop this borrow's statements from another thread; one
  // that does nothing for the writer fallback.
  ReaderInterrupt interrupter() const;
  // Whether a handle interrupted this borrow. An interrupt that lands while
  // no statement runs stops nothing (SQLite forgets it when the next one
  // starts), so work that must not pass for complete after an interrupt
  // checks this before it answers.
  bool interrupted() const;

private:
  friend class DbPool;
  struct Pooled {
    DbPool* pool;
    std::unique_ptr<Connection> conn;
    std::source_location location;
    std::chrono::steady_clock::time_point taken_at;
    int uncaught_at_take;
    std::shared_ptr<internal::LentReader> lent;
  };
  explicit ReaderGuard(Pooled pooled) : shape_(std::move(pooled)) {}
  explicit ReaderGuard(WriterGuard writer) : shape_(std::move(writer)) {}

  std::variant<Pooled, WriterGuard> shape_;
};

// A writer to come: while it is held the pool's index upkeep starts no merge
// step, as for a thread already waiting for the writer, so that work which
// ends with a short write (a call's record) does not find a step in its way.
// Held for the length of that work, not across waits of unknown length.
//
//   auto soon = pool.expect_writer();
//   ... read ...
//   { auto writer = pool.lock_writer(); ... }   // then drop `soon`
class WriterToCome {
public:
  WriterToCome(WriterToCome&& other) noexcept : pool_(std::exchange(other.pool_, nullptr)) {}
  WriterToCome& operator=(WriterToCome&&) = delete;
  WriterToCome(const WriterToCome&) = delete;
  ~WriterToCome();

private:
  friend class DbPool;
  explicit WriterToCome(DbPool* pool) : pool_(pool) {}
  DbPool* pool_;
};

// What the index upkeep's merge steps took, since the figures were last taken.
struct IndexUpkeepFigures {
  long long steps = 0; // steps that ran (each one index, one transaction)
  // The longest time a step held the writer (on the monotonic clock), and
  // the most processor time the upkeep thread spent in one step.
  std::chrono::nanoseconds longest_wall{0};
  std::chrono::nanoseconds longest_cpu{0};
  std::string longest_index; // the index the longest-held step merged
  std::chrono::nanoseconds total_wall{0};
  std::chrono::nanoseconds total_cpu{0};
  // Whether merges are still due (or a round is under way); false once a
  // round found nothing to merge and nothing was written since.
  bool pending = false;
};

class DbPool {
public:
  DbPool(const DbPool&) = delete;
  DbPool& operator=(const DbPool&) = delete;
  ~DbPool();

  // Waits as long as it takes for the writer. A writer left inside a
  // transaction by its previous holder is rolled back first. Fails only when
  // the calling thread holds the writer already (which would never return).
  Result<WriterGuard> lock_writer(std::source_location site = std::source_location::current());

  // Waits, without a time limit, for an idle reader; the most recently
  // returned one comes first. Before the readers exist, and after every reader
  // has been lost to failed reopening, lends the writer instead; on a thread
  // that holds the writer that fallback fails rather than wait for itself.
  Result<ReaderGuard> checkout_reader(std::source_location site = std::source_location::current());

  // The full path of the database file.
  const std::string& path() const { return path_; }
  // Read-only connections the pool owns, idle or lent.
  std::size_t reader_count() const;
  // Threads waiting in `checkout_reader` for a reader to come back.
  std::size_t waiting_readers() const;

  // Marks a writer to come until the handle goes (see `WriterToCome`).
  WriterToCome expect_writer();
  // Writers marked to come: `WriterToCome` handles alive.
  std::size_t writers_expected() const { return static_cast<std::size_t>(writers_to_come_.load()); }

  // The merge steps' figures since the last call (or the open); `pending`
  // says how things stand now.
  IndexUpkeepFigures take_index_upkeep_figures();

  // For a clean exit, just before the process ends: stops the index upkeep
  // and the background checkpoints, then, holding the writer and the
  // checkpoints' connection, copies the whole log into the database file and
  // empties it, so that `vorma.sqlite` alone holds the library. Gives up
  // after `budget` in all, well under the busy timeout of a launch that races
  // the exit. A failure loses nothing (the log still holds every commit);
  // the caller logs it. Writes that come later still commit, into the log.
  Status checkpoint_for_exit(std::chrono::milliseconds budget);

private:
  friend class WriterGuard;
  friend class ReaderGuard;
  friend class WriterToCome;
  friend Result<std::shared_ptr<DbPool>> open_library_database(const std::filesystem::path&,
                                                               PoolOptions);

  DbPool(std::string path, Connection writer, MonotonicClock clock);

  void install_readers(std::vector<std::unique_ptr<Connection>> readers);
  void recover_writer();
  void release_writer(WriterGuard& guard);
  void release_reader(ReaderGuard::Pooled& pooled);
  void return_reader(std::unique_ptr<Connection> conn, bool failing);
  void install_checkpointer(std::unique_ptr<Connection> conn);
  // Wakes the checkpoint thread once the log is over the threshold; makes
  // the checkpoint itself only once the log has run far ahead of one.
  void request_checkpoint();
  void checkpoint_if_due();
  void run_checkpoints(std::stop_token stop);
  // Whether no one holds the writer, waits for it or expects to take it.
  bool writer_free() const;
  // A passive checkpoint; false when it left frames in the log (a reader on
  // an older snapshot, or BUSY).
  bool checkpoint_after_rest();
  std::chrono::steady_clock::duration since_last_hand_back() const;
  void note_writes();
  void start_index_upkeep(std::vector<std::string> indexes);
  void run_index_upkeep(std::stop_token stop);
  bool wait_for_quiet_writer(std::stop_token stop);
  // Takes the writer for a merge step once it has had its pause, or returns
  // false at the stop.
  bool take_writer_after_pause(std::stop_token stop);
  bool writers_ahead() const;
  bool step_index_merge(const std::string& index);
  void note_merge_step(const std::string& index, std::chrono::nanoseconds wall,
                       std::chrono::nanoseconds cpu);
  static int note_log_size(void* pool, sqlite3* db, const char* name, int frames);

  const std::string path_;
  const MonotonicClock clock_;

  std::timed_mutex writer_mutex_;
  Connection writer_;            // used only by the holder of writer_mutex_
  bool writer_poisoned_ = false; // guarded by writer_mutex_
  std::atomic<std::thread::id> writer_owner_{};

  // A checkpoint writes and flushes the database file, which takes up to a
  // second on a busy disk; run in the commit that crossed the threshold (as
  // SQLite does by itself) it kept the writer, and the live transcript's next
  // line waited behind it; made by the thread that handed the writer back,
  // a bulk write (a sync message after another) waited for it. The writer's
  // commits note the log's size; once it is over the threshold the pool's
  // checkpoint thread makes a passive checkpoint while writers go on. Only a
  // log that ran far ahead of the checkpoints makes a hand-back wait and
  // checkpoint, so that the next write can start the log afresh.
  std::atomic<int> log_frames_{0};
  // A passive checkpoint at the threshold alone left a small library in the
  // log for good (a few meetings stay far under it), where damage to the log
  // loses every commit after the damaged frame. So a commit also marks the
  // log unchecked, and once the writer has rested a while the checkpoint
  // thread copies it into the database file. Not keyed on `log_frames_`,
  // which a deferred commit sets back to 0.
  std::atomic<bool> commits_unchecked_{false};
  std::atomic<bool> rest_wake_due_{false}; // a commit marked the log unchecked
  std::timed_mutex checkpointer_mutex_;
  std::unique_ptr<Connection> checkpointer_; // guarded by checkpointer_mutex_
  std::mutex checkpoint_wake_mutex_;
  std::condition_variable_any checkpoint_wake_;

  // FTS5 merges an index's segments inside the write that crosses its
  // threshold, a quantum of work that grows with the library (60-150 ms on
  // 2,000 meetings). With that merge off, a hand-back of a writer that wrote
  // wakes the pool's upkeep thread, which takes the writer when no one waits
  // for it and no caller has handed it back in the last 20 ms,
  // for one bounded step of one index's merge, in a transaction of its own,
  // and again while steps find work: off the threads of the callers, whose
  // work (a live line's event, say) would wait behind the step, and never
  // between the borrows of one caller's operation (a read tool's several
  // reads, a batch of writes) nor while a writer is expected to come. The
  // indexes are walked alike, one step of each in turn.
  std::vector<std::string> stepped_merges_; // set while opening, then only read
  std::atomic<int> writer_waiters_{0};      // threads inside lock_writer's wait
  std::atomic<int> writers_to_come_{0};     // WriterToCome handles alive
  std::atomic<bool> upkeep_round_{false};   // a round of steps is under way
  mutable std::mutex figures_mutex_;
  IndexUpkeepFigures figures_; // guarded by figures_mutex_; `pending` unused
  long long changes_seen_ = 0; // the writer's total changes; guarded by writer_mutex_
  std::atomic<bool> merge_due_{false};
  // When a caller last handed the writer back, on clock_, in its ticks.
  std::atomic<std::chrono::steady_clock::rep> last_hand_back_{0};
  std::mutex upkeep_mutex_;
  std::condition_variable_any upkeep_wake_;

  mutable std::mutex readers_mutex_;
  std::condition_variable available_;
  bool readers_installed_ = false;                // false: the start-up, writer-only state
  std::vector<std::unique_ptr<Connection>> idle_; // a stack: back is the most recent
  std::size_t live_readers_ = 0;
  std::size_t waiting_ = 0;

  std::jthread upkeep_;      // joined by the destructor, before any connection goes
  std::jthread checkpoints_; // likewise
};

// Opens `vorma.sqlite` in `data_dir`: the writer (WAL, foreign keys on,
// connection settings), the migrations on it, then the index upkeep's
// thread, four readers and the checkpoints' own connection. Errors:
// "Failed to open database at {path}: {error}", "Failed to set WAL mode: {error}",
// "Failed to enable foreign keys: {error}", "Failed to configure database: {error}",
// the migration runner's text, or the first reader's error.
Result<std::shared_ptr<DbPool>> open_library_database(const std::filesystem::path& data_dir,
                                                      PoolOptions options = {});

} // namespace vorma::app::database
