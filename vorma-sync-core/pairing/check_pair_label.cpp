/*
 * Turns the yes or no of is_pair_label into a status: an empty success or a Pairing error.
 */
#include "vorma-sync-core/pairing/check_pair_label.h"

#include "vorma-sync-core/pair_label.h"

namespace vorma::sync {

SyncStatus check_pair_label(std::string_view text) {
  if (!is_pair_label(text)) return sync_fail(SyncErrorKind::Pairing, "invalid label");
  return {};
}

} // namespace vorma::sync
