// Placeholder until the manual start lands.
#include "app/engine/persistence/manual_start.h"

namespace vorma::app::engine {
StartOutcome manual_start(AppHandle&, StartRequest, std::optional<std::string>,
                          std::optional<std::string>, StartOrigin) {
  return StartOutcome::NotStarted;
}
bool create_starting_meeting(AppHandle&, const MeetingIdentity&, const CallLink&, bool) {
  return false;
}
std::pair<bool, std::uint64_t> park_start(AppHandle&, session::PendingStart, bool, std::uint64_t,
                                          bool) {
  return {false, 0};
}
void promote_parked_start(AppHandle&, session::TakenPending) {}
void emit_pending_cleared(AppHandle&, database::DbPool&, std::string_view) {}
bool cancel_parked_start(AppHandle&) { return false; }
} // namespace vorma::app::engine
