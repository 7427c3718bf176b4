// Test helpers for applying received change sets to a real library: clock
// texts, complete rows of every synced table, a whole-library snapshot to
// compare before and after, and a fixture that applies inside a transaction
// the way the applier does (committed when applied, rolled back otherwise).
//
//   auto row = full_row("segment", kSeg1, at(100), {{"meetingId", kMeeting1}});
//   auto outcome = apply(changeset_of({meeting, row}));
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/database/testing/library_fixture.h"
#include "app/sync/apply/apply_changeset.h"
#include "vorma-sync-core/exchange/catalogue.h"
#include "vorma-sync-core/exchange/changeset.h"
#include "vorma-sync-core/exchange/hlc.h"

namespace vorma::app::sync::testing {

inline constexpr std::uint64_t kApplyNowMs = 1767200000000;
inline constexpr std::string_view kMeeting1 = "11111111-1111-4111-8111-111111111111";
inline constexpr std::string_view kMeeting2 = "22222222-2222-4222-8222-222222222222";
inline constexpr std::string_view kMeeting3 = "33333333-3333-4333-8333-333333333333";

inline vorma::sync::DeviceId device(std::uint8_t fill) {
  vorma::sync::DeviceId id;
  id.bytes.fill(fill);
  return id;
}
inline std::string device_hex(std::uint8_t fill) { return vorma::sync::to_string(device(fill)); }

// The clock text of (wall, counter, node filled with one byte).
inline std::string at(std::uint64_t wall_ms, std::uint32_t counter = 0, std::uint8_t node = 0xaa) {
  return vorma::sync::format_hlc({.node = device(node), .wall_ms = wall_ms, .counter = counter});
}

// A value for every synced column that a test does not set itself.
inline nlohmann::json default_value(std::string_view table, std::string_view column) {
  static const std::map<std::string, nlohmann::json, std::less<>> kDefaults = {
      {"meeting.title", "Weekly"},
      {"meeting.state", "ended"},
      {"meeting.source", "auto-detected"},
      {"meeting.contentKind", "meeting"},
      {"segment.source", "mic"},
      {"segment.text", "hello there"},
      {"segment.important", 0},
      {"segment.redacted", 0},
      {"segment.embeddingAmbiguous", 0},
      {"segment.language", "en"},
      {"summary.kind", "overview"},
      {"summary.content", "A summary"},
      {"note.text", "A note"},
      {"action_point.description", "Send the deck"},
      {"action_point.status", "open"},
      {"action_point.createdBy", "user"},
      {"tag.name", "Work"},
      {"tag.hue", 10},
      {"dictation.text", "dictated words"},
      {"dictation.durationMs", 1500},
      {"dictation.wordCount", 2},
  };
  const std::string name = std::string(table) + "." + std::string(column);
  if (auto found = kDefaults.find(name); found != kDefaults.end()) return found->second;
  if (column.ends_with("At") || (column.size() > 3 && column.ends_with("Time")))
    return 1767000000.5;
  return nullptr;
}

// Every synced column (optional ones left out), each stamped with `clock`.
inline vorma::sync::RowChange full_row(std::string_view table, std::string_view pk,
                                       const std::string& clock,
                                       const std::map<std::string, nlohmann::json>& values = {}) {
  const auto* entry = vorma::sync::find_sync_table(table);
  vorma::sync::RowChange row{
      .tbl = std::string(table), .pk = std::string(pk), .fields = {}, .present = std::nullopt};
  std::map<std::string, std::string> keys;
  if (entry->is_link()) {
    const auto bar = pk.find('|');
    keys[std::string(entry->key_columns->first)] = std::string(pk.substr(0, bar));
    keys[std::string(entry->key_columns->second)] = std::string(pk.substr(bar + 1));
  } else {
    keys["id"] = std::string(pk);
  }
  for (const auto column : entry->synced_columns) {
    const std::string name(column);
    nlohmann::json value;
    if (auto given = values.find(name); given != values.end())
      value = given->second;
    else if (auto key = keys.find(name); key != keys.end())
      value = key->second;
    else if (vorma::sync::is_optional_column(table, column))
      continue;
    else
      value = default_value(table, column);
    row.fields[name] = {.v = value, .hlc = clock};
  }
  return row;
}

// Only the named fields.
inline vorma::sync::RowChange some_fields(std::string_view table, std::string_view pk,
                                          const std::string& clock,
                                          const std::map<std::string, nlohmann::json>& values) {
  vorma::sync::RowChange row{
      .tbl = std::string(table), .pk = std::string(pk), .fields = {}, .present = std::nullopt};
  for (const auto& [column, value] : values)
    row.fields[column] = {.v = value, .hlc = clock};
  return row;
}

// A change set of schema 5 with an origin (peer 0xaa) for every meeting and dictation row.
inline vorma::sync::Changeset changeset_of(std::vector<vorma::sync::RowChange> rows,
                                           std::vector<vorma::sync::RowChange> refs = {}) {
  vorma::sync::Changeset changeset;
  changeset.schema = 5;
  for (const auto& row : rows) {
    if (row.tbl == "meeting") changeset.origins[row.pk] = device_hex(0xaa);
    if (row.tbl == "dictation") changeset.dictation_origins[row.pk] = device_hex(0xaa);
  }
  changeset.rows = std::move(rows);
  changeset.refs = std::move(refs);
  return changeset;
}

// Every table of the library, each row as text, for before/after comparisons.
inline std::string library_snapshot(database::Connection& conn) {
  const std::string names = database::testing::rows_text(
      conn, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  std::string out;
  std::size_t start = 0;
  while (start <= names.size() && !names.empty()) {
    const auto end = names.find(';', start);
    const std::string name = names.substr(start, end - start);
    out +=
        name + ": " + database::testing::rows_text(conn, "SELECT * FROM \"" + name + "\"") + "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

inline std::string outcome_text(const ChangesetOutcome& outcome) {
  if (const auto* failed = std::get_if<ChangesetFailed>(&outcome)) return failed->text;
  if (const auto* held = std::get_if<ChangesetHeld>(&outcome)) {
    if (const auto* live = std::get_if<LiveMeeting>(&held->reason))
      return "live_meeting:" + live->meeting_id;
    return "newer_schema:" + std::to_string(std::get<NewerSchema>(held->reason).schema);
  }
  return "applied";
}

class ApplyTest : public database::testing::LibraryTest {
protected:
  // Applies in one transaction: committed when applied, rolled back otherwise.
  ChangesetOutcome apply(const vorma::sync::Changeset& changeset, std::uint64_t now_ms = kApplyNowMs) {
    auto writer = pool().lock_writer();
    EXPECT_TRUE(writer);
    auto tx = writer->connection().begin();
    EXPECT_TRUE(tx);
    auto outcome = apply_changeset(writer->connection(), clock, changeset,
                                   {.sender = device(0xaa), .now_ms = now_ms});
    if (std::holds_alternative<ChangesetApplied>(outcome)) {
      auto committed = database::commit_transaction(*tx);
      EXPECT_TRUE(committed) << committed.error().message;
    }
    return outcome;
  }
  std::string applied(const vorma::sync::Changeset& changeset, std::uint64_t now_ms = kApplyNowMs) {
    return outcome_text(apply(changeset, now_ms));
  }
  std::string snapshot() {
    auto writer = pool().lock_writer();
    return library_snapshot(writer->connection());
  }

  vorma::sync::Hlc clock{.node = device(0x11), .wall_ms = 1767100000000, .counter = 0};
};

} // namespace vorma::app::sync::testing
