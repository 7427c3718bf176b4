#include "app/sync/store/sync_rows.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include <fmt/core.h>

#include "app/database/connection.h"
#include "app/sync/store/sync_db_error.h"
#include "app/text/sha256.h"
#include "vorma-core/base64.h"
#include "vorma-core/utf8.h"
#include "vorma-sync-core/exchange/tracked_json.h"

namespace vorma::app::sync {
namespace {

using nlohmann::json;
using vorma::sync::Hlc;
using vorma::sync::SyncTable;

// A voice embedding: 256 little-endian 32-bit floats.
constexpr std::size_t kEmbeddingFloats = 256;
constexpr std::size_t kEmbeddingBytes = kEmbeddingFloats * 4;
// Alias chains are followed this many look-ups at most, so a cycle ends.
constexpr int kMaxAliasLookups = 16;

std::unexpected<std::string> failure(std::string_view step, std::string_view error) {
  return std::unexpected(sync_db_error(step, error));
}

bool embedding_is_finite(std::span<const std::byte> bytes) {
  for (std::size_t i = 0; i < kEmbeddingFloats; ++i) {
    std::uint32_t bits = 0;
    for (std::size_t b = 0; b < 4; ++b)
      bits |= static_cast<std::uint32_t>(bytes[i * 4 + b]) << (8 * b);
    if (!std::isfinite(std::bit_cast<float>(bits))) return false;
  }
  return true;
}

// A text inside quotes that needs no unescaping: printable ASCII without a
// quote or a backslash.
bool is_plain_text(std::string_view text) {
  for (const char c : text)
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
  return true;
}

// Walks the clocks as this device writes them, {"col":"clock",...} with
// plain texts, handing each pair to `take`; false for any other form.
template <class Take> bool scan_plain_clocks(std::string_view text, Take&& take) {
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return false;
  std::string_view rest = text.substr(1, text.size() - 2);
  // One quoted plain text at the front of `rest`, taken off it.
  auto take_text = [&rest]() -> std::optional<std::string_view> {
    if (rest.empty() || rest.front() != '"') return std::nullopt;
    const auto end = rest.find('"', 1);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view inner = rest.substr(1, end - 1);
    if (!is_plain_text(inner)) return std::nullopt;
    rest.remove_prefix(end + 1);
    return inner;
  };
  while (!rest.empty()) {
    auto column = take_text();
    if (!column || rest.empty() || rest.front() != ':') return false;
    rest.remove_prefix(1);
    auto clock = take_text();
    if (!clock) return false;
    take(*column, *clock);
    if (rest.empty()) break;
    if (rest.front() != ',' || rest.size() == 1) return false;
    rest.remove_prefix(1);
  }
  return true;
}

// The clocks in the plain form, read without building a JSON value: every
// row read while gathering or applying has them. None for any other form,
// which the parser reads.
std::optional<std::map<std::string, std::string>> read_plain_clocks(std::string_view text) {
  std::map<std::string, std::string> clocks;
  const bool plain = scan_plain_clocks(text, [&](std::string_view column, std::string_view clock) {
    clocks[std::string(column)] = std::string(clock);
  });
  if (!plain) return std::nullopt;
  return clocks;
}

// The stored clocks: a JSON object whose values are all strings; a repeated
// key keeps its last value.
std::expected<std::map<std::string, std::string>, std::string> parse_clocks(std::string_view text) {
  if (auto plain = read_plain_clocks(text)) return std::move(*plain);
  const json parsed = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::unexpected("not JSON");
  if (!parsed.is_object()) return std::unexpected("not a JSON object");
  std::map<std::string, std::string> clocks;
  for (const auto& [column, clock] : parsed.items()) {
    if (!clock.is_string())
      return std::unexpected(fmt::format("the clock of {} is not a string", column));
    clocks[column] = clock.get<std::string>();
  }
  return clocks;
}

} // namespace

bool clocks_read_plainly(std::string_view text) {
  return scan_plain_clocks(text, [](std::string_view, std::string_view) {});
}

SyncStep<std::optional<SyncRowState>> read_sync_row(database::Connection& conn,
                                                    std::string_view tbl, std::string_view pk) {
  auto stmt = conn.prepare_cached("SELECT hashes, clocks FROM sync_row WHERE tbl = ?1 AND pk = ?2");
  if (!stmt) return sync_db_failure("read sync_row", stmt.error());
  if (auto bound = stmt->bind_all(tbl, pk); !bound)
    return sync_db_failure("read sync_row", bound.error());
  auto row = stmt->step();
  if (!row) return sync_db_failure("read sync_row", row.error());
  if (!*row) return std::nullopt;

  SyncRowState state;
  const auto hashes = stmt->column_blob(0);
  for (std::size_t at = 0; at + 8 <= hashes.size(); at += 8) {
    FieldDigest digest{};
    std::memcpy(digest.data(), hashes.data() + at, digest.size());
    state.hashes.push_back(digest);
  }
  auto clocks = parse_clocks(stmt->column_text(1));
  if (!clocks)
    return std::unexpected(fmt::format("sync: bad clocks for {}/{}: {}", tbl, pk, clocks.error()));
  state.clocks = std::move(*clocks);
  return state;
}

namespace {

std::vector<std::uint8_t> stored_hashes(std::span<const FieldDigest> digests) {
  std::vector<std::uint8_t> hashes;
  hashes.reserve(digests.size() * 8);
  for (const auto& digest : digests)
    hashes.insert(hashes.end(), digest.begin(), digest.end());
  return hashes;
}

// The compact JSON object of (column, clock) pairs given in ascending byte
// order of their columns, as the stored form wants.
template <class Pairs> std::string stored_clocks(const Pairs& pairs) {
  std::string clocks = "{";
  for (const auto& [column, clock] : pairs) {
    if (clocks.size() > 1) clocks += ',';
    vorma::sync::append_json_string(clocks, column);
    clocks += ':';
    vorma::sync::append_json_string(clocks, clock);
  }
  clocks += '}';
  return clocks;
}

constexpr std::string_view kUpsertTail =
    " ON CONFLICT (tbl, pk) DO UPDATE SET hashes = excluded.hashes, clocks = excluded.clocks";

} // namespace

SyncStep<void> write_sync_row(database::Connection& conn, std::string_view tbl, std::string_view pk,
                              const SyncRowState& state) {
  auto done = database::run_statement(
      conn,
      "INSERT INTO sync_row (tbl, pk, hashes, clocks) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT (tbl, pk) DO UPDATE SET hashes = excluded.hashes, clocks = excluded.clocks",
      tbl, pk, stored_hashes(state.hashes), stored_clocks(state.clocks));
  if (!done) return sync_db_failure("write sync_row", done.error());
  return {};
}

// std::map keeps the keys in ascending byte order.
EncodedSyncRow encode_sync_row(std::string pk, const SyncRowState& state) {
  return {.pk = std::move(pk),
          .hashes = stored_hashes(state.hashes),
          .clocks = stored_clocks(state.clocks)};
}

EncodedSyncRow encode_sync_row(std::string pk, std::span<const FieldDigest> hashes,
                               std::span<const std::pair<std::string_view, std::string>> clocks) {
  return {.pk = std::move(pk), .hashes = stored_hashes(hashes), .clocks = stored_clocks(clocks)};
}

SyncStep<void> write_sync_rows(database::Connection& conn, std::string_view tbl,
                               std::span<const std::pair<std::string, SyncRowState>> rows) {
  std::vector<EncodedSyncRow> encoded;
  encoded.reserve(rows.size());
  for (const auto& [pk, state] : rows)
    encoded.push_back(encode_sync_row(pk, state));
  return write_encoded_sync_rows(conn, tbl, encoded);
}

SyncStep<void> write_encoded_sync_rows(database::Connection& conn, std::string_view tbl,
                                       std::span<const EncodedSyncRow> rows) {
  constexpr std::size_t kPerStatement = 128;
  for (std::size_t at = 0; at < rows.size(); at += kPerStatement) {
    const auto part = rows.subspan(at, std::min(kPerStatement, rows.size() - at));
    // The text is made for every batch: numbered by hand, without formatting.
    std::string sql = "INSERT INTO sync_row (tbl, pk, hashes, clocks) VALUES ";
    sql.reserve(sql.size() + part.size() * 24 + kUpsertTail.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
      sql += i ? ", (?1" : "(?1";
      for (std::size_t k = 2; k <= 4; ++k) {
        sql += ", ?";
        sql += std::to_string(3 * i + k);
      }
      sql += ')';
    }
    sql += kUpsertTail;
    auto stmt = conn.prepare_cached(sql);
    if (!stmt) return sync_db_failure("write sync_row", stmt.error());
    stmt->reset();
    // The rows outlive the run: SQLite reads their texts where they lie.
    auto status = stmt->bind(1, tbl);
    for (std::size_t i = 0; i < part.size() && status; ++i) {
      const int base = static_cast<int>(3 * i + 2);
      status = stmt->bind(base, database::BorrowedText{part[i].pk});
      if (status)
        status =
            stmt->bind(base + 1, database::BorrowedBlob{std::as_bytes(std::span(part[i].hashes))});
      if (status) status = stmt->bind(base + 2, database::BorrowedText{part[i].clocks});
    }
    if (!status) return sync_db_failure("write sync_row", status.error());
    if (auto ran = stmt->run(); !ran) return sync_db_failure("write sync_row", ran.error());
  }
  return {};
}

FieldDigest field_digest(const nlohmann::json& value) {
  // The change-set writer's own text of the value, so both sides digest alike.
  return text_digest(vorma::sync::compact_json(value));
}

FieldDigest text_digest(std::string_view compact_json) {
  const auto full = sha256(compact_json);
  FieldDigest digest{};
  std::memcpy(digest.data(), full.data(), digest.size());
  return digest;
}

SyncStep<std::string> resolve_alias(database::Connection& conn, std::string_view kind,
                                    std::string_view remote_id) {
  std::string current(remote_id);
  for (int lookup = 0; lookup < kMaxAliasLookups; ++lookup) {
    auto found = database::query_value<std::string>(
        conn, "SELECT local_id FROM sync_alias WHERE kind = ?1 AND remote_id = ?2", kind, current);
    if (!found) return sync_db_failure("read sync_alias", found.error());
    if (!*found || **found == current) break;
    current = std::move(**found);
  }
  return current;
}

std::optional<std::string_view> alias_kind(std::string_view table, std::string_view column) {
  if (table == "meeting_tag" && column == "tagId") return "tag";
  return std::nullopt;
}

SyncStep<std::string> map_reference_id(database::Connection& conn, std::string_view table,
                                       std::string_view column, std::string_view id) {
  if (auto kind = alias_kind(table, column)) return resolve_alias(conn, *kind, id);
  return std::string(id);
}

SyncStep<TagMerge> merge_tag_by_name(database::Connection& conn, std::string_view tag_id,
                                     std::string_view name, bool exists_here) {
  auto other = database::query_value<std::string>(
      conn, "SELECT id FROM tag WHERE name = ?1 COLLATE NOCASE AND id != ?2", name, tag_id);
  if (!other) return sync_db_failure("read tag names", other.error());
  if (!*other) return TagMerge::NoClash;
  if (exists_here) return TagMerge::NameTaken;

  VORMA_ASSIGN_OR_RETURN(auto resolved, resolve_alias(conn, "tag", **other));
  if (resolved != tag_id) {
    auto written = database::run_statement(
        conn,
        "INSERT INTO sync_alias (kind, remote_id, local_id) VALUES ('tag', ?1, ?2) "
        "ON CONFLICT (kind, remote_id) DO UPDATE SET local_id = excluded.local_id",
        tag_id, **other);
    if (!written) return sync_db_failure("write sync_alias", written.error());
  }
  return TagMerge::Aliased;
}

std::pair<std::string, std::vector<std::string>> key_where(const SyncTable& table,
                                                           std::string_view pk) {
  if (!table.key_columns) return {"id = ?1", {std::string(pk)}};
  const auto [first, second] = vorma::sync::split_link_key(pk);
  return {fmt::format("{} = ?1 AND {} = ?2", table.key_columns->first, table.key_columns->second),
          {std::string(first), std::string(second)}};
}

SyncStep<std::optional<database::Statement>> step_keyed(database::Connection& conn,
                                                        std::string_view step, std::string_view sql,
                                                        const std::vector<std::string>& params) {
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return sync_db_failure(step, stmt.error());
  stmt->reset();
  for (std::size_t i = 0; i < params.size(); ++i)
    if (auto bound = stmt->bind(static_cast<int>(i + 1), params[i]); !bound)
      return sync_db_failure(step, bound.error());
  auto found = stmt->step();
  if (!found) return sync_db_failure(step, found.error());
  if (!*found) return std::nullopt;
  return std::optional<database::Statement>(std::move(*stmt));
}

SyncStep<void> run_row_statement(database::Connection& conn, std::string_view table,
                                 std::string_view sql, const std::vector<RowValue>& values) {
  const std::string step = fmt::format("write {}", table);
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return sync_db_failure(step, stmt.error());
  stmt->reset();
  if (stmt->parameter_count() != static_cast<int>(values.size()))
    return failure(step, fmt::format("the statement takes {} parameters, {} given",
                                     stmt->parameter_count(), values.size()));
  // The values outlive the run: SQLite reads texts and blobs where they lie.
  auto bind = [&](int index, const auto& value) {
    using T = std::decay_t<decltype(value)>;
    if constexpr (std::is_same_v<T, std::string>)
      return stmt->bind(index, database::BorrowedText{value});
    else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>)
      return stmt->bind(index, database::BorrowedBlob{std::as_bytes(std::span(value))});
    else
      return stmt->bind(index, value);
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    auto bound = std::visit([&](const auto& value) { return bind(index, value); }, values[i]);
    if (!bound) return sync_db_failure(step, bound.error());
  }
  auto ran = stmt->run();
  if (!ran) return sync_db_failure(step, ran.error());
  return {};
}

