/*
 * Stamps this desktop's profile with a fresh clock, stores it and queues it for the other members.
 * publish_profile runs the sequence: it ticks the clock, saves clock and profile, reads the roster
 * for the recipients, and hands the encoded message to queue_plain_message. Nothing is committed
 * here, so the caller's transaction must cover the whole call.
 */
#include "app/sync/group/own_profile.h"

#include "app/database/connection.h"
#include "app/sync/engine/other_members.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/queue/stored_hlc.h"
#include "app/sync/store/profiles.h"
#include "app/sync/store/stored_roster.h"
#include "vorma-sync-core/roster/stored.h"

namespace vorma::app::sync {

vorma::sync::Profile make_profile(const ProfileInput& input, std::string hlc_text) {
  return {.name = input.name, .kind = input.kind, .hlc = std::move(hlc_text)};
}

std::expected<std::string, std::string> profile_message(const vorma::sync::DeviceId& device,
                                                        const vorma::sync::Profile& profile) {
  // The writer cannot fail on these plain strings; the codec is the one the
  // receiving side reads.
  return vorma::sync::write_profile_message({vorma::sync::to_string(device), profile});
}

std::expected<void, std::string>
queue_plain_message(database::Connection& conn, SyncMessageKind kind, std::string_view payload,
                    const std::vector<vorma::sync::DeviceId>& recipients, std::uint64_t now_ms) {
  // A view, not a copy: the payload has to stay alive until the entry is queued.
  const vorma::sync::ByteView bytes(reinterpret_cast<const std::uint8_t*>(payload.data()),
                                    payload.size());
  VORMA_ASSIGN_OR_RETURN(auto queued,
                         queue_outbox_entry(conn, kind, bytes, recipients, {}, {}, now_ms));
  // A refusal leaves nothing queued, which the caller must not take for a send.
  if (!queued)
    return std::unexpected(std::string("sync: queue outbox entry refused: over the size limit"));
  return {};
}

std::expected<void, std::string> publish_profile(SyncEngine& engine, database::Connection& conn,
                                                 vorma::sync::Hlc& clock, const ProfileInput& input,
                                                 std::uint64_t now_ms) {
  // Moves the caller's clock in memory; a rollback later undoes the stored copy but not this.
  const vorma::sync::Hlc stamp = vorma::sync::tick_hlc(clock, now_ms);
  const vorma::sync::Profile profile = make_profile(input, vorma::sync::format_hlc(stamp));
  if (auto stored_clock = write_hlc(conn, clock); !stored_clock) return stored_clock;
  VORMA_TRY(store_profile(conn, engine.device_id, profile));

  auto stored = read_stored_roster(conn, engine.roster_memo);
  // By now the clock and profile are already written, so on a missing roster the caller must roll
  // back if they are not to be kept.
  VORMA_ASSIGN_OR_RETURN(auto roster, vorma::sync::require_roster(stored));
  VORMA_ASSIGN_OR_RETURN(auto message, profile_message(engine.device_id, profile));
  // This device is left out of the recipients, as it stored the profile directly above.
  return queue_plain_message(conn, SyncMessageKind::Profile, message,
                             other_members(roster->records, engine.device_id), now_ms);
}

} // namespace vorma::app::sync
