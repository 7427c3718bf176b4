/*
 * Writes roster records as a JSON array of base64 strings and reads such an array back. Reading is
 * all or nothing: the first element that fails drops the records gathered so far, and each failure
 * gives the same text, so a caller cannot tell the causes apart.
 */
#include "vorma-sync-core/exchange/roster_message.h"

#include "vorma-core/base64.h"
#include "vorma-sync-core/exchange/tracked_json.h"

namespace vorma::sync {
namespace {

std::unexpected<std::string> unreadable_roster() {
  return std::unexpected(std::string(kUnreadableRosterMessage));
}

} // namespace

std::expected<std::vector<RosterRecord>, std::string>
decode_roster_message_records(std::string_view payload) {
  auto doc = read_tracked_json(payload);
  if (!doc || !doc->value.is_array()) return unreadable_roster();
  std::vector<RosterRecord> records;
  records.reserve(doc->value.size());
  for (const Json& item : doc->value) {
    if (!item.is_string()) return unreadable_roster();
    const auto bytes = base64_decode(item.get_ref<const std::string&>());
    if (!bytes) return unreadable_roster();
    auto record = decode_roster_record(*bytes);
    if (!record) return unreadable_roster();
    records.push_back(std::move(*record));
  }
  return records;
}

std::string write_roster_message(std::span<const RosterRecord> records) {
  std::string out = "[";
  for (const RosterRecord& record : records) {
    // Only the bracket is there before the first record, so commas start with the second.
    if (out.size() > 1) out += ',';
    out += '"' + base64_encode(roster_record_bytes(record)) + '"';
  }
  out += ']';
  return out;
}

} // namespace vorma::sync
