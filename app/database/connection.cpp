/*
 * Wraps SQLite connections, prepared statements and transactions, turning its return codes into
 * Result and Status values. A statement is prepared, bound, stepped or run, and read through typed
 * getters that refuse unexpected column types. A cached statement leaves its connection's cache
 * while in use and goes back, reset and unbound, when dropped. A transaction rolls back when it is
 * dropped without a commit. Cached statements and transactions point back at their connection's
 * data, so they must be dropped before the connection is.
 */
#include "app/database/connection.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>

namespace vorma::app::database {

namespace internal {

// Idle prepared statements of one connection by SQL text, most recently used
// first. A statement in use is out of the cache and comes back when dropped.
struct StatementCache {
  // The cache owns `stmt` for as long as the entry exists.
  struct Entry {
    std::string sql;
    sqlite3_stmt* stmt;
  };
  // The transparent hash, with std::equal_to<>, lets the index be searched with a string_view
  // without building a string for each lookup.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  std::list<Entry> entries;
  // Iterators into a std::list stay valid while other entries come and go, which is why the index
  // can store them.
  std::unordered_map<std::string, std::list<Entry>::iterator, Hash, std::equal_to<>> index;
  std::size_t capacity = 16;

  ~StatementCache() { clear(); }

  // Ownership passes to the caller. While a statement is out, a second request for the same SQL
  // finds nothing and leads to a separate statement.
  sqlite3_stmt* take(std::string_view sql) {
    auto it = index.find(sql);
    if (it == index.end()) return nullptr;
    sqlite3_stmt* stmt = it->second->stmt;
    entries.erase(it->second);
    index.erase(it);
    return stmt;
  }

  void put(std::string sql, sqlite3_stmt* stmt) {
    // Two statements with the same SQL can come back one after the other. The first is kept and
    // the second finalised, so each text has at most one entry.
    if (capacity == 0 || index.contains(sql)) {
      sqlite3_finalize(stmt);
      return;
    }
    // The entry takes a copy of the text before the next line moves the original into the index.
    entries.push_front({sql, stmt});
    index.emplace(std::move(sql), entries.begin());
    trim();
  }

  void trim() {
    while (entries.size() > capacity) {
      // The index entry goes first, as its key is read from the list entry that is about to be
      // removed.
      index.erase(entries.back().sql);
      sqlite3_finalize(entries.back().stmt);
      entries.pop_back();
    }
  }

  void clear() {
    for (auto& entry : entries)
      sqlite3_finalize(entry.stmt);
    entries.clear();
    index.clear();
  }
};

} // namespace internal

namespace {

ColumnType value_type(sqlite3_value* value) {
  switch (sqlite3_value_type(value)) {
  case SQLITE_INTEGER: return ColumnType::Integer;
  case SQLITE_FLOAT: return ColumnType::Real;
  case SQLITE_TEXT: return ColumnType::Text;
  case SQLITE_BLOB: return ColumnType::Blob;
  default: return ColumnType::Null;
  }
}

// Checks that the text is well-formed UTF-8 by decoding each code point. For example E2 82 AC
// decodes to 0x20AC, which is above the three-byte minimum of 0x800 and passes.
bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  while (i < text.size()) {
    // Most stored text is ASCII: pass it eight bytes at a time.
    if (std::uint64_t word; i + 8 <= text.size()) {
      std::memcpy(&word, text.data() + i, 8);
      // The mask picks the top bit of each of the eight bytes, and all clear means all ASCII. The
      // test does not depend on byte order, and memcpy makes the read valid at any alignment.
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = byte(i);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    std::uint32_t min;
    std::uint32_t code;
    if ((c & 0xe0) == 0xc0) {
      length = 2, min = 0x80, code = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      length = 3, min = 0x800, code = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      length = 4, min = 0x10000, code = c & 0x07;
    } else {
      return false;
    }
    // Must come before the loop below, which reads the continuation bytes without a bounds check
    // of its own.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xc0) != 0x80) return false;
      code = (code << 6) | (byte(i + k) & 0x3f);
    }
    // Rejects encodings longer than needed, values past the Unicode range and surrogates. C0 80,
    // for example, decodes to 0, which is below the two-byte minimum of 0x80.
    if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    i += length;
  }
  return true;
}

} // namespace

