// Keeps the engine clock in `sync_state` 'hlc', in the clock's text form,
// inside the transaction of the changes it stamped or observed, so the stored
// clock is never older than a stored stamp.
//
//   VORMA_TRY(write_hlc(tx.connection(), engine.clock));
#pragma once

#include <expected>
#include <string>

#include "vorma-sync-core/exchange/hlc.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

// Upserts 'hlc' ("sync: write hlc failed: …").
std::expected<void, std::string> write_hlc(database::Connection& conn,
                                           const vorma::sync::Hlc& clock);

} // namespace vorma::app::sync
