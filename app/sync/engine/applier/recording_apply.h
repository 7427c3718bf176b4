// Applying a staged phone recording (message kind 5): the importer makes a
// meeting with the id the phone chose, and the `phone_meeting:` marker
// follows the import until it has finished. Each pass polls the importer
// while the message is held "importing"; failures wait longer each time.
//
//   ApplyResult outcome = apply_staged_recording(engine, conn, row, payload, now_ms, post);
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/sync/engine/applier/apply_outcome.h"

namespace vorma::app::database {
class Connection;
}
namespace vorma::app::engine {
struct StagedRecording;
}

namespace vorma::app::sync {

struct SyncEngine;

// Runs inside the applier's transaction; the audio is only removed, kept or
// handed over through `post` after the commit.
ApplyResult apply_staged_recording(SyncEngine& engine, database::Connection& conn,
                                   const InboxRow& row, std::string_view payload,
                                   std::uint64_t now_ms, PostCommit& post);

// Upserts 'phone_meeting:' + meeting id ("sync: mark phone meeting failed: …").
std::expected<void, std::string>
mark_phone_meeting(database::Connection& conn, std::string_view meeting_id, std::string_view value);

// When to try a failed import again (Unix ms): a minute doubled per counted
// failure, or a quarter of the message's age when that is longer, at most
// half an hour from now.
std::uint64_t next_import_attempt_ms(std::int64_t failures, double received_at_s,
                                     std::uint64_t now_ms);

// The importer's form of a job.
engine::StagedRecording staged_recording_for(const PhoneImportJob& job);

} // namespace vorma::app::sync
