// A thin SQLite wrapper: one connection with its own cache of prepared
// statements, statements that bind their values by position or name, and a
// transaction that rolls back unless committed. Errors carry SQLite's message.
//
//   VORMA_ASSIGN_OR_RETURN(auto stmt,
//                          conn.prepare_cached("SELECT title FROM meeting WHERE id = ?1"));
//   VORMA_TRY(stmt.bind_all(id));
//   while (auto row = stmt.step(); row && *row) titles.push_back(*stmt.get<std::string>(0));
//
// A connection is used by one thread at a time (SQLite's own mutex is off);
// the pool lends it out. Statements must not outlive their connection.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "vorma-core/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vorma::app::database {

// SQLite's storage classes, as a column value of the current row has one.
enum class ColumnType { Integer, Real, Text, Blob, Null };

// "Integer", "Real", "Text", "Blob", "Null".
std::string_view column_type_name(ColumnType type);

// SQLite's message for a statement stopped by `Connection::interrupt`.
inline constexpr std::string_view kInterruptedMessage = "interrupted";

// One parameter value for statements whose parameters are a list (`query_strings`).
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

namespace internal {
struct StatementCache;
}

// Bytes bound as a BLOB, or text as TEXT, that SQLite reads where they lie,
// without the copy it makes of every other bound value: for payloads of
// megabytes (queued and received sync messages) and the many values of a
// batch of received rows. They must stay as they are until the statement has
// run; a cached statement is unbound when it goes back to its cache.
struct BorrowedBlob {
  std::span<const std::byte> bytes;
};
struct BorrowedText {
  std::string_view text;
};

class Statement {
public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  // A cached statement goes back to its connection's cache, reset and unbound;
  // any other is finalized.
  ~Statement();

  // Parameters are numbered from 1, as ?1, ?2 in the SQL text.
  int parameter_count() const;

  // Binds one value: integers and bool as INTEGER, floating point as REAL,
  // text as TEXT, `std::span<const std::byte>`, `std::vector<std::uint8_t>`
  // or `BorrowedBlob` as BLOB, nullptr as NULL, and an empty optional as NULL.
  template <class T> Status bind(int index, const T& value);
  // Binds by a parameter's name as written in the SQL, such as ":id" or "?1".
  template <class T> Status bind(std::string_view name, const T& value);
  // Binds ?1..?N in order for a fresh run (the statement is reset first); N
  // must be the statement's parameter count.
  template <class... Args> Status bind_all(const Args&... values);
  // The same for a list of values.
  Status bind_list(std::span<const SqlValue> values);

  // Advances to the next row: true when there is one, false when done.
  Result<bool> step();
  // Steps to the end, ignoring rows, and resets; gives the number of rows changed.
  Result<std::int64_t> run();
  // Makes the statement ready to run again; bindings stay.
  void reset();

  // The current row. Positions are numbered from 0.
  int column_count() const;
  std::string_view column_name(int index) const;
  ColumnType column_type(int index) const;
  std::int64_t column_int64(int index) const;
  double column_double(int index) const;
  std::string_view column_text(int index) const;
  std::span<const std::byte> column_blob(int index) const;

  // Strict typed reads of the current row. `std::string` accepts TEXT that is
  // valid UTF-8; `double` INTEGER or REAL; `std::int64_t` and `bool` INTEGER
  // (bool: non-zero is true); `std::vector<std::uint8_t>` BLOB. The optional
  // forms also accept NULL. Anything else is an error naming the column.
  template <class T> Result<T> get(int index) const;

  sqlite3_stmt* raw() const { return stmt_; }

private:
  friend class Connection;
  Statement(sqlite3_stmt* stmt, internal::StatementCache* cache, std::string sql);

