#include "app/speaker/store/announcements.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

Status announce_batch_assigned(AppHandle& app, const AssignmentBatch& batch) {
  return fail("not built yet");
}

Status sweep_channel_locks_and_announce(AppHandle& app, std::string_view meeting_id) {
  return fail("not built yet");
}

Status apply_copied_lock_hints_and_announce(AppHandle& app, std::string_view meeting_id) {
  return fail("not built yet");
}

} // namespace vorma::app::speaker::store