std::string_view column_type_name(ColumnType type) {
  switch (type) {
  case ColumnType::Integer: return "Integer";
  case ColumnType::Real: return "Real";
  case ColumnType::Text: return "Text";
  case ColumnType::Blob: return "Blob";
  case ColumnType::Null: return "Null";
  }
  return "Null";
}

// ---- Statement ----

Statement::Statement(sqlite3_stmt* stmt, internal::StatementCache* cache, std::string sql)
    : stmt_(stmt), cache_(cache), sql_(std::move(sql)) {}

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), cache_(std::exchange(other.cache_, nullptr)),
      sql_(std::move(other.sql_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far goes back to its cache or is finalised before its pointer is
    // overwritten.
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    cache_ = std::exchange(other.cache_, nullptr);
    sql_ = std::move(other.sql_);
  }
  return *this;
}

Statement::~Statement() { release(); }

// Ends this object's hold on the statement; a second call does nothing, because the pointer is
// cleared.
void Statement::release() {
  if (stmt_ == nullptr) return;
  if (cache_ != nullptr) {
    sqlite3_reset(stmt_);
    // A reset alone keeps the bound values. Clearing them lets go of borrowed bytes and stops the
    // next user of the cached statement from inheriting old parameters.
    sqlite3_clear_bindings(stmt_);
    cache_->put(std::move(sql_), stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  cache_ = nullptr;
}

// Reads the connection's latest error, so it has to be called before anything else runs on that
// connection.
std::string Statement::error_text() const { return sqlite3_errmsg(sqlite3_db_handle(stmt_)); }

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

Status Statement::bind_int64(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return fail(error_text());
  return {};
}

Status Statement::bind_double(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) return fail(error_text());
  return {};
}

// With `borrowed`, SQLite keeps only the pointer, and the bytes must stay unchanged until the
// statement has run and been rebound or unbound. Otherwise SQLite makes its own copy.
Status Statement::bind_text(int index, std::string_view value, bool borrowed) {
  if (sqlite3_bind_text64(stmt_, index, value.data(), value.size(),
                          borrowed ? SQLITE_STATIC : SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    return fail(error_text());
  return {};
}

Status Statement::bind_blob(int index, std::span<const std::byte> value, bool borrowed) {
  // A zero-length blob binds as an empty BLOB, not NULL.
  static const std::byte kEmpty{};
  const void* data = value.empty() ? &kEmpty : value.data();
  if (sqlite3_bind_blob64(stmt_, index, data, value.size(),
                          borrowed ? SQLITE_STATIC : SQLITE_TRANSIENT) != SQLITE_OK)
    return fail(error_text());
  return {};
}

Status Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return fail(error_text());
  return {};
}

Status Statement::bind_list(std::span<const SqlValue> values) {
  // SQLite refuses to bind a statement that is partway through its rows, so it is reset first.
  sqlite3_reset(stmt_);
  const int expected = parameter_count();
  // The count is the highest parameter number, not the number of uses: SQL that uses ?1 three
  // times and ?2 once takes two values. Without the check, a missing value would keep its old
  // binding or be NULL.
  if (expected != static_cast<int>(values.size()))
    return fail("Statement takes {} parameters, {} given", expected, values.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    if (auto bound = bind(static_cast<int>(i) + 1, values[i]); !bound) return bound;
  return {};
}

Result<int> Statement::parameter_index(std::string_view name) const {
  // Copied because SQLite needs a zero-terminated name. The name includes its prefix, as in ":id".
  // SQLite numbers parameters from 1, so 0 means not found.
  const std::string key(name);
  const int index = sqlite3_bind_parameter_index(stmt_, key.c_str());
  if (index == 0) return fail("Invalid parameter name: {}", name);
  return index;
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The message is copied out before the reset, which is another call on the same connection.
  // After the reset the statement can be bound and stepped again.
  std::string message = error_text();
  sqlite3_reset(stmt_);
  return fail(std::move(message));
}

// Steps to the end and discards any rows. The count returned is that of the connection's latest
// INSERT, UPDATE or DELETE, so it says nothing useful after a statement that writes no rows
// itself.
Result<std::int64_t> Statement::run() {
  for (;;) {
    VORMA_ASSIGN_OR_RETURN(auto row, step());
    if (!row) break;
  }
  sqlite3_reset(stmt_); // ready to be bound and run again
  return sqlite3_changes64(sqlite3_db_handle(stmt_));
}

void Statement::reset() { sqlite3_reset(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string_view Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? std::string_view(name) : std::string_view();
}

ColumnType Statement::column_type(int index) const {
  return value_type(sqlite3_column_value(stmt_, index));
}

std::int64_t Statement::column_int64(int index) const { return sqlite3_column_int64(stmt_, index); }

double Statement::column_double(int index) const { return sqlite3_column_double(stmt_, index); }

// The view points into SQLite's memory and ends with the next step or reset, or when the statement
// is dropped. The text is fetched before its length, so that the length belongs to the UTF-8 form.
// NULL and empty text both give an empty view.
std::string_view Statement::column_text(int index) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  if (text == nullptr) return {};
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index))};
}

