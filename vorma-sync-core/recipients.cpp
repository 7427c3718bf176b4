/*
 * Refuses a recipient list by its size before it spends any work on finding repeated ids.
 */
#include "vorma-sync-core/recipients.h"

#include <algorithm>
#include <vector>

#include "vorma-sync-core/envelope_header.h"

namespace vorma::sync {

SyncStatus check_recipients_unique(std::span<const DeviceId> ids) {
  if (ids.empty() || ids.size() > kMaxEnvelopeRecipients) return sync_fail(SyncErrorKind::Codec);
  // Sorting a copy puts equal ids side by side and leaves the caller's order alone.
  std::vector<DeviceId> sorted(ids.begin(), ids.end());
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
    return sync_fail(SyncErrorKind::Codec);
  return {};
}

} // namespace vorma::sync
