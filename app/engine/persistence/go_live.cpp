// Placeholder until the go-live lands.
#include "app/engine/persistence/go_live.h"

namespace vorma::app::engine {
std::optional<GoLiveRecord> persist_session_start(AppHandle&, bool, std::uint64_t) {
  return std::nullopt;
}
} // namespace vorma::app::engine
