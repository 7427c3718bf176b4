/*
 * Decides from the catalogue alone whether a received row may be applied, and returns the text of
 * the first refusal. A row passes through its table, its key, its fields one by one, the agreement
 * of key columns with the key, and last its presence clock. The key is split once, and its parts
 * are kept for the later comparison. Helpers return an empty optional when all is well, so each
 * step hands a refusal straight up.
 */
#include "vorma-sync-core/exchange/row_checks.h"

#include <bit>
#include <cmath>
#include <limits>

#include "vorma-core/base64.h"
#include "vorma-core/ids.h"
#include "vorma-sync-core/exchange/catalogue.h"
#include "vorma-sync-core/exchange/row_keys.h"
#include "vorma-sync-core/exchange/tracked_json.h"

namespace vorma::sync {
namespace {

// Unsigned values above this would change when read as a signed 64-bit number.
constexpr std::uint64_t kMaxSigned = std::numeric_limits<std::int64_t>::max();

// Floating-point numbers are no integers here, even 3.0. Values built in
// code may hold a non-negative integer as signed, so both forms count.
bool is_integer_64(const Json& v) {
  // Must come first: the JSON library also answers yes to is_number_integer for unsigned values,
  // which would let numbers beyond the signed range through.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= kMaxSigned;
  return v.is_number_integer();
}

bool is_non_negative_integer(const Json& v) {
  return is_integer_64(v) && v.get<std::int64_t>() >= 0;
}

bool is_integer_in(const Json& v, std::int64_t low, std::int64_t high) {
  // Has to precede the conversion, which would turn 12.5 into 12 and let it pass as a hue.
  if (!is_integer_64(v)) return false;
  const std::int64_t n = v.get<std::int64_t>();
  return n >= low && n <= high;
}

bool is_text(const Json& v, std::string_view want) {
  return v.is_string() && v.get_ref<const std::string&>() == want;
}

bool is_time_name(std::string_view column) {
  // The length test keeps a column called just "Time" from counting; "startTime" does count.
  return column.ends_with("At") || (column.size() > 4 && column.ends_with("Time"));
}

bool is_embedding_value(const Json& v) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  const auto bytes = base64_decode(v.get_ref<const std::string&>());
  return bytes && is_travelling_embedding(*bytes);
}

// Exact table and column pairs come first, then the rule for time names, then text or null for the
// rest. The order matters: dictation.createdAt also ends in "At", but must be a number, while the
// general time rule would accept null.
bool value_rule_holds(std::string_view table, std::string_view column, const Json& v) {
  const auto is = [&](std::string_view t, std::string_view c) { return table == t && column == c; };
  if (is("tag", "hue")) return is_integer_in(v, 0, 359);
  if (is("meeting", "state")) return is_text(v, "ended");
  if (is("meeting", "recordedOn")) return v.is_null() || is_text(v, "phone") || is_text(v, "watch");
  if (is("meeting", "sourceLocks")) return v.is_null() || is_integer_in(v, 1, 3);
  if (is("meeting", "sourceSizeBytes") || is("meeting", "sourceSampleRate") ||
      is("segment", "embeddingWindowLenSec"))
    return v.is_null() || is_integer_64(v);
  if (is("segment", "important") || is("segment", "redacted") ||
      is("segment", "embeddingAmbiguous"))
    return is_integer_in(v, 0, 1);
  if (is("segment", "embedding")) return is_embedding_value(v);
  if (is("summary", "cutOff")) return v.is_null() || is_integer_in(v, 1, 1);
  if (is("dictation", "text")) return v.is_string();
  if (is("dictation", "createdAt")) return v.is_number();
  if (is("dictation", "durationMs") || is("dictation", "wordCount"))
    return is_non_negative_integer(v);
  if (is_time_name(column)) return v.is_null() || v.is_number();
  return v.is_null() || v.is_string();
}

// Meeting ids later name folders on this device.
bool names_a_meeting(std::string_view column) {
  return column == "meetingId" || column == "sourceMeetingId";
}

constexpr const char* kBadId = "sync: refused a bad id";

// Whether the value's compact text stays within the field limit. A string's
// text takes at most six bytes per byte (\u00XX) and its quotes, a number,
// true, false or null a few dozen: only longer strings and containers need
// their text written out to be measured.
bool within_field_limit(const Json& v) {
  if (v.is_string()) {
    const std::size_t size = v.get_ref<const std::string&>().size();
    // The limit here is (8388608 - 2) / 6 = 1,398,101 bytes. Even if each byte grew to six, the
    // text would be 8,388,608 bytes long, exactly what is allowed.
    if (size <= (kMaxFieldValueBytes - 2) / 6) return true;
  } else if (v.is_null() || v.is_boolean() || v.is_number()) {
    return true;
  }
  return compact_json(v).size() <= kMaxFieldValueBytes;
}

std::optional<std::string> check_key(const SyncTable& table, std::string_view pk,
                                     std::vector<std::pair<std::string_view, std::string>>& keys) {
  auto split = key_columns(table, pk);
  if (!split) return std::move(split.error());
  keys = std::move(*split);
  for (const auto& [column, value] : keys) {
    // The table name is tested too, because the key of a meeting row is a meeting id whatever its
    // column is called.
    const bool meeting_id = table.name == "meeting" || names_a_meeting(column);
    if (meeting_id && !is_uuid_v4(value)) return kBadId;
  }
  return std::nullopt;
}

std::optional<std::string> check_field(const SyncTable& table, std::string_view column,
                                       const FieldValue& field) {
  const std::string name(table.name);
  // Comes before the texts that quote the column, so only names from the catalogue appear in a
  // refusal.
  if (!table.is_synced(column)) return "sync: refused an unsynced " + name + " column";
  const std::string where = name + "." + std::string(column);
  if (!within_field_limit(field.v))
    return "sync: refused " + where + " over the field limit";
  if (!value_rule_holds(table.name, column, field.v)) return "sync: refused a bad " + where;
  // Null gets past this point, since the value rule already allowed it; only a text has to be a
  // UUID.
  if (names_a_meeting(column) && field.v.is_string() &&
      !is_uuid_v4(field.v.get_ref<const std::string&>()))
    return kBadId;
  if (auto refused = check_clock_text(field.hlc)) return refused;
  return std::nullopt;
}

} // namespace

