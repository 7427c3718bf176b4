// The nine library tables that sync, with the columns of each that travel
// (in their fixed order: values, digests and clocks of a row follow it), the
// columns that stay local, the key columns of the two link tables and the
// column that ties a row to its meeting.
//
//   const SyncTable* table = find_sync_table("segment");
//   if (table && table->is_blob("embedding")) { ... }
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace vorma::sync {

struct SyncTable {
  std::string_view name;
  std::span<const std::string_view> synced_columns; // the first is the id, or the two keys
  std::span<const std::string_view> blob_columns;
  std::span<const std::string_view> local_columns; // never travel, never set by a peer
  std::optional<std::pair<std::string_view, std::string_view>> key_columns; // link tables
  std::optional<std::string_view> owner_column; // ties the row to its meeting

  bool is_link() const { return key_columns.has_value(); }
  bool is_synced(std::string_view column) const;
  bool is_blob(std::string_view column) const;
  // The position of a synced column; none for any other name.
  std::optional<std::size_t> column_index(std::string_view column) const;
};

// meeting, segment, summary, note, action_point, tag, dictation,
// action_point_meeting, meeting_tag.
std::span<const SyncTable> sync_tables();
// The entry named exactly `name`; null for any other table.
const SyncTable* find_sync_table(std::string_view name);

// meeting.recordedOn, meeting.sourceLocks, note.author, summary.cutOff: left
// out of a row while null and never clocked.
bool is_optional_column(std::string_view table, std::string_view column);

// A reference probed before a received row is written.
struct SyncParent {
  std::string_view child_table;
  std::string_view child_column;
  std::string_view parent_table;
};
std::span<const SyncParent> sync_parents();

} // namespace vorma::sync
