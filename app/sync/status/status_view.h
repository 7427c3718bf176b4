// The status view: the one JSON object that both the `sync_status` command
// and the "sync:status" event carry, its keys in a fixed order the front end
// relies on.
//
//   nlohmann::ordered_json view = status_view_json(status);
//   std::string text = view.dump();   // compact
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/sync/status/sync_status.h"

namespace vorma::app::sync {

// {"state", "devices", "waitingOn", "problem", "problems", "notices", "held",
// "sending", "receivingFrom", "deviceName", "pairing"}; absent values are null.
nlohmann::ordered_json status_view_json(const SyncStatus& status);

// {"phase", then the phase's own keys}.
nlohmann::ordered_json pairing_json(const PairingView& pairing);

// `text` split by "-" after `split` bytes, for reading an offer's label
// (after 4) or code (after 3) aloud; unchanged when it is not longer than
// that or the split would fall inside a character.
std::string group_text(std::string_view text, std::size_t split);

} // namespace vorma::app::sync
