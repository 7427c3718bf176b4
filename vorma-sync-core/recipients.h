// The recipient list of an envelope: 1 to 32 devices, none named twice, so
// every recipient's sequence number is unambiguous.
//
//   VORMA_TRY(check_recipients_unique(ids));   // before sealing, and when parsing
#pragma once

#include <span>

#include "vorma-sync-core/device_id.h"
#include "vorma-sync-core/error.h"

namespace vorma::sync {

// Codec for an empty list, more than 32 ids, or an id given twice.
SyncStatus check_recipients_unique(std::span<const DeviceId> ids);

} // namespace vorma::sync
