// The incoming folder (<data>/sync/incoming), where phone recordings arrive:
// "<message id>.part" while one streams in, "<message id>.m4a" once staged
// for the applier. The server drops a recording once it is staged, so audio
// that would otherwise be thrown away without having been imported is moved
// to <data>/sync/kept instead, with a warning naming it.
//
//   auto part = part_file_path(engine.incoming_dir, message_id);
//   auto staged = staged_recording_path(engine.incoming_dir, message_id);
//   keep_incoming_file(engine.incoming_dir, staged);   // a quarantined recording
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "vorma-core/error.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

struct SyncEngine;

using IncomingMessageId = std::array<std::uint8_t, 16>;

// <incoming>/<hex id>.part
std::filesystem::path part_file_path(const std::filesystem::path& incoming,
                                     const IncomingMessageId& message_id);
// <incoming>/<hex id>.m4a
std::filesystem::path staged_recording_path(const std::filesystem::path& incoming,
                                            const IncomingMessageId& message_id);
// <data>/sync/kept, beside the incoming folder.
std::filesystem::path kept_dir(const std::filesystem::path& incoming);

// Removes one file; a missing file is fine, other failures are logged
// ("sync: incoming_remove_failed err={}").
void remove_incoming_file(const std::filesystem::path& path);

// Moves a recording out of the incoming folder into the kept folder (under a
// fresh name when one is taken) and warns "sync: recording_kept file={}".
// When the move fails the file stays where it is and the failure is logged.
// Gives the new path, or none when it was not moved (or did not exist).
std::optional<std::filesystem::path> keep_incoming_file(const std::filesystem::path& incoming,
                                                        const std::filesystem::path& file);
std::optional<std::filesystem::path> keep_incoming_file(const SyncEngine& engine,
                                                        const std::filesystem::path& file);

// Drops queued phone imports (the engine's hook), keeps the staged
// recordings and removes the incoming folder with the rest of its content.
void clear_incoming(SyncEngine& engine);

// Expires staged-recording rows older than 30 days and clears the folder of
// left-overs: every .part file is removed; an .m4a file that no pending row
// names is removed when its message was applied, else kept. The caller holds
// the writer. Gives rows deleted plus files selected, or the database's text.
std::expected<std::uint64_t, std::string> sweep_incoming(database::Connection& conn,
                                                         const std::filesystem::path& incoming,
                                                         std::uint64_t now_ms);

// `sweep_incoming` in the form of the scheduler's sweep step.
Status sweep_incoming_step(database::Connection& conn, const std::filesystem::path& incoming,
                           std::uint64_t now_ms);

} // namespace vorma::app::sync
