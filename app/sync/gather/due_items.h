// The two steps of gathering that belong to change marking: offering the
// meetings and dictations that became due (marking them and recording this
// device as their origin), and storing the clock with the messages it stamped.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "vorma-sync-core/device_id.h"
#include "vorma-sync-core/exchange/hlc.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

// Finished meetings first, then new dictations, inside the caller's transaction.
std::expected<void, std::string> queue_due_items(database::Connection& conn, std::uint64_t now_ms,
                                                 const vorma::sync::DeviceId& device);

// The clock under 'hlc' ("sync: write hlc failed: …").
std::expected<void, std::string> store_clock(database::Connection& conn,
                                             const vorma::sync::Hlc& clock);

} // namespace vorma::app::sync
