// The device clock as 'hlc' stores it, in the clock's text form. The engine
// keeps only wall time and counter from it; its node is always this device.
//
//   auto clock = parse_stored_clock("1767110400000-000003-401cc2f2c08bfb2aa187713e6c4a434a");
#pragma once

#include <string_view>

#include "app/sync/engine/sync_engine.h"
#include "vorma-sync-core/error.h"

namespace vorma::app::sync {

// Codec ("codec error") for a text of any other shape.
vorma::sync::SyncResult<vorma::sync::Hlc> parse_stored_clock(std::string_view text);

} // namespace vorma::app::sync
