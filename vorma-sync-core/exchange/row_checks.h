// Whether one received row may enter the library at all: its table, key,
// field names, value rules, sizes and clocks, checked against the catalogue
// alone (nothing is read from the database). One refusal refuses the whole
// change set it came in.
//
//   if (auto refused = check_row_change(row)) return fail(*refused);
//   // "sync: refused a bad tag.hue"
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vorma-sync-core/exchange/changeset.h"

namespace vorma::sync {

// The compact JSON text of one field value may be at most this long.
inline constexpr std::size_t kMaxFieldValueBytes = 8388608;
// A voice embedding: 256 little-endian 32-bit floats.
inline constexpr std::size_t kEmbeddingBytes = 1024;

// None when the row may be applied, else the refusal text. Ids that later
// name folders (a meeting's key, `meetingId`, `sourceMeetingId` and the
// meeting half of a link key) must be lowercase UUID version 4 texts.
std::optional<std::string> check_row_change(const RowChange& row);

// Exactly 1024 bytes of 256 little-endian floats, none infinite or NaN: the
// only embedding that travels.
bool is_travelling_embedding(std::span<const std::uint8_t> bytes);

} // namespace vorma::sync
