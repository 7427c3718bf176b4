// The outbox: every message to the group's other devices waits in
// `sync_outbox` until it is sealed into an envelope file in the outgoing
// folder and posted to the mailbox.
//
//   auto queued = queue_outbox_entry(tx.connection(), kKindChangeset, payload,
//                                    recipients, meetings, dictations, now_ms);
//   if (queued && !*queued) ...   // refused for its size; nothing written
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "vorma-sync-core/bytes.h"
#include "vorma-sync-core/device_id.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

struct SyncEngine;

// Message kinds: the kind byte of a body and the `kind` column of the outbox and inbox.
enum class SyncMessageKind : std::uint8_t {
  Changeset = 1,
  Snapshot = 2,
  Roster = 3,
  Profile = 4,
  Recording = 5,
};
// "Changeset", "Snapshot", "Roster", "Profile", "Recording".
const char* message_kind_name(SyncMessageKind kind);

// Queues one message inside the caller's transaction. False: the payload is
// over 64 MiB, refused and logged, nothing written ("sync: encode outbox
// payload: …", "sync: queue outbox entry failed: …").
std::expected<bool, std::string>
queue_outbox_entry(database::Connection& conn, SyncMessageKind kind, vorma::sync::ByteView payload,
                   const std::vector<vorma::sync::DeviceId>& recipients,
                   const std::vector<std::string>& meetings,
                   const std::vector<std::string>& dictations, std::uint64_t now_ms);

// The first bytes of a body as the outbox stores it (its kind, then codec 0).
std::string stored_body_head(SyncMessageKind kind);

// As queue_outbox_entry, for a body that already starts with
// stored_body_head(kind): a payload of many megabytes is written after its
// head once rather than copied behind it.
std::expected<bool, std::string>
queue_outbox_body(database::Connection& conn, SyncMessageKind kind, vorma::sync::ByteView body,
                  const std::vector<vorma::sync::DeviceId>& recipients,
                  const std::vector<std::string>& meetings,
                  const std::vector<std::string>& dictations, std::uint64_t now_ms);

// An outbox payload is written once and deleted once it has been posted (an
// inbox payload once it has been applied), and the delete zero-fills its
// pages. A checkpoint between the two copies the payload's pages from the
// write-ahead log into the database file only for the delete to overwrite
// them there: for the commits in between, the writer's automatic checkpoint
// waits, and the delete's commit copies each page once, already zeroed.
// Nothing about durability changes: the log keeps every commit as before,
// and the previous setting returns when this goes.
//
//   { CheckpointAfterSend wait(conn); VORMA_TRY(commit_transaction(*tx)); }
class CheckpointAfterSend {
public:
  explicit CheckpointAfterSend(database::Connection& conn);
  ~CheckpointAfterSend();
  CheckpointAfterSend(const CheckpointAfterSend&) = delete;
  CheckpointAfterSend& operator=(const CheckpointAfterSend&) = delete;

private:
  database::Connection& conn_;
  std::int64_t pages_ = 0; // the setting to return to; 0: nothing to restore
};

// Deletes envelope files of the outgoing folder that no outbox entry names.
std::expected<void, std::string> sweep_outgoing(SyncEngine& engine);
// Deletes one file; a missing file is fine, other failures are logged.
void remove_outgoing_file(const std::filesystem::path& path);

} // namespace vorma::app::sync
