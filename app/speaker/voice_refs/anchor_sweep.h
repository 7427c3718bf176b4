// After a stop, once the audio mix is done: lines still without a speaker are
// filled from the meeting's own anchors, stored and announced.
//
//   anchor_pass(app, meeting_id);    // a blocking-pool job
#pragma once

#include <string_view>

#include "app/speaker/batch_announcement.h"
#include "app/speaker/voice_refs/rematch.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker {

// Logged, stored (fill-only-unassigned) and announced; no result.
void anchor_pass(AppHandle& app, std::string_view meeting_id);

// The one emitter of `speaker:batch_assigned`: {assignments: assignment
// payloads with the current colours, unassignments: ids}; nothing for empty
// reports.
void emit_batch_assigned(AppHandle& app, database::DbPool& pool, const AssignmentBatch& batch);
// The same with the colours a caller read beforehand.
void emit_batch_assigned(AppHandle& app, const AssignmentBatch& batch,
                         const SpeakerColorOf& color_of);

} // namespace vorma::app::speaker
