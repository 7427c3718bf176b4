#include "app/speaker/voice_refs/anchor_sweep.h"

// Placeholder until this module is built.
namespace vorma::app::speaker {

void anchor_pass(AppHandle& app, std::string_view meeting_id) {}

void emit_batch_assigned(AppHandle& app, database::DbPool& pool, const AssignmentBatch& batch) {}

} // namespace vorma::app::speaker
