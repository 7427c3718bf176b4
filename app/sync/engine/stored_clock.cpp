/*
 * Parses a stored clock text, reporting any parse failure as the one `Codec` error.
 */
#include "app/sync/engine/stored_clock.h"

namespace vorma::app::sync {

vorma::sync::SyncResult<vorma::sync::Hlc> parse_stored_clock(std::string_view text) {
  auto clock = vorma::sync::parse_hlc(text);
  if (!clock) return vorma::sync::sync_fail(vorma::sync::SyncErrorKind::Codec);
  return *clock;
}

} // namespace vorma::app::sync