std::span<const std::byte> Statement::column_blob(int index) const {
  const auto* data = static_cast<const std::byte*>(sqlite3_column_blob(stmt_, index));
  // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both come back as
  // an empty span.
  if (data == nullptr) return {};
  return {data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index))};
}

namespace {

// What a typed read accepts and makes of one column. The readers work on the
// column's value itself: one lookup per column instead of one per property,
// which the library list, reading thousands of wide rows, feels.
template <class T> struct ColumnReader;

std::unexpected<Error> wrong_type(const Statement& stmt, int index, sqlite3_value* value) {
  return fail("Invalid column type {} at index: {}, name: {}", column_type_name(value_type(value)),
              index, stmt.column_name(index));
}

// Accepts only stored text: a number is an error, not converted to digits. The copy returned
// outlives the row.
template <> struct ColumnReader<std::string> {
  static Result<std::string> read(const Statement& stmt, int index, sqlite3_value* value) {
    if (sqlite3_value_type(value) != SQLITE_TEXT) return wrong_type(stmt, index, value);
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    const std::string_view view =
        text == nullptr
            ? std::string_view()
            : std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
    if (!valid_utf8(view))
      return fail("Invalid UTF-8 at index: {}, name: {}", index, stmt.column_name(index));
    return std::string(view);
  }
};

template <> struct ColumnReader<double> {
  static Result<double> read(const Statement& stmt, int index, sqlite3_value* value) {
    const int type = sqlite3_value_type(value);
    // Whole numbers may be stored as integers, so 5 is accepted and read as 5.0.
    if (type == SQLITE_INTEGER) return static_cast<double>(sqlite3_value_int64(value));
    if (type == SQLITE_FLOAT) return sqlite3_value_double(value);
    return wrong_type(stmt, index, value);
  }
};

template <> struct ColumnReader<std::int64_t> {
  static Result<std::int64_t> read(const Statement& stmt, int index, sqlite3_value* value) {
    if (sqlite3_value_type(value) != SQLITE_INTEGER) return wrong_type(stmt, index, value);
    return sqlite3_value_int64(value);
  }
};

template <> struct ColumnReader<bool> {
  static Result<bool> read(const Statement& stmt, int index, sqlite3_value* value) {
    if (sqlite3_value_type(value) != SQLITE_INTEGER) return wrong_type(stmt, index, value);
    // Any integer other than 0 counts as true, so 2 reads as true.
    return sqlite3_value_int64(value) != 0;
  }
};

template <> struct ColumnReader<std::vector<std::uint8_t>> {
  static Result<std::vector<std::uint8_t>> read(const Statement& stmt, int index,
                                                sqlite3_value* value) {
    if (sqlite3_value_type(value) != SQLITE_BLOB) return wrong_type(stmt, index, value);
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_value_blob(value));
    const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
    if (bytes == nullptr) return std::vector<std::uint8_t>();
    return std::vector<std::uint8_t>(bytes, bytes + size);
  }
};

// Only NULL becomes an empty optional. Another value goes to the reader for T, so a wrong type is
// still an error.
template <class T> struct ColumnReader<std::optional<T>> {
  static Result<std::optional<T>> read(const Statement& stmt, int index, sqlite3_value* value) {
    if (sqlite3_value_type(value) == SQLITE_NULL) return std::optional<T>();
    VORMA_ASSIGN_OR_RETURN(auto read, ColumnReader<T>::read(stmt, index, value));
    return std::optional<T>(std::move(read));
  }
};

} // namespace

