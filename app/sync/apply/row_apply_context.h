// What every row merge of one received change set shares, and the replay of
// parked rows that follows it: the connection inside the message's
// transaction, the change set's dictation origins, the time of this
// application and its sender. `gone` collects the scheduled meetings that
// received meetings took over.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/sync/apply/line_index_deferral.h"
#include "vorma-sync-core/device_id.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

template <class T> using ApplyStep = std::expected<T, std::string>;

// New lines held back to be written together (field_merge.h).
struct NewRowBatch;
// How a column keeps its values (sync_rows.h).
enum class ColumnAffinity;

struct RowApplyContext {
  std::vector<std::string> gone;
  database::Connection& conn;
  const std::map<std::string, std::string>& dictation_origins;
  std::uint64_t now_ms = 0;
  vorma::sync::DeviceId sender;
  // While set, new lines wait here to be written in batches; none writes each at once.
  std::shared_ptr<NewRowBatch> new_rows = {};
  // New lines written in batches whose full-text rows are still to be written.
  LineIndexDeferral line_index = {};
  // The NOT NULL columns of each table met so far, read from the schema once.
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> not_null_columns = {};
  // How each column of the tables met so far keeps its values, read from the schema once.
  std::map<std::string, std::map<std::string, ColumnAffinity, std::less<>>, std::less<>>
      column_affinities = {};
  // Whether each meeting asked about was synced and then deleted here. Rows
  // of this application never add what that reads (sync_sent is written
  // after them, a deleted meeting's rows are left out); a meeting that a
  // received copy replaces empties it.
  std::map<std::string, bool, std::less<>> deleted_meetings = {};
  // The parents (by table, then id) found here so far, so that the lines of
  // one meeting ask after it once. Only a meeting row's going removes rows
  // during an application; it empties this with `deleted_meetings`.
  std::map<std::string_view, std::set<std::string, std::less<>>> parents_here = {};
  // The received lines new here (fresh_lines.h), while the change set's own
  // rows are merged: one is taken out as it is merged, so a second row of
  // that key, and the replay of parked rows, look it up.
  std::unordered_set<std::string_view> fresh_lines = {};
  // How many rows each sender has parked, once read; kept up to date while
  // rows are parked and forgotten when a meeting row goes (its delete
  // trigger removes the meeting's parked rows) or the replay removes rows.
  std::map<std::string, std::int64_t, std::less<>> parked_per_sender = {};
};

} // namespace vorma::app::sync
