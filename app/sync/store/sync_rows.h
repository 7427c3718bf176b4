// What this device last recorded about each synced row (one digest and one
// clock per field, in `sync_row`), the aliases of tags another device made
// under a name that is already taken here (`sync_alias`), and the row access
// that gathering and applying share: keys, the conversion of stored values
// to and from the change-set's JSON, and the statement runner. Every call
// runs on the connection it is lent and joins the caller's transaction.
//
//   auto state = read_sync_row(conn, "segment", id);   // none: never recorded
//   auto value = json_to_sql(*table, "embedding", field.v);
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "vorma-sync-core/exchange/catalogue.h"
#include "vorma-sync-core/exchange/changeset.h"
#include "vorma-sync-core/exchange/hlc.h"
#include "vorma-sync-core/exchange/row_keys.h"

namespace vorma::app::database {
class Connection;
class Statement;
} // namespace vorma::app::database

namespace vorma::app::sync {

template <class T> using SyncStep = std::expected<T, std::string>;

using FieldDigest = std::array<std::uint8_t, 8>;

// The clock key of a link row's presence among a row's clocks.
inline constexpr std::string_view kPresentClock = "$present";

struct SyncRowState {
  std::vector<FieldDigest> hashes;           // one per synced column, catalogue order
  std::map<std::string, std::string> clocks; // column (or "$present") -> clock text
  friend bool operator==(const SyncRowState&, const SyncRowState&) = default;
};

// ("sync: read sync_row failed: …", "sync: bad clocks for {tbl}/{pk}: …")
SyncStep<std::optional<SyncRowState>> read_sync_row(database::Connection& conn,
                                                    std::string_view tbl, std::string_view pk);
// Whether a stored clocks text has the plain form this device writes
// ({"col":"clock",...} of printable texts), which `read_sync_row` reads
// without fail.
bool clocks_read_plainly(std::string_view text);
// Upsert ("sync: write sync_row failed: …").
SyncStep<void> write_sync_row(database::Connection& conn, std::string_view tbl, std::string_view pk,
                              const SyncRowState& state);
// A row's state as `sync_row` stores it: the digests side by side, the
// clocks as their JSON object.
struct EncodedSyncRow {
  std::string pk;
  std::vector<std::uint8_t> hashes;
  std::string clocks;
};
EncodedSyncRow encode_sync_row(std::string pk, const SyncRowState& state);
// The same from its parts, without a state's map: `clocks` in ascending
// byte order of their columns, each column once.
EncodedSyncRow encode_sync_row(std::string pk, std::span<const FieldDigest> hashes,
                               std::span<const std::pair<std::string_view, std::string>> clocks);
// The same for many rows of one table, a few statements for all; the rows'
// encoding, pure work, can be made beforehand on other threads.
SyncStep<void> write_encoded_sync_rows(database::Connection& conn, std::string_view tbl,
                                       std::span<const EncodedSyncRow> rows);
SyncStep<void> write_sync_rows(database::Connection& conn, std::string_view tbl,
                               std::span<const std::pair<std::string, SyncRowState>> rows);

// The first 8 bytes of the SHA-256 of the value's compact JSON text.
FieldDigest field_digest(const nlohmann::json& value);
// The same from the text itself, for a caller that writes it anyway.
FieldDigest text_digest(std::string_view compact_json);

// Follows alias chains, at most 16 look-ups ("sync: read sync_alias failed: …").
SyncStep<std::string> resolve_alias(database::Connection& conn, std::string_view kind,
                                    std::string_view remote_id);
// "tag" for meeting_tag.tagId; none otherwise.
std::optional<std::string_view> alias_kind(std::string_view table, std::string_view column);
SyncStep<std::string> map_reference_id(database::Connection& conn, std::string_view table,
                                       std::string_view column, std::string_view id);

enum class TagMerge { NoClash, NameTaken, Aliased };
SyncStep<TagMerge> merge_tag_by_name(database::Connection& conn, std::string_view tag_id,
                                     std::string_view name, bool exists_here);

// check_id, key_column_names and key_columns: vorma-sync-core/exchange/row_keys.h.
// "id = ?1", or "{k1} = ?1 AND {k2} = ?2", with the key's parts; validates nothing.
std::pair<std::string, std::vector<std::string>> key_where(const vorma::sync::SyncTable& table,
                                                           std::string_view pk);

// Steps the cached statement `sql` once with `params` bound (a key_where's
// parts): the statement on its first row, or nullopt when it gives none.
// Errors name `step`.
SyncStep<std::optional<database::Statement>> step_keyed(database::Connection& conn,
                                                        std::string_view step, std::string_view sql,
                                                        const std::vector<std::string>& params);

// One statement value with its storage class.
using RowValue =
    std::variant<std::nullptr_t, std::int64_t, double, std::string, std::vector<std::uint8_t>>;

// Prepares, binds in order and runs ("sync: write {table} failed: …", also
// for a parameter count that does not match).
SyncStep<void> run_row_statement(database::Connection& conn, std::string_view table,
                                 std::string_view sql, const std::vector<RowValue>& values);

// Column `index` of the current row of `row` as the change set carries it
// ("sync: {table}.{column} holds a blob", "sync: read {table} failed: …").
SyncStep<nlohmann::json> column_to_json(const vorma::sync::SyncTable& table,
                                        const database::Statement& row, int index,
                                        std::string_view column);
// A received value as it is stored; a text moves into it (a line's text
// and word timings are kilobytes, and a change set carries many).
RowValue json_to_sql(const vorma::sync::SyncTable& table, std::string_view column,
                     nlohmann::json value);

// How a column keeps what is written into it: SQLite's affinity of its
// declared type.
enum class ColumnAffinity { Text, Numeric, Integer, Real, Blob };
ColumnAffinity column_affinity(std::string_view declared_type);
// What `column_to_json` would read back from a column of `affinity` just
// after `value` was written into it, so that a writer need not read its own
// row again; none where only SQLite can tell (text into a numeric column, a
// number into a text one, a fraction into an integer one, an empty blob),
// and the caller reads the row back.
std::optional<nlohmann::json> stored_json(const vorma::sync::SyncTable& table,
                                          std::string_view column, ColumnAffinity affinity,
                                          const RowValue& value);

// One received field ready for storing: alias mapping applied, clock capped.
struct IncomingField {
  std::string_view column; // the catalogue's name of the column, which outlives the field
  nlohmann::json value;
  vorma::sync::Hlc clock;
};
// The row's fields in ascending column order ("sync: {table}.{field} is not
// synced", "sync: refused a bad clock", alias read failures).
// The values move out of `fields`: a caller that keeps its row passes a copy.
SyncStep<std::vector<IncomingField>>
incoming_fields(database::Connection& conn, const vorma::sync::SyncTable& table,
                std::map<std::string, vorma::sync::FieldValue> fields, std::uint64_t now_ms);

// True when `stored` is absent or unreadable, or `clock` is strictly newer.
bool clock_beats(const vorma::sync::Hlc& clock, const std::optional<std::string>& stored);

} // namespace vorma::app::sync
