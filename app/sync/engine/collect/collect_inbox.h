// The collect step of a sync tick: list this device's inbox on the server,
// fetch what it has not seen, open and store it for the applier and
// acknowledge it; hold what cannot be verified yet, reject what never will
// open, and forget the group when the server says it is gone.
//
//   TickReport report;
//   if (auto collected = collect_inbox(engine, now_ms, report); !collected)
//     report.problems.push_back(collected.error());
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "app/sync/engine/collect/holds.h"

namespace vorma::app::sync {

// Fails with "sync: no roster" without a stored roster; other failures are
// the database's and end only this step.
std::expected<void, std::string> collect_inbox(SyncEngine& engine, std::uint64_t now_ms,
                                               TickReport& report);

// One message of a desktop or of a sender not yet known: true to go on with
// the next message, false to end the tick's collection.
std::expected<bool, std::string> collect_message(SyncEngine& engine, CollectContext& context,
                                                 const MessageId& message_id,
                                                 const vorma::sync::DeviceId& sender,
                                                 std::uint64_t now_ms, TickReport& report);

// "revoked" and "not_found": the codes that may mean the group is gone.
bool is_gone_code(std::string_view code);

} // namespace vorma::app::sync
