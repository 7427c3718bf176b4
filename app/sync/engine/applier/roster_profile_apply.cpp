/*
 * Both functions run the payload through decoding and checks before anything acts on it. Roster
 * records then go to a flow supplied by the caller, and profiles go to the store once the stored
 * roster shows that the sender may describe the named device. A payload that fails a check comes
 * back as an error, while a message with nothing to change here still counts as applied.
 */
#include "app/sync/engine/applier/roster_profile_apply.h"

#include <optional>
#include <vector>

#include "app/sync/store/profiles.h"
#include "app/sync/store/stored_roster.h"
#include "vorma-core/error.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/exchange/profile_message.h"
#include "vorma-sync-core/exchange/roster_message.h"
#include "vorma-sync-core/roster/members.h"

namespace vorma::app::sync {

namespace {

constexpr std::string_view kTarget = "vorma_app::sync::applier";
constexpr std::string_view kProfileRefusal = "sync: refused a profile message: ";

std::unexpected<std::string> refuse_profile(std::string_view why) {
  return std::unexpected(std::string(kProfileRefusal) + std::string(why));
}

} // namespace

ApplyResult apply_roster_message(SyncEngine& engine, database::Connection& conn,
                                 const InboxRow& row, std::string_view payload,
                                 std::uint64_t now_ms, const RosterFlow& roster_flow) {
  // Decoding comes before the test for a flow, so a malformed payload is an error even when no
  // flow is set.
  VORMA_ASSIGN_OR_RETURN(auto records, vorma::sync::decode_roster_message_records(payload));
  if (!roster_flow) return Applied{};
  VORMA_ASSIGN_OR_RETURN(auto report, roster_flow(engine, conn, records, now_ms));
  // A stop is logged and nothing more: the message still counts as applied.
  if (report == RosterFlowReport::Stopped)
    log::warn(kTarget, "sync: stopped_by_roster_message id={}", row.message_id);
  return Applied{};
}

ApplyResult apply_profile_message(database::Connection& conn, const InboxRow& row,
                                  std::string_view payload, std::uint64_t now_ms) {
  auto read = vorma::sync::read_profile_message(payload);
  if (!read) return refuse_profile("unreadable");
  // The limits, and the clock held to ten minutes ahead: a clock far ahead
  // would win against every later change of that device.
  VORMA_ASSIGN_OR_RETURN(auto message,
                         vorma::sync::check_profile_message(std::move(*read), now_ms));
  auto device = vorma::sync::parse_device_id(message.device);
  if (!device) return refuse_profile("bad device");

  auto stored = read_stored_roster(conn);
  // The roster is needed even when a device describes itself, because this comes before the sender
  // is compared.
  VORMA_ASSIGN_OR_RETURN(auto roster, vorma::sync::require_roster(stored));
  // A profile of B sent by A goes on to the store if the roster names A as the one that added B.
  // The same profile sent by C is dropped without an error.
  if (*device != row.sender) {
    // Only the desktop that added a device speaks for it.
    if (vorma::sync::member_added_by(roster->records, *device) != row.sender) return Applied{};
  }
  VORMA_TRY(store_profile(conn, *device, message.profile));
  return Applied{};
}

} // namespace vorma::app::sync
