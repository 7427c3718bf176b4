// Who sent an envelope, and the end of a message that will never open: the
// rejection is logged, recorded as the problem the status shows, and the
// message acknowledged so the server drops it.
//
//   if (*sender_is_phone(db, bytes)) return collect_recordings(...);
//   VORMA_TRY(reject_message(engine, group, id, bytes, error, now_ms, report));
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "app/sync/engine/collect/holds.h"
#include "vorma-sync-core/device.h"
#include "vorma-sync-core/roster/stored.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::sync {

// The sender's role in the stored roster; none when it is not a member.
// "sync: no roster" without a roster.
std::expected<std::optional<vorma::sync::DeviceRole>, std::string>
sender_role(database::DbPool& db, const vorma::sync::DeviceId& sender);

// True when the envelope's header reads and names a phone member; false for
// a desktop, a stranger or a header that does not read.
std::expected<bool, std::string> sender_is_phone(database::DbPool& db,
                                                 vorma::sync::ByteView envelope);
// The same over a roster the caller has loaded already.
std::expected<bool, std::string> sender_is_phone(const vorma::sync::StoredRoster& stored,
                                                 vorma::sync::ByteView envelope);

// `envelope` holds at least the header. "Rejected a message from {name}"
// when the header's signature holds for a member or a removed device, else
// "Rejected a message"; recorded as problem:rejected, the hold forgotten,
// the text reported and the message acknowledged. Database failures are
// returned and leave the message on the server.
std::expected<void, std::string>
reject_message(SyncEngine& engine, const vorma::sync::GroupId& group, const MessageId& message_id,
               vorma::sync::ByteView envelope, const vorma::sync::SyncCoreError& error,
               std::uint64_t now_ms, TickReport& report);

} // namespace vorma::app::sync
