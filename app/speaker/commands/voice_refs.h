// The commands that change or expose one speaker's voice references: a line
// made into a reference by hand, a slot's clip for the waveform, a slot's
// removal, and the crash rescue's parked enrolment results, handed out once.
//
//   auto parked = state->recording->enrol_receipts.drain();
//   OrderedJson receipts = enrol_receipts_json(*pool, parked);
#pragma once

#include <span>

#include "app/commands/command_result.h"
#include "app/engine/persistence/recording_registries.h"
#include "vorma-core/json.h"

namespace vorma::app {
class CommandContext;
}
namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker::commands {

// Per parked meeting in order: {"kind":"created","speakerId","speakerLabel",
// "meetingId","unclear"} per created reference (label read now, null when the
// read fails), then {"kind":"declined","speakerId","speakerLabel","channel",
// "reason","meetingId"} per declined channel (label as parked). Blocking.
OrderedJson enrol_receipts_json(database::DbPool& pool,
                                std::span<const engine::EnrolReceipt> receipts);

// `segmentId`, `speakerId`: the new slot's reference info, or the refusal
// ("all voice reference slots are full", ...). A stored reference is
// announced (`voice_reference:created`, `db:invalidated` speakers) and the
// meeting's locked channels are swept against it.
CommandResult db_add_voice_ref_from_segment_command(CommandContext& call);

// `speakerId`, `slot`: the slot's clip in Base64, "" when it has none.
CommandResult db_get_voice_reference_audio_command(CommandContext& call);

// `speakerId`, `slot`: null; a slot without a reference is no error and is
// announced all the same (`voice_reference:deleted`, `db:invalidated` speakers).
CommandResult db_delete_voice_reference_command(CommandContext& call);

// The parked results as `enrol_receipts_json`, each given out once;
// `db:invalidated` speakers when one of them created a reference.
CommandResult drain_enrol_receipts_command(CommandContext& call);

} // namespace vorma::app::speaker::commands