namespace {

// A blob of a blob column as the change set carries it: only a voice embedding travels.
json blob_json(std::span<const std::byte> bytes) {
  if (bytes.size() != kEmbeddingBytes || !embedding_is_finite(bytes)) return json(nullptr);
  return json(
      base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
}

json real_json(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

bool contains_word(std::string_view upper, std::string_view word) {
  return upper.find(word) != std::string_view::npos;
}

} // namespace

ColumnAffinity column_affinity(std::string_view declared_type) {
  std::string upper(declared_type);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // SQLite's rules, in its order.
  if (contains_word(upper, "INT")) return ColumnAffinity::Integer;
  if (contains_word(upper, "CHAR") || contains_word(upper, "CLOB") || contains_word(upper, "TEXT"))
    return ColumnAffinity::Text;
  if (upper.empty() || contains_word(upper, "BLOB")) return ColumnAffinity::Blob;
  if (contains_word(upper, "REAL") || contains_word(upper, "FLOA") || contains_word(upper, "DOUB"))
    return ColumnAffinity::Real;
  return ColumnAffinity::Numeric;
}

std::optional<nlohmann::json> stored_json(const SyncTable& table, std::string_view column,
                                          ColumnAffinity affinity, const RowValue& value) {
  using enum ColumnAffinity;
  return std::visit(
      [&](const auto& v) -> std::optional<json> {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::nullptr_t>) {
          return json(nullptr);
        } else if constexpr (std::is_same_v<V, std::int64_t>) {
          if (affinity == Text) return std::nullopt;
          if (affinity == Real) return real_json(static_cast<double>(v));
          return json(v);
        } else if constexpr (std::is_same_v<V, double>) {
          // A fraction-free real turns into an integer in an integer column.
          if (!std::isfinite(v) || (affinity != Real && affinity != Blob)) return std::nullopt;
          return json(v);
        } else if constexpr (std::is_same_v<V, std::string>) {
          if (affinity != Text && affinity != Blob) return std::nullopt;
          return json(to_valid_utf8(v));
        } else {
          if (v.empty() || !table.is_blob(column)) return std::nullopt;
          return blob_json(std::as_bytes(std::span(v)));
        }
      },
      value);
}

SyncStep<nlohmann::json> column_to_json(const SyncTable& table, const database::Statement& row,
                                        int index, std::string_view column) {
  if (index < 0 || index >= row.column_count())
    return failure(fmt::format("read {}", table.name),
                   fmt::format("column index {} out of range", index));
  switch (row.column_type(index)) {
  case database::ColumnType::Null: return json(nullptr);
  case database::ColumnType::Integer: return json(row.column_int64(index));
  case database::ColumnType::Real: return real_json(row.column_double(index));
  case database::ColumnType::Text: return json(to_valid_utf8(row.column_text(index)));
  case database::ColumnType::Blob:
    if (!table.is_blob(column))
      return std::unexpected(fmt::format("sync: {}.{} holds a blob", table.name, column));
    return blob_json(row.column_blob(index));
  }
  return json(nullptr);
}

RowValue json_to_sql(const SyncTable& table, std::string_view column, nlohmann::json value) {
  switch (value.type()) {
  case json::value_t::boolean: return std::int64_t{value.get<bool>() ? 1 : 0};
  case json::value_t::number_unsigned: {
    const auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(number);
    return static_cast<double>(number);
  }
  case json::value_t::number_integer: return value.get<std::int64_t>();
  case json::value_t::number_float: return value.get<double>();
  case json::value_t::string: {
    auto& text = value.get_ref<std::string&>();
    if (!table.is_blob(column)) return std::move(text);
    if (auto bytes = base64_decode(text)) return std::move(*bytes);
    return nullptr;
  }
  default: return nullptr;
  }
}

SyncStep<std::vector<IncomingField>>
incoming_fields(database::Connection& conn, const SyncTable& table,
                std::map<std::string, vorma::sync::FieldValue> fields, std::uint64_t now_ms) {
  std::vector<IncomingField> incoming;
  incoming.reserve(fields.size());
  const std::string* last_text = nullptr;
  std::optional<Hlc> last_clock;
  // std::map walks the columns in ascending byte order.
  for (auto& [column, field] : fields) {
    const auto index = table.column_index(column);
    if (!index)
      return std::unexpected(fmt::format("sync: {}.{} is not synced", table.name, column));
    nlohmann::json value = std::move(field.v);
    if (value.is_string() && alias_kind(table.name, column)) {
      VORMA_ASSIGN_OR_RETURN(auto mapped, map_reference_id(conn, table.name, column,
                                                           value.get_ref<const std::string&>()));
      value = std::move(mapped);
    }
    // A row's fields mostly share one clock: its text is read once.
    if (!last_clock || field.hlc != *last_text) {
      auto clock = vorma::sync::parse_hlc(field.hlc);
      if (!clock) return std::unexpected("sync: refused a bad clock");
      last_clock = vorma::sync::cap_received_hlc(*clock, now_ms);
      last_text = &field.hlc;
    }
    incoming.push_back({table.synced_columns[*index], std::move(value), *last_clock});
  }
  return incoming;
}

bool clock_beats(const Hlc& clock, const std::optional<std::string>& stored) {
  if (!stored) return true;
  auto parsed = vorma::sync::parse_hlc(*stored);
  if (!parsed) return true;
  return clock > *parsed;
}

} // namespace vorma::app::sync
