// The small shared steps of collection: the per-tick context, the
// acknowledgement, the once-a-tick roster reconciliation, the holds of
// messages that cannot be verified yet, and failed downloads.
//
//   CollectContext context{.group_id = group};
//   VORMA_TRY(hold_for_roster(engine, group, id, sender, epoch, now_ms, report));
//   acknowledge(engine, group, id, report);   // a failure becomes a problem text
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "app/sync/engine/tick_report.h"
#include "app/sync/mailbox/mailbox.h"
#include "vorma-sync-core/error.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

struct SyncEngine;

struct CollectContext {
  vorma::sync::GroupId group_id{};
  bool roster_reconciled = false; // reconciled in this tick already
};

// "held_since:" + the message id in hex.
std::string held_since_key(const MessageId& message_id);

// Tells the server the message may go; a failure is appended to the problems.
void acknowledge(SyncEngine& engine, const vorma::sync::GroupId& group, const MessageId& message_id,
                 TickReport& report);

// The roster reconciliation of this tick, at most once: true to go on,
// false when the roster flow stopped sync.
std::expected<bool, std::string> refresh_roster_once(SyncEngine& engine, CollectContext& context,
                                                     std::uint64_t now_ms, TickReport& report);

// Holds the message until the stored roster passes `epoch`, for at most 24
// hours from its first hold; then gives it up with "Couldn't verify a
// message" and acknowledges it.
std::expected<void, std::string>
hold_for_roster(SyncEngine& engine, const vorma::sync::GroupId& group, const MessageId& message_id,
                const vorma::sync::DeviceId& sender, std::uint64_t epoch, std::uint64_t now_ms,
                TickReport& report);

// Holds the message until the program is updated; it stays on the server.
void hold_for_update(SyncEngine& engine, const MessageId& message_id,
                     const vorma::sync::DeviceId& sender, vorma::sync::UnsupportedWhat what,
                     std::uint8_t number, TickReport& report);

// Deletes the message's "held_since:" key ("sync: forget hold failed: …").
std::expected<void, std::string> forget_hold(database::Connection& conn,
                                             const MessageId& message_id);
// `forget_hold` under the writer.
std::expected<void, std::string> forget_hold(SyncEngine& engine, const MessageId& message_id);

// A message the server no longer has is forgotten and acknowledged; any
// other failure is appended to the problems. The tick goes on either way.
std::expected<void, std::string>
handle_download_error(SyncEngine& engine, const vorma::sync::GroupId& group,
                      const MessageId& message_id, const MailboxError& error, TickReport& report);

} // namespace vorma::app::sync
