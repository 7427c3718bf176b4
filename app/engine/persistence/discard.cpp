// Placeholder until the discard lands.
#include "app/engine/persistence/discard.h"

namespace vorma::app::engine {
std::string_view discard_outcome_name(DiscardOutcome outcome) {
  switch (outcome) {
  case DiscardOutcome::Reverted: return "Reverted";
  case DiscardOutcome::Deleted: return "Deleted";
  case DiscardOutcome::Kept: return "Kept";
  case DiscardOutcome::Missing: return "Missing";
  }
  return "Kept";
}
DiscardOutcome discard_meeting(database::DbPool&, std::string_view, AppHandle&, bool) {
  return DiscardOutcome::Kept;
}
void start_discarded_assistant_release(AppHandle&) {}
} // namespace vorma::app::engine
