// What reading this desktop's stored roster gave: the verified chain with
// its group, nothing when sync was never set up here, or the reader's own
// failure text. Opening envelopes and the roster queries take it as is, so
// a missing roster reads the same everywhere.
//
//   StoredRoster stored = load_roster(db);
//   auto roster = require_roster(stored);   // "sync: no roster" when there is none
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "vorma-core/error.h"
#include "vorma-sync-core/roster/chain.h"

namespace vorma::sync {

using StoredRoster = std::expected<std::optional<Roster>, std::string>;

inline constexpr std::string_view kNoRosterText = "sync: no roster";

// The stored roster, or the load's failure text, or "sync: no roster".
inline std::expected<const Roster*, std::string> require_roster(const StoredRoster& stored) {
  VORMA_TRY(stored);
  if (!stored->has_value()) return std::unexpected(std::string(kNoRosterText));
  return &**stored;
}

} // namespace vorma::sync
