// The small outbox steps around an upload: reading an entry's recipients,
// giving each recipient its next message number, forgetting a sealed
// envelope, deleting a delivered entry and setting an unsendable one aside.
//
//   auto ids = parse_recipient_ids(texts);                 // "sync: bad recipient: …"
//   auto numbered = next_out_seq(writer.connection(), *ids); // (id, n + 1) each
//   auto outcome = set_aside_entry(engine, entry_id, reason, now_ms);
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/sync/engine/upload/upload_outcome.h"
#include "vorma-sync-core/device_id.h"
#include "vorma-sync-core/envelope_header.h"

namespace vorma::app::database {
class Connection;
class DbPool;
} // namespace vorma::app::database

namespace vorma::app::sync {

struct SyncEngine;

// The device ids of an entry's recipient texts, in order; the first text
// that is no device id fails the whole list ("sync: bad recipient: …").
std::expected<std::vector<vorma::sync::DeviceId>, std::string>
parse_recipient_ids(std::span<const std::string> texts);

// Each recipient with the number its next envelope carries: one more than
// its stored 'out' number, or 1 when none above 0 is stored
// ("sync: read seq failed: …"). Runs on the caller's connection.
std::expected<std::vector<vorma::sync::EnvelopeRecipient>, std::string>
next_out_seq(database::Connection& conn, std::span<const vorma::sync::DeviceId> recipients);

// Forgets the entry's envelope under the writer, then deletes its file. On a
// failed update the row and the file stay ("sync: clear envelope failed: …").
std::expected<void, std::string> clear_envelope(database::DbPool& db, std::int64_t entry_id,
                                                const std::filesystem::path& envelope_path);

// Deletes the entry on the caller's connection; a missing row is no failure
// ("sync: remove sent outbox entry failed: …").
std::expected<void, std::string> remove_outbox_entry(database::Connection& conn,
                                                     std::int64_t entry_id);

// Marks the entry 'failed' without its envelope path (the sweep takes the
// file) and records the "problem:unsendable" problem; gives the set-aside
// outcome with the reason ("sync: set outbox entry aside failed: …", or the
// problem recorder's failure).
std::expected<UploadOutcome, std::string> set_aside_entry(SyncEngine& engine, std::int64_t entry_id,
                                                          const std::string& reason,
                                                          std::uint64_t now_ms);

} // namespace vorma::app::sync
