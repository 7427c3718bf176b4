// This desktop's profile (its name, kind and the clock of the change) and
// the small messages it sends the group outside change sets: a profile
// message (kind 4) or any other payload queued for a list of recipients.
//
//   auto clock = engine.lock();                     // the engine lock
//   auto writer = engine.db->lock_writer();         // then the writer
//   auto tx = (*writer)->begin();
//   VORMA_TRY(publish_profile(engine, tx->connection(), engine.clock,
//                             {.name = "Desk", .kind = "linux"}, now_ms()));
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "app/sync/engine/outbox.h"
#include "vorma-sync-core/device_id.h"
#include "vorma-sync-core/exchange/hlc.h"
#include "vorma-sync-core/exchange/profile_message.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

struct SyncEngine;

// What this desktop says about itself; the clock is added when it is published.
struct ProfileInput {
  std::string name;
  std::string kind; // "linux" for this desktop
};

// This desktop's kind in its profile.
inline constexpr std::string_view kDesktopProfileKind = "linux";

vorma::sync::Profile make_profile(const ProfileInput& input, std::string hlc_text);

// The kind 4 payload {"device", "profile"} for `device`'s profile
// ("sync: encode profile message: …").
std::expected<std::string, std::string> profile_message(const vorma::sync::DeviceId& device,
                                                        const vorma::sync::Profile& profile);

// Queues one outbox entry naming no meetings or dictations, inside the
// caller's transaction ("sync: queue outbox entry failed: …"; a payload the
// outbox refuses for its size: "sync: queue outbox entry refused: over the
// size limit").
std::expected<void, std::string>
queue_plain_message(database::Connection& conn, SyncMessageKind kind, std::string_view payload,
                    const std::vector<vorma::sync::DeviceId>& recipients, std::uint64_t now_ms);

// Ticks `clock` (the engine's, under the engine lock), stores it as 'hlc',
// keeps this desktop's new profile and queues it to the roster's other
// desktops. The caller holds the writer and its transaction decides what
// survives. Errors: "sync: write hlc failed: …", "sync: no roster", the
// profile store's and the outbox's texts.
std::expected<void, std::string> publish_profile(SyncEngine& engine, database::Connection& conn,
                                                 vorma::sync::Hlc& clock,
                                                 const ProfileInput& input, std::uint64_t now_ms);

} // namespace vorma::app::sync
