// The change-set text that tells another device which fields of which rows
// changed (message kinds 1 and 2), each field with the clock of its last
// change. One codec writes and reads it: writers produce the compact form
// with the fixed key order; readers accept any order, white space, and the
// array forms, and refuse a repeated key (and, for the change set itself,
// an unknown one).
//
//   std::string text = write_changeset(changeset);
//   auto schema = read_probe(payload);        // first the version
//   auto read = read_changeset(payload);      // then the whole
//   std::string parked = write_row_change(row);
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vorma-sync-core/error.h"

namespace vorma::sync {

// One field: its value (null is SQL NULL) and the clock text of its last change.
struct FieldValue {
  nlohmann::json v;
  std::string hlc;
  friend bool operator==(const FieldValue&, const FieldValue&) = default;
};

// One row: its table, its key text ("id", or "a|b" for a link table), the
// fields it carries (ascending by column name) and, for a link row, the
// clock of its presence.
struct RowChange {
  std::string tbl;
  std::string pk;
  std::map<std::string, FieldValue> fields;
  std::optional<std::string> present;
  friend bool operator==(const RowChange&, const RowChange&) = default;
};

struct Changeset {
  std::uint32_t schema = 2;
  std::vector<RowChange> rows;
  std::vector<RowChange> refs;
  std::map<std::string, std::string> origins;           // meeting id -> device id hex
  std::map<std::string, std::string> dictation_origins; // dictation id -> device id hex
  friend bool operator==(const Changeset&, const Changeset&) = default;
};

// The lowest format version a receiver needs for these rows: 2, 3 with a
// meeting's sourceLocks, 4 with a dictation, 5 with a summary's cutOff.
std::uint32_t changeset_schema(const std::vector<RowChange>& rows,
                               const std::vector<RowChange>& refs);

// The compact text; `schema` is written as the change set holds it.
std::string write_changeset(const Changeset& changeset);
std::string write_row_change(const RowChange& row);

// A row change with its compact text, written once: the text gives the
// row's size in a message and is its part of the message.
struct WrittenRow {
  RowChange row;
  std::string text;
};
WrittenRow written_row(RowChange row);

// One field whose value is already written as compact JSON.
struct WrittenField {
  std::string_view column;
  std::string_view value_json;
  std::string_view hlc;
};
// What write_row_change gives for this row, its fields in ascending column order.
std::string write_row_text(std::string_view tbl, std::string_view pk,
                           std::span<const WrittenField> fields,
                           const std::optional<std::string>& present);
// What write_changeset gives, from the rows' and refs' texts, after `head`
// (a message body's first bytes, so that a body of many megabytes is not
// copied again to put them in front).
std::string write_changeset_text(std::uint32_t schema, std::span<const std::string> rows,
                                 std::span<const std::string> refs,
                                 const std::map<std::string, std::string>& origins,
                                 const std::map<std::string, std::string>& dictation_origins,
                                 std::string_view head = {});

// Codec for a text that is not a readable change set (nesting deeper than
// 128 levels included). A column given twice in one row's `fields` is
// refused as well; in `origins` and `dictation_origins` the later value of a
// repeated id counts.
SyncResult<Changeset> read_changeset(std::string_view text);
SyncResult<RowChange> read_row_change(std::string_view text);
// Only `schema`, every other key skipped; an array form holds exactly one value.
SyncResult<std::uint32_t> read_probe(std::string_view text);

// None for a well-formed clock text, else "sync: refused a bad clock".
std::optional<std::string> check_clock_text(std::string_view text);

} // namespace vorma::sync