  Status bind_int64(int index, std::int64_t value);
  Status bind_double(int index, double value);
  Status bind_text(int index, std::string_view value, bool borrowed = false);
  Status bind_blob(int index, std::span<const std::byte> value, bool borrowed = false);
  Status bind_null(int index);
  Result<int> parameter_index(std::string_view name) const;
  std::string error_text() const;
  void release();

  sqlite3_stmt* stmt_ = nullptr;
  internal::StatementCache* cache_ = nullptr; // null: finalized on destruction
  std::string sql_;                           // the cache key
};

class Transaction;

class Connection {
public:
  enum class Mode {
    ReadWrite, // read-write, creating the file when missing
    ReadOnly,
  };

  // Opens `path` with URI file names and without SQLite's own mutex. The
  // error is SQLite's message.
  static Result<Connection> open(const std::string& path, Mode mode);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs one or more statements without parameters (pragmas, fixed DDL).
  Status execute(std::string_view sql);
  // Prepares one statement afresh; it is finalized when dropped.
  Result<Statement> prepare(std::string_view sql);
  // Takes the statement for this SQL text from the cache, or prepares it; it
  // goes back to the cache when dropped. The cache keeps the most recently
  // used statements and finalizes the least recently used beyond its capacity.
  Result<Statement> prepare_cached(std::string_view sql);
  void set_statement_cache_capacity(std::size_t capacity);
  std::size_t statement_cache_capacity() const;

  // Begins a transaction: "BEGIN IMMEDIATE" on a writable connection (it waits
  // for another writer within the busy timeout), "BEGIN DEFERRED" on a reader.
  Result<Transaction> begin();

  // Whether a transaction is open (SQLite's autocommit flag is off).
  bool in_transaction() const;
  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  // SQLite's message for the connection's last error.
  std::string last_error() const;
  // The whole value of `column` in row `rowid` of `table` (a blob or a text),
  // read straight into the result: a value of many megabytes is copied once,
  // where a statement's column copies it into SQLite's memory first. The
  // error is SQLite's message (a row that is not there included).
  Result<std::vector<std::uint8_t>> read_blob(const char* table, const char* column,
                                              std::int64_t rowid);
  // Makes the statement running on this connection stop and fail with
  // `kInterruptedMessage`; a call while none runs has no effect. Safe from
  // another thread while the connection stays open (the pool's
  // `ReaderInterrupt` keeps it so).
  void interrupt() const;

  sqlite3* raw() const { return db_; }

  // Set around a commit whose pages are soon overwritten (a queued payload
  // deleted once sent): the library pool then leaves the write-ahead log's
  // checkpoint to a later commit rather than copy them into the file.
  void defer_checkpoint(bool deferred) { checkpoint_deferred_ = deferred; }
  bool checkpoint_deferred() const { return checkpoint_deferred_; }

private:
  explicit Connection(sqlite3* db);
  void close();

  sqlite3* db_ = nullptr;
  std::unique_ptr<internal::StatementCache> cache_;
  bool checkpoint_deferred_ = false;
};

// A write transaction on one connection. Dropped without `commit_transaction`,
// it rolls back; its connection must outlive it.
class Transaction {
public:
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  Connection& connection() const { return *conn_; }
  Connection* operator->() const { return conn_; }

private:
  friend class Connection;
  friend Status commit_transaction(Transaction& tx);
  explicit Transaction(Connection& conn) : conn_(&conn) {}

  Connection* conn_;
  bool open_ = true;
};

// Executes "COMMIT"; when the connection is still inside the transaction
// afterwards (the COMMIT failed), rolls it back so that nothing stays open.
// Gives the COMMIT's outcome.
Status commit_transaction(Transaction& tx);

// The settings every library connection gets, in this order: busy timeout
// 5000 ms, temporary storage in memory, a page cache of 8192 KiB, and room for
// 128 prepared statements. Gives the first failing step's error.
Status configure_connection(Connection& conn);

// Opens a configured read-only connection to `path`. Errors: "Failed to open
// database reader at {path}: {error}", "Failed to configure database reader: {error}".
Result<Connection> open_reader(const std::string& path);