bool is_travelling_embedding(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kEmbeddingBytes) return false;
  // The exact size checked above is a multiple of four, which keeps at + 3 inside the data.
  for (std::size_t at = 0; at < bytes.size(); at += 4) {
    // Put together by shifts, so the host's byte order does not matter: 00 00 00 3f gives
    // 0x3f000000, which is 0.5.
    const std::uint32_t word = std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
                               std::uint32_t{bytes[at + 2]} << 16 |
                               std::uint32_t{bytes[at + 3]} << 24;
    if (!std::isfinite(std::bit_cast<float>(word))) return false;
  }
  return true;
}

std::optional<std::string> check_row_change(const RowChange& row) {
  const SyncTable* table = find_sync_table(row.tbl);
  if (!table) return "sync: refused an unknown table";

  std::vector<std::pair<std::string_view, std::string>> keys;
  if (auto refused = check_key(*table, row.pk, keys)) return refused;

  for (const auto& [column, field] : row.fields)
    if (auto refused = check_field(*table, column, field)) return refused;

  for (const auto& [column, value] : keys) {
    // A row need not repeat its key columns as fields, but one that does must give the same text.
    // With the key "<meeting id>|t1", a tagId of "t2" or null is refused.
    const auto field = row.fields.find(std::string(column));
    if (field == row.fields.end()) continue;
    if (!is_text(field->second.v, value))
      return "sync: refused " + std::string(table->name) + "." + std::string(column) +
             " disagreeing with its key";
  }

  if (row.present) {
    // Only link rows carry presence, so a clock here on another table is refused before its text
    // is looked at.
    if (!table->is_link())
      return "sync: refused presence on a " + std::string(table->name) + " row";
    if (auto refused = check_clock_text(*row.present)) return refused;
  }
  return std::nullopt;
}

} // namespace vorma::sync
