// The device clock as 'hlc' stores it: 13 digits of wall milliseconds, '-',
// 6 digits of counter, '-', the node id in 32 lower-case hex digits (53
// characters). The engine keeps only wall time and counter; its node is
// always this device.
//
//   auto clock = parse_stored_clock("1767110400000-000003-401cc2f2c08bfb2aa187713e6c4a434a");
#pragma once

#include <string_view>

#include "app/sync/engine/sync_engine.h"
#include "vorma-sync-core/error.h"

namespace vorma::app::sync {

// Codec ("codec error") for a text of any other shape.
vorma::sync::SyncResult<EngineClock> parse_stored_clock(std::string_view text);

} // namespace vorma::app::sync
