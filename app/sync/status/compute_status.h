// The sync status of this computer, computed in full from the stored sync
// state, the exchange's queues, collection's held deliveries and the pairing
// in progress. It never fails: a failure becomes the error status
// ("Something went wrong with sync. Try again.") and a warning in the log.
// The database reads all run under the writer, so they see one state; the
// pairing is copied after the writer is released.
//
//   SyncStatus status = compute_status(core);
//   auto view = status_view_json(status);
#pragma once

#include <cstdint>

#include "app/sync/status/sync_status.h"

namespace vorma::app::sync {

class SyncCore;

SyncStatus compute_status(SyncCore& core);
// The same at `now_ms` (Unix ms), which decides what counts as just received.
SyncStatus compute_status(SyncCore& core, std::uint64_t now_ms);

} // namespace vorma::app::sync