// ---- templates ----

namespace internal {
template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
} // namespace internal

template <class T> Status Statement::bind(int index, const T& value) {
  if constexpr (internal::is_optional<T>::value) {
    if (!value) return bind_null(index);
    return bind(index, *value);
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    return bind_null(index);
  } else if constexpr (std::is_same_v<T, bool>) {
    return bind_int64(index, value ? 1 : 0);
  } else if constexpr (std::is_integral_v<T>) {
    return bind_int64(index, static_cast<std::int64_t>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    return bind_double(index, static_cast<double>(value));
  } else if constexpr (std::is_same_v<T, std::span<const std::byte>>) {
    return bind_blob(index, value);
  } else if constexpr (std::is_same_v<T, BorrowedBlob>) {
    return bind_blob(index, value.bytes, /*borrowed=*/true);
  } else if constexpr (std::is_same_v<T, BorrowedText>) {
    return bind_text(index, value.text, /*borrowed=*/true);
  } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
    return bind_blob(index, std::as_bytes(std::span<const std::uint8_t>(value)));
  } else if constexpr (std::is_same_v<T, SqlValue>) {
    return std::visit([&](const auto& v) { return bind(index, v); }, value);
  } else {
    static_assert(std::is_convertible_v<const T&, std::string_view>,
                  "bind takes integers, floats, text, blobs, nullptr or optionals of them");
    return bind_text(index, std::string_view(value));
  }
}

template <class T> Status Statement::bind(std::string_view name, const T& value) {
  VORMA_ASSIGN_OR_RETURN(auto index, parameter_index(name));
  return bind(index, value);
}

template <class... Args> Status Statement::bind_all(const Args&... values) {
  reset();
  const int expected = parameter_count();
  if (expected != static_cast<int>(sizeof...(Args)))
    return fail("Statement takes {} parameters, {} given", expected, sizeof...(Args));
  Status status;
  int index = 0;
  ((status = status ? bind(++index, values) : status), ...);
  return status;
}

// Prepares `sql` (cached), binds `values` and runs it; gives the number of
// rows changed.
template <class... Args>
Result<std::int64_t> run_statement(Connection& conn, std::string_view sql, const Args&... values) {
  VORMA_ASSIGN_OR_RETURN(auto stmt, conn.prepare_cached(sql));
  VORMA_TRY(stmt.bind_all(values...));
  return stmt.run();
}

// Prepares `sql` (cached), binds `values` and reads the first column of the
// first row; nothing when there is no row.
template <class T, class... Args>
Result<std::optional<T>> query_value(Connection& conn, std::string_view sql,
                                     const Args&... values) {
  VORMA_ASSIGN_OR_RETURN(auto stmt, conn.prepare_cached(sql));
  VORMA_TRY(stmt.bind_all(values...));
  VORMA_ASSIGN_OR_RETURN(bool row, stmt.step());
  if (!row) return std::optional<T>();
  VORMA_ASSIGN_OR_RETURN(auto value, stmt.template get<T>(0));
  return std::optional<T>(std::move(value));
}

extern template Result<std::string> Statement::get<std::string>(int) const;
extern template Result<std::optional<std::string>>
Statement::get<std::optional<std::string>>(int) const;
extern template Result<double> Statement::get<double>(int) const;
extern template Result<std::optional<double>> Statement::get<std::optional<double>>(int) const;
extern template Result<std::int64_t> Statement::get<std::int64_t>(int) const;
extern template Result<std::optional<std::int64_t>>
Statement::get<std::optional<std::int64_t>>(int) const;
extern template Result<bool> Statement::get<bool>(int) const;
extern template Result<std::optional<bool>> Statement::get<std::optional<bool>>(int) const;
extern template Result<std::vector<std::uint8_t>>
Statement::get<std::vector<std::uint8_t>>(int) const;

} // namespace vorma::app::database