// Needs a current row, that is, a step() that has just returned true. Columns count from 0,
// whereas parameters count from 1.
template <class T> Result<T> Statement::get(int index) const {
  if (index < 0 || index >= column_count()) return fail("Invalid column index: {}", index);
  return ColumnReader<T>::read(*this, index, sqlite3_column_value(stmt_, index));
}

// The template's body is visible only in this source file, so each type used elsewhere needs a
// line here, along with a ColumnReader. Without one the program does not link.
template Result<std::string> Statement::get<std::string>(int) const;
template Result<std::optional<std::string>> Statement::get<std::optional<std::string>>(int) const;
template Result<double> Statement::get<double>(int) const;
template Result<std::optional<double>> Statement::get<std::optional<double>>(int) const;
template Result<std::int64_t> Statement::get<std::int64_t>(int) const;
template Result<std::optional<std::int64_t>> Statement::get<std::optional<std::int64_t>>(int) const;
template Result<bool> Statement::get<bool>(int) const;
template Result<std::optional<bool>> Statement::get<std::optional<bool>>(int) const;
template Result<std::vector<std::uint8_t>> Statement::get<std::vector<std::uint8_t>>(int) const;

// ---- Connection ----

Connection::Connection(sqlite3* db)
    : db_(db), cache_(std::make_unique<internal::StatementCache>()) {}

// The cache moves as a pointer and keeps its address, so statements already handed out can still
// return to it.
Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)),
      checkpoint_deferred_(std::exchange(other.checkpoint_deferred_, false)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
    checkpoint_deferred_ = std::exchange(other.checkpoint_deferred_, false);
  }
  return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
  // Idle statements are finalised first, as each one would keep the database handle open after the
  // close below.
  if (cache_) cache_->clear();
  // close_v2 defers the close while a statement is still alive elsewhere.
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Result<Connection> Connection::open(const std::string& path, Mode mode) {
  // NOMUTEX leaves out SQLite's own locking of the connection, so two threads must not use it at
  // the same time. The URI flag lets `path` be a "file:" URI.
  int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  flags |=
      mode == Mode::ReadWrite ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) : SQLITE_OPEN_READONLY;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and must be closed. It
    // is null when SQLite could not allocate one, and closing null does nothing.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return fail(std::move(message));
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

// Runs every statement in the text and ignores rows. If one fails, those before it have already
// taken effect unless a transaction is rolled back.
Status Connection::execute(std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string error = message ? message : last_error();
    sqlite3_free(message);
    return fail(std::move(error));
  }
  return {};
}

namespace {

// Compiles exactly one statement, which the caller then owns. "SELECT 1; -- done" is accepted,
// while "SELECT 1; SELECT 2" is refused.
Result<sqlite3_stmt*> prepare_one(sqlite3* db, std::string_view sql, unsigned flags) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &stmt, &tail) !=
      SQLITE_OK)
    return fail(sqlite3_errmsg(db));
  // SQLite reports success with a null statement for text that is empty or holds only comments.
  if (stmt == nullptr) return fail("SQL text holds no statement");
  // Only one statement per prepare: a second one would be silently ignored.
  // What follows may still be white space, semicolons or comments.
  const char* end = sql.data() + sql.size();
  if (tail != nullptr && tail < end) {
    sqlite3_stmt* next = nullptr;
    // Compiling the rest shows whether it holds anything: blank text or comments succeed and give
    // no statement. A rest that does not compile is refused too.
    const int rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next, nullptr);
    sqlite3_finalize(next);
    if (rc != SQLITE_OK || next != nullptr) {
      sqlite3_finalize(stmt);
      return fail("Multiple statements provided");
    }
  }
  return stmt;
}

} // namespace

Result<Statement> Connection::prepare(std::string_view sql) {
  VORMA_ASSIGN_OR_RETURN(auto stmt, prepare_one(db_, sql, 0));
  // Without a cache, the statement is finalised when it is dropped.
  return Statement(stmt, nullptr, {});
}

Result<Statement> Connection::prepare_cached(std::string_view sql) {
  // The cache is keyed by the exact SQL text, so a difference in spacing alone makes a separate
  // entry.
  if (sqlite3_stmt* cached = cache_->take(sql))
    return Statement(cached, cache_.get(), std::string(sql));
  VORMA_ASSIGN_OR_RETURN(auto stmt, prepare_one(db_, sql, SQLITE_PREPARE_PERSISTENT));
  return Statement(stmt, cache_.get(), std::string(sql));
}

