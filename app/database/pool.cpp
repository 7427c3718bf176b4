#include "app/database/pool.h"

#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "app/database/index_merge.h"
#include "app/database/migrations/migrations.h"
#include "vorma-core/log.h"

namespace vorma::app::database {

namespace {

constexpr std::string_view kTarget = "vorma_app::database";
constexpr std::size_t kReaderCount = 4;
constexpr auto kLogThreshold = std::chrono::milliseconds(20);
// SQLite's own automatic checkpoint threshold, in log frames (pages).
constexpr int kCheckpointFrames = 1000;
// How far the log may run ahead of a checkpoint still being made: a hand-back
// past it waits for that checkpoint and makes one itself, so that the next
// write can start the log afresh (64 MiB of 4 KiB pages).
constexpr int kCheckpointWaitFrames = 16384;
// How long the writer must have been back with the pool before a merge step
// takes it. A step writes at least one term's whole list, which on a large
// library holds the writer close to 20 ms; a caller back sooner than this is
// in the middle of its work (an operation's next borrow, a tool client's next
// call after its answer, a refresh's next batch) and would wait behind the
// step, so the upkeep waits for a real pause.
constexpr auto kQuietBeforeMergeStep = std::chrono::milliseconds(20);
// How long the writer must have rested after a commit before the checkpoint
// thread copies the log into the database file: long enough that a burst of
// writes (a refresh, a live transcript's lines) is one checkpoint, short
// enough that a meeting just ended reaches the file before the user copies it.
constexpr auto kRestBeforeCheckpoint = std::chrono::seconds(3);
// The checkpoint thread looks again at most this long after a look that
// found the writer busy: the rest is measured on the pool's clock, which
// tests move by hand.
constexpr auto kRestLookInterval = std::chrono::milliseconds(250);
// The busy timeout `configure_connection` gives every connection.
constexpr int kConfiguredBusyTimeoutMs = 5000;

// Call sites are logged relative to the source tree: this file's own path,
// less its place in the tree, is the prefix the compiler put on every path.
std::string_view source_relative(const char* file) {
  static constexpr std::string_view kSelf = "app/database/pool.cpp";
  const std::string_view self = std::source_location::current().file_name();
  const std::string_view path = file;
  if (self.size() < kSelf.size() || !self.ends_with(kSelf)) return path;
  const std::string_view root = self.substr(0, self.size() - kSelf.size());
  return path.starts_with(root) ? path.substr(root.size()) : path;
}

// The calling thread's own processor time.
std::chrono::nanoseconds thread_cpu_time() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

long long whole_ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

void log_timing(std::string_view kind, std::string_view what, std::chrono::steady_clock::duration d,
                const std::source_location& site) {
  if (d < kLogThreshold) return;
  log::debug(kTarget, "db lock kind={} {}={}ms at={}:{}", kind, what, whole_ms(d),
             source_relative(site.file_name()), site.line());
}

} // namespace

// ---- guards ----

WriterGuard::WriterGuard(DbPool* pool, std::source_location location)
    : pool_(pool), location_(location), uncaught_at_take_(std::uncaught_exceptions()) {}

WriterGuard::WriterGuard(WriterGuard&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), location_(other.location_),
      taken_at_(other.taken_at_), waited_(other.waited_),
      uncaught_at_take_(other.uncaught_at_take_) {}

WriterGuard::~WriterGuard() {
  if (pool_ != nullptr) pool_->release_writer(*this);
}

Connection& WriterGuard::connection() const { return pool_->writer_; }

ReaderGuard::~ReaderGuard() {
  if (auto* pooled = std::get_if<Pooled>(&shape_); pooled && pooled->conn)
    pooled->pool->release_reader(*pooled);
}

Connection& ReaderGuard::connection() const {
  if (const auto* pooled = std::get_if<Pooled>(&shape_)) return *pooled->conn;
  return std::get<WriterGuard>(shape_).connection();
}

ReaderInterrupt ReaderGuard::interrupter() const {
  if (const auto* pooled = std::get_if<Pooled>(&shape_)) return ReaderInterrupt(pooled->lent);
  return ReaderInterrupt();
}

bool ReaderGuard::interrupted() const {
  const auto* pooled = std::get_if<Pooled>(&shape_);
  if (pooled == nullptr || !pooled->lent) return false;
  std::lock_guard lock(pooled->lent->mutex);
  return pooled->lent->interrupted;
}

void ReaderInterrupt::interrupt() const {
  if (!lent_) return;
  std::lock_guard lock(lent_->mutex);
  if (lent_->conn == nullptr) return;
  lent_->interrupted = true;
  lent_->conn->interrupt();
}

// ---- pool ----

DbPool::DbPool(std::string path, Connection writer, MonotonicClock clock)
    : path_(std::move(path)),
      clock_(clock ? std::move(clock) : MonotonicClock(&std::chrono::steady_clock::now)),
      writer_(std::move(writer)) {
  // Replaces SQLite's automatic checkpoint, which runs inside the commit.
  sqlite3_wal_hook(writer_.raw(), &DbPool::note_log_size, this);
}

int DbPool::note_log_size(void* pool, sqlite3* /*db*/, const char* /*name*/, int frames) {
  // A deferred commit leaves the checkpoint to the next one, which notes the
  // log's whole size again.
  auto* self = static_cast<DbPool*>(pool);
  self->log_frames_.store(self->writer_.checkpoint_deferred() ? 0 : frames,
                          std::memory_order_relaxed);
  // The checkpoint thread, asleep while the log was checked, is woken at
  // the hand-back to measure the writer's rest.
  if (!self->commits_unchecked_.exchange(true)) self->rest_wake_due_.store(true);
  return SQLITE_OK;
}

void DbPool::install_checkpointer(std::unique_ptr<Connection> conn) {
  {
    std::lock_guard lock(checkpointer_mutex_);
    checkpointer_ = std::move(conn);
  }
  checkpoints_ = std::jthread([this](std::stop_token stop) { run_checkpoints(stop); });
}

void DbPool::run_checkpoints(std::stop_token stop) {
  const auto over_threshold = [&] {
    return log_frames_.load(std::memory_order_relaxed) >= kCheckpointFrames;
  };
  // A checkpoint after a rest that a reader's old snapshot cut short is tried
  // again only after another rest, not at once and again and again.
  std::optional<std::chrono::steady_clock::time_point> tried_at;
  for (;;) {
    bool rested = false;
    {
      std::unique_lock lock(checkpoint_wake_mutex_);
      if (commits_unchecked_.load(std::memory_order_relaxed)) {
        // A held writer has its whole rest ahead of it.
        auto since =
            writer_free() ? since_last_hand_back() : std::chrono::steady_clock::duration(0);
        if (tried_at) since = std::min(since, clock_() - *tried_at);
        if (since >= kRestBeforeCheckpoint)
          rested = true;
        else
          checkpoint_wake_.wait_for(lock, stop,
                                    std::min<std::chrono::steady_clock::duration>(
                                        kRestBeforeCheckpoint - since, kRestLookInterval),
                                    over_threshold);
      } else {
        checkpoint_wake_.wait(lock, stop, [&] {
          return over_threshold() || commits_unchecked_.load(std::memory_order_relaxed);
        });
      }
      if (stop.stop_requested()) return;
    }
    if (over_threshold())
      checkpoint_if_due();
    else if (rested) {
      // Measured from the try's start: a commit that comes while it runs
      // still gets its own rest from its hand-back.
      const auto started = clock_();
      tried_at = checkpoint_after_rest() ? std::nullopt : std::optional(started);
    }
  }
}

std::chrono::steady_clock::duration DbPool::since_last_hand_back() const {
  return clock_() - std::chrono::steady_clock::time_point(
                        std::chrono::steady_clock::duration(last_hand_back_.load()));
}

bool DbPool::writer_free() const {
  return writer_owner_.load() == std::thread::id() && !writers_ahead();
}

bool DbPool::checkpoint_after_rest() {
  std::lock_guard lock(checkpointer_mutex_);
  if (!checkpointer_) return true;
  // Cleared first: a commit during the checkpoint marks the log again.
  commits_unchecked_.store(false, std::memory_order_relaxed);
  int logged = 0;
  int copied = 0;
  const int rc = sqlite3_wal_checkpoint_v2(checkpointer_->raw(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                           &logged, &copied);
  if (rc != SQLITE_OK && rc != SQLITE_BUSY)
    log::warn(kTarget, "database checkpoint failed: {}", sqlite3_errstr(rc));
  // A reader on an older snapshot keeps its frames from the file: the
  // checkpoint after the next rest copies them.
  const bool complete = rc == SQLITE_OK && copied >= logged;
  if (!complete) commits_unchecked_.store(true, std::memory_order_relaxed);
  return complete;
}

Status DbPool::checkpoint_for_exit(std::chrono::milliseconds budget) {
  const auto deadline = std::chrono::steady_clock::now() + budget;
  if (writer_owner_.load() == std::this_thread::get_id())
    return fail("Failed to checkpoint the database for the exit: this thread holds the writer");
  // No merge step or background checkpoint starts from here on; one under
  // way holds the lock waited for below.
  upkeep_.request_stop();
  checkpoints_.request_stop();
  std::unique_lock writer(writer_mutex_, deadline);
  if (!writer.owns_lock())
    return fail("Failed to checkpoint the database for the exit: the writer stayed busy");
  writer_owner_.store(std::this_thread::get_id());
  recover_writer();
  const auto finish = [&](Status outcome) {
    writer_owner_.store(std::thread::id());
    return outcome;
  };
  std::unique_lock checkpointing(checkpointer_mutex_, deadline);
  if (!checkpointing.owns_lock())
    return finish(
        fail("Failed to checkpoint the database for the exit: a checkpoint stayed under way"));
  Connection& conn = checkpointer_ ? *checkpointer_ : writer_;
  // The busy handler waits for readers (another process's among them) only
  // as long as the budget has left.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  sqlite3_busy_timeout(conn.raw(), static_cast<int>(std::max<long long>(left.count(), 1)));
  const int rc =
      sqlite3_wal_checkpoint_v2(conn.raw(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  sqlite3_busy_timeout(conn.raw(), kConfiguredBusyTimeoutMs);
  if (rc != SQLITE_OK)
    return finish(fail("Failed to checkpoint the database for the exit: {}",
                       rc == SQLITE_BUSY ? "the log is in use" : sqlite3_errstr(rc)));
  log_frames_.store(0, std::memory_order_relaxed);
  commits_unchecked_.store(false, std::memory_order_relaxed);
  return finish({});
}

void DbPool::request_checkpoint() {
  const int frames = log_frames_.load(std::memory_order_relaxed);
  if (frames < kCheckpointFrames) {
    if (rest_wake_due_.exchange(false)) {
      std::lock_guard lock(checkpoint_wake_mutex_);
      checkpoint_wake_.notify_one();
    }
    return;
  }
  if (frames >= kCheckpointWaitFrames) {
    checkpoint_if_due();
    return;
  }
  // Under the mutex, so that the wake-up cannot fall between the
  // checkpoint thread's look at the log's size and its wait.
  std::lock_guard lock(checkpoint_wake_mutex_);
  checkpoint_wake_.notify_one();
}

void DbPool::checkpoint_if_due() {
  if (log_frames_.load(std::memory_order_relaxed) < kCheckpointFrames) return;
  // A checkpoint under way is waited for: the one after it takes in what
  // was written meanwhile.
  std::lock_guard lock(checkpointer_mutex_);
  if (!checkpointer_ || log_frames_.load(std::memory_order_relaxed) < kCheckpointFrames) return;
  log_frames_.store(0, std::memory_order_relaxed);
  const auto start = clock_();
  const int rc = sqlite3_wal_checkpoint_v2(checkpointer_->raw(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                           nullptr, nullptr);
  // Busy only means another checkpoint ran; the next hand-back tries again.
  if (rc != SQLITE_OK && rc != SQLITE_BUSY)
    log::warn(kTarget, "database checkpoint failed: {}", sqlite3_errstr(rc));
  const auto took = clock_() - start;
  if (took >= kLogThreshold) log::debug(kTarget, "db checkpoint took={}ms", whole_ms(took));
}

void DbPool::note_writes() {
  if (stepped_merges_.empty()) return;
  const long long total = sqlite3_total_changes64(writer_.raw());
  if (total == changes_seen_) return;
  changes_seen_ = total;
  if (merge_due_.exchange(true)) return;
  // Under the mutex, so that the wake-up cannot fall between the upkeep's
  // look at merge_due_ and its wait.
  std::lock_guard lock(upkeep_mutex_);
  upkeep_wake_.notify_one();
}

void DbPool::start_index_upkeep(std::vector<std::string> indexes) {
  stepped_merges_ = std::move(indexes);
  if (stepped_merges_.empty()) return;
  merge_due_ = true; // whatever the migrations left
  upkeep_ = std::jthread([this](std::stop_token stop) { run_index_upkeep(stop); });
}

bool DbPool::writers_ahead() const {
  return writer_waiters_.load() > 0 || writers_to_come_.load() > 0;
}

bool DbPool::wait_for_quiet_writer(std::stop_token stop) {
  for (;;) {
    // A held writer is not quiet, however long ago it was last handed back:
    // its holder's next write follows the hand-back.
    const bool held = writer_owner_.load() != std::thread::id();
    const auto since = held ? std::chrono::steady_clock::duration(0) : since_last_hand_back();
    if (since >= kQuietBeforeMergeStep && !writers_ahead()) return true;
    std::unique_lock lock(upkeep_mutex_);
    const auto rest = since < kQuietBeforeMergeStep
                          ? kQuietBeforeMergeStep - since
                          : std::chrono::steady_clock::duration(std::chrono::milliseconds(1));
    upkeep_wake_.wait_for(lock, stop, rest, [] { return false; });
    if (stop.stop_requested()) return false;
  }
}

bool DbPool::take_writer_after_pause(std::stop_token stop) {
  for (;;) {
    if (!wait_for_quiet_writer(stop)) return false;
    writer_mutex_.lock();
    // Looked at again with the writer in hand: a holder that handed it back
    // while this thread waited for the lock has its next write coming, and a
    // thread that came for the writer meanwhile, or one expected to come,
    // goes first.
    if (!writers_ahead() && since_last_hand_back() >= kQuietBeforeMergeStep) return true;
    writer_mutex_.unlock();
  }
}

void DbPool::run_index_upkeep(std::stop_token stop) {
  for (;;) {
    {
      std::unique_lock lock(upkeep_mutex_);
      if (!upkeep_wake_.wait(lock, stop, [&] { return merge_due_.load(); })) return;
    }
    upkeep_round_ = true;
    merge_due_ = false;
    bool worked = false;
    // One index at a time, each step in its own transaction, the writer
    // handed back in between: a step writes at least one term's whole list,
    // so two in one transaction held the writer twice as long.
    for (const auto& index : stepped_merges_) {
      if (!take_writer_after_pause(stop)) return;
      writer_owner_.store(std::this_thread::get_id());
      recover_writer();
      const auto start = clock_();
      const auto wall_start = std::chrono::steady_clock::now();
      const auto cpu_start = thread_cpu_time();
      // The merge writes through statements of FTS5's own, which move the
      // rowid of the writer's last insert; the next holder sees the one it
      // left.
      const sqlite3_int64 last_rowid = sqlite3_last_insert_rowid(writer_.raw());
      worked = step_index_merge(index) || worked;
      sqlite3_set_last_insert_rowid(writer_.raw(), last_rowid);
      changes_seen_ = sqlite3_total_changes64(writer_.raw());
      const auto cpu = thread_cpu_time() - cpu_start;
      const auto wall = std::chrono::steady_clock::now() - wall_start;
      log_timing("writer", "held", clock_() - start, std::source_location::current());
      writer_owner_.store(std::thread::id());
      writer_mutex_.unlock();
      note_merge_step(index, wall, cpu);
      request_checkpoint();
    }
    if (worked) merge_due_ = true;
    upkeep_round_ = false;
  }
}

bool DbPool::step_index_merge(const std::string& index) {
  auto merged = merge_index_step(writer_, index);
  if (!merged) {
    log::warn(kTarget, "{}", merged.error().message);
    return false;
  }
  return *merged;
}

void DbPool::note_merge_step(const std::string& index, std::chrono::nanoseconds wall,
                             std::chrono::nanoseconds cpu) {
  std::lock_guard lock(figures_mutex_);
  ++figures_.steps;
  figures_.total_wall += wall;
  figures_.total_cpu += cpu;
  if (wall > figures_.longest_wall) {
    figures_.longest_wall = wall;
    figures_.longest_index = index;
  }
  figures_.longest_cpu = std::max(figures_.longest_cpu, cpu);
}

IndexUpkeepFigures DbPool::take_index_upkeep_figures() {
  IndexUpkeepFigures figures;
  {
    std::lock_guard lock(figures_mutex_);
    figures = std::exchange(figures_, {});
  }
  figures.pending = merge_due_.load() || upkeep_round_.load();
  return figures;
}

WriterToCome DbPool::expect_writer() {
  writers_to_come_.fetch_add(1);
  return WriterToCome(this);
}

WriterToCome::~WriterToCome() {
  if (pool_ != nullptr) pool_->writers_to_come_.fetch_sub(1);
}

DbPool::~DbPool() {
  // Before the connections go: a step may be running on the writer.
  upkeep_.request_stop();
  if (upkeep_.joinable()) upkeep_.join();
  checkpoints_.request_stop();
  if (checkpoints_.joinable()) checkpoints_.join();
}

Result<WriterGuard> DbPool::lock_writer(std::source_location site) {
  if (writer_owner_.load() == std::this_thread::get_id())
    return fail("Failed to take the database writer at {}:{}: this thread already holds it",
                source_relative(site.file_name()), site.line());
  const auto start = clock_();
  writer_waiters_.fetch_add(1);
  writer_mutex_.lock();
  writer_waiters_.fetch_sub(1);
  writer_owner_.store(std::this_thread::get_id());
  WriterGuard guard(this, site);
  recover_writer();
  guard.waited_ = clock_() - start;
  log_timing("writer", "wait", guard.waited_, site);
  guard.taken_at_ = clock_();
  return guard;
}

void DbPool::recover_writer() {
  const bool poisoned = std::exchange(writer_poisoned_, false);
  if (!writer_.in_transaction()) return;
  // A holder that ended abnormally, or one that returned without committing
  // or rolling back, must not hand its half-done work to the next holder.
  if (poisoned)
    log::warn(kTarget, "database writer recovered from a panic; rolling back its transaction");
  else
    log::warn(kTarget, "database writer was handed back inside a transaction; rolling it back");
  (void)writer_.execute("ROLLBACK");
}

void DbPool::release_writer(WriterGuard& guard) {
  log_timing("writer", "held", clock_() - guard.taken_at_, guard.location_);
  if (std::uncaught_exceptions() > guard.uncaught_at_take_) writer_poisoned_ = true;
  last_hand_back_.store(clock_().time_since_epoch().count());
  note_writes();
  writer_owner_.store(std::thread::id());
  writer_mutex_.unlock();
  request_checkpoint();
}

Result<ReaderGuard> DbPool::checkout_reader(std::source_location site) {
  std::unique_lock lock(readers_mutex_);
  const auto start = clock_();
  if (readers_installed_ && idle_.empty() && live_readers_ > 0) {
    ++waiting_;
    available_.wait(lock, [&] { return !idle_.empty() || live_readers_ == 0; });
    --waiting_;
  }
  if (!readers_installed_ || idle_.empty()) {
    // No reader exists (start-up, or all lost): the writer serves the read.
    lock.unlock();
    if (writer_owner_.load() == std::this_thread::get_id())
      return fail(
          "Failed to borrow a database reader at {}:{}: no reader exists and this thread holds "
          "the writer",
          source_relative(site.file_name()), site.line());
    VORMA_ASSIGN_OR_RETURN(auto writer, lock_writer(site));
    return ReaderGuard(std::move(writer));
  }
  std::unique_ptr<Connection> conn = std::move(idle_.back());
  idle_.pop_back();
  lock.unlock();
  log_timing("reader", "wait", clock_() - start, site);
  auto lent = std::make_shared<internal::LentReader>();
  lent->conn = conn.get();
  return ReaderGuard(ReaderGuard::Pooled{this, std::move(conn), site, clock_(),
                                         std::uncaught_exceptions(), std::move(lent)});
}

void DbPool::release_reader(ReaderGuard::Pooled& pooled) {
  log_timing("reader", "held", clock_() - pooled.taken_at, pooled.location);
  {
    // From here on no handle of this borrow reaches the connection, which
    // may go to the next borrower or be closed.
    std::lock_guard lock(pooled.lent->mutex);
    pooled.lent->conn = nullptr;
  }
  return_reader(std::move(pooled.conn), std::uncaught_exceptions() > pooled.uncaught_at_take);
}

void DbPool::return_reader(std::unique_ptr<Connection> conn, bool failing) {
  if (!conn) return;
  std::unique_ptr<Connection> replaced;
  if (failing || conn->in_transaction()) {
    auto fresh = open_reader(path_);
    if (!fresh) {
      log::error(kTarget, "database reader could not be reopened: {}", fresh.error().message);
      conn.reset();
      {
        std::lock_guard lock(readers_mutex_);
        --live_readers_;
      }
      // Waiters must learn when the last reader is gone, to use the writer.
      available_.notify_all();
      return;
    }
    replaced = std::move(conn);
    conn = std::make_unique<Connection>(std::move(*fresh));
  }
  {
    std::lock_guard lock(readers_mutex_);
    idle_.push_back(std::move(conn));
  }
  available_.notify_one();
  replaced.reset();
}

void DbPool::install_readers(std::vector<std::unique_ptr<Connection>> readers) {
  std::lock_guard lock(readers_mutex_);
  live_readers_ = readers.size();
  idle_ = std::move(readers);
  readers_installed_ = true;
}

std::size_t DbPool::reader_count() const {
  std::lock_guard lock(readers_mutex_);
  return live_readers_;
}

std::size_t DbPool::waiting_readers() const {
  std::lock_guard lock(readers_mutex_);
  return waiting_;
}

// ---- opening ----

Result<std::shared_ptr<DbPool>> open_library_database(const std::filesystem::path& data_dir,
                                                      PoolOptions options) {
  const std::string path = (data_dir / "vorma.sqlite").string();
  auto writer = Connection::open(path, Connection::Mode::ReadWrite);
  if (!writer) return fail("Failed to open database at {}: {}", path, writer.error().message);
  if (auto wal = writer->execute("PRAGMA journal_mode = 'WAL'"); !wal)
    return fail("Failed to set WAL mode: {}", wal.error().message);
  // With WAL a commit need not wait for the disk: the log stays consistent,
  // a power cut can only lose the last commits. A calendar sync commits once
  // per event, so a full flush each time would dominate its cost.
  if (auto sync = writer->execute("PRAGMA synchronous = NORMAL"); !sync)
    return fail("Failed to set the commit flush mode: {}", sync.error().message);
  if (auto fk = writer->execute("PRAGMA foreign_keys = 'ON'"); !fk)
    return fail("Failed to enable foreign keys: {}", fk.error().message);
  if (auto configured = configure_connection(*writer); !configured)
    return fail("Failed to configure database: {}", configured.error().message);
  // Sync queues, posts and deletes payloads of many megabytes: with room
  // for one, the delete that zero-fills its pages finds them where the read
  // before it left them instead of reading each back from the log.
  if (auto cache = writer->execute("PRAGMA cache_size = -32768"); !cache)
    return fail("Failed to size the writer's cache: {}", cache.error().message);

  std::shared_ptr<DbPool> pool(new DbPool(path, std::move(*writer), std::move(options.clock)));
  {
    VORMA_ASSIGN_OR_RETURN(auto guard, pool->lock_writer());
    const auto& migrate = options.migrate;
    VORMA_TRY(migrate ? migrate(guard.connection().raw())
                      : run_migrations(guard.connection().raw()));
  }
  // Once the indexes exist.
  if (options.migrate) {
    pool->start_index_upkeep(std::move(options.stepped_merges));
  } else {
    const auto indexes = stepped_merge_indexes();
    pool->start_index_upkeep({indexes.begin(), indexes.end()});
  }

  std::vector<std::unique_ptr<Connection>> readers;
  readers.reserve(kReaderCount);
  for (std::size_t i = 0; i < kReaderCount; ++i) {
    VORMA_ASSIGN_OR_RETURN(auto reader, open_reader(path));
    readers.push_back(std::make_unique<Connection>(std::move(reader)));
  }
  pool->install_readers(std::move(readers));
  auto checkpointer = Connection::open(path, Connection::Mode::ReadWrite);
  if (!checkpointer)
    return fail("Failed to open database at {}: {}", path, checkpointer.error().message);
  if (auto configured = configure_connection(*checkpointer); !configured)
    return fail("Failed to configure database: {}", configured.error().message);
  pool->install_checkpointer(std::make_unique<Connection>(std::move(*checkpointer)));
  log::info(kTarget, "Database opened at {}", path);
  return pool;
}

} // namespace vorma::app::database