void Connection::set_statement_cache_capacity(std::size_t capacity) {
  cache_->capacity = capacity;
  // A smaller capacity takes effect at once on idle statements, the least recently used going
  // first. With 0, statements are finalised as they come back.
  cache_->trim();
}

std::size_t Connection::statement_cache_capacity() const { return cache_->capacity; }

Result<Transaction> Connection::begin() {
  // A writable connection takes the write lock up front: a deferred
  // transaction that reads first and writes later fails at once, without
  // waiting, when another process wrote the file in between.
  const bool read_only = sqlite3_db_readonly(db_, "main") == 1;
  // If BEGIN fails, for instance because another writer holds the lock beyond the busy timeout,
  // the error is returned and no Transaction exists.
  VORMA_TRY(execute(read_only ? "BEGIN DEFERRED" : "BEGIN IMMEDIATE"));
  return Transaction(*this);
}

// SQLite switches autocommit off for as long as an explicit transaction is open.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

std::string Connection::last_error() const { return sqlite3_errmsg(db_); }

// Reads one value by rowid from the main database through SQLite's blob interface, without
// preparing a statement.
Result<std::vector<std::uint8_t>> Connection::read_blob(const char* table, const char* column,
                                                        std::int64_t rowid) {
  sqlite3_blob* blob = nullptr;
  const int opened = sqlite3_blob_open(db_, "main", table, column, rowid, 0, &blob);
  // The handle is closed however the read ends; closing a null one is a no-op.
  std::unique_ptr<sqlite3_blob, decltype(&sqlite3_blob_close)> handle(blob, &sqlite3_blob_close);
  if (opened != SQLITE_OK) return fail(last_error());
  std::vector<std::uint8_t> out(static_cast<std::size_t>(sqlite3_blob_bytes(blob)));
  // An empty value skips the read, since data() of an empty vector may be null.
  if (!out.empty() &&
      sqlite3_blob_read(blob, out.data(), static_cast<int>(out.size()), 0) != SQLITE_OK)
    return fail(last_error());
  return out;
}

// Meant for use while a statement is running, also from another thread. That statement then stops,
// and its step() returns an error.
void Connection::interrupt() const { sqlite3_interrupt(db_); }

// ---- Transaction ----

Transaction::Transaction(Transaction&& other) noexcept
    : conn_(other.conn_), open_(std::exchange(other.open_, false)) {}

Transaction::~Transaction() {
  // SQLite ends a transaction by itself after some errors, such as a full disk. The second test
  // avoids a ROLLBACK with nothing to roll back.
  if (open_ && conn_->in_transaction()) (void)conn_->execute("ROLLBACK");
}

Status commit_transaction(Transaction& tx) {
  // Cleared first, so that the destructor leaves the transaction alone whatever happens below.
  tx.open_ = false;
  Status committed = tx.conn_->execute("COMMIT");
  // A COMMIT that fails can leave the transaction open, as when the database is busy. It is rolled
  // back so that the connection can begin another, and the COMMIT's own error is what the caller
  // gets.
  if (tx.conn_->in_transaction()) (void)tx.conn_->execute("ROLLBACK");
  return committed;
}

// ---- connection settings ----

Status configure_connection(Connection& conn) {
  // Waits up to 5000 milliseconds for a lock before reporting that the database is busy.
  if (sqlite3_busy_timeout(conn.raw(), 5000) != SQLITE_OK) return fail(conn.last_error());
  if (auto done = conn.execute("PRAGMA temp_store = 'MEMORY'"); !done) return done;
  // A negative size is in KiB, not pages, so this allows about 8 MiB of page cache for each
  // connection.
  if (auto done = conn.execute("PRAGMA cache_size = -8192"); !done) return done;
  conn.set_statement_cache_capacity(128);
  return {};
}

// Opens read-only, so a missing file is an error and is not created. If the settings fail, `conn`
// closes the handle on the way out.
Result<Connection> open_reader(const std::string& path) {
  auto conn = Connection::open(path, Connection::Mode::ReadOnly);
  if (!conn) return fail("Failed to open database reader at {}: {}", path, conn.error().message);
  if (auto configured = configure_connection(*conn); !configured)
    return fail("Failed to configure database reader: {}", configured.error().message);
  return conn;
}

} // namespace vorma::app::database
