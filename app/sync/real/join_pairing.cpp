/*
 * Runs one joining attempt in layers. run_join_pairing holds the slot's ticket and catches what
 * escapes, run_join_attempt looks for a stored group before it opens a link, join_with passes the
 * result of exchange to the group side, and exchange keeps the message order hello, join, welcome.
 * Expected failures travel upwards as PairingFailure values and are reported under the attempt's
 * ticket, so a late report cannot overwrite a newer pairing.
 */
#include "app/sync/real/join_pairing.h"

#include "app/database/pool.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/pairing/attempt_waits.h"
#include "app/sync/pairing/pair_messaging.h"
#include "app/sync/pairing/pairing_outcome.h"
#include "app/sync/store/stored_roster.h"
#include "app/text/unicode.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/roster/record.h"
#include "vorma-sync-core/signature.h"

namespace vorma::app::sync {

using vorma::sync::PairingFailure;
using vorma::sync::PairingFailureKind;
using vorma::sync::PairSide;

namespace {

constexpr const char* kTarget = "vorma_app::sync";

PairingFailure broken(std::string text) { return vorma::sync::relay_failure(std::move(text)); }

std::expected<WireProfile, PairingFailure> read_inviter_profile(std::string_view json_text) {
  // The last argument turns parse exceptions off, so malformed text comes back as a discarded
  // value and is refused below.
  const Json parsed = Json::parse(json_text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object())
    return std::unexpected(broken("inviter profile is not a JSON object"));
  WireProfile profile;
  // Both keys must be present as strings, and the first one missing is named in the failure. Empty
  // strings pass.
  for (auto [key, out] : {std::pair{"name", &profile.name}, std::pair{"kind", &profile.kind}}) {
    const auto found = parsed.find(key);
    if (found == parsed.end() || !found->is_string())
      return std::unexpected(broken(std::string("inviter profile has no text \"") + key + "\""));
    *out = found->get<std::string>();
  }
  // Counted in characters, not bytes: 64 pass and 65 are refused. A peer's long name fails the
  // attempt, while this desktop's own is cut.
  if (text::unicode_length(profile.name) > kDeviceNameLimit)
    return std::unexpected(broken("oversized inviter profile"));
  profile.kind = normalise_peer_kind(profile.kind);
  return profile;
}

struct Welcomed {
  vorma::sync::GroupId group_id{};
  vorma::sync::Bytes chain;
  WireProfile inviter;
  vorma::sync::DeviceRecord self;
};

// From the key exchange to the welcome; every wait bounded by the deadline
// and the user's cancel.
std::expected<Welcomed, PairingFailure> exchange(const JoinPairingInput& input, RelayLink& link) {
  // One set of waits serves the handshake and both receives, so the deadline covers the whole
  // exchange and does not restart with each message.
  AttemptWaits waits(link, input.slot->answer(), input.deadline);
  VORMA_ASSIGN_OR_RETURN(auto shaken,
                         run_pairing_handshake(waits, input.code, input.label, PairSide::B));
  vorma::sync::PairChannel& channel = shaken.channel;

  VORMA_ASSIGN_OR_RETURN(auto first, recv_pair_msg(waits, channel));
  const auto* hello = std::get_if<vorma::sync::PairHello>(&first);
  if (!hello) return std::unexpected(broken("expected hello"));

  const vorma::sync::DeviceKeys& keys = input.engine->keys();
  auto self = vorma::sync::device_from_keys(keys.signing.public_key, keys.x25519,
                                            vorma::sync::DeviceRole::Desktop);
  if (!self) return std::unexpected(vorma::sync::core_error_to_failure(self.error()));
  // The signature covers the group id from the hello together with this device's record, so the
  // join cannot be built before the hello arrives.
  vorma::sync::PairJoin join{
      .device = *self,
      .join_sig = vorma::sync::sign_labelled(keys.signing, vorma::sync::HashLabel::Join,
                                             vorma::sync::join_message(hello->group_id, *self)),
      .name = cut_device_name(input.device_name),
      .kind = input.kind,
  };
  VORMA_TRY(send_pair_msg(link, channel, join));
  // Set after the send, so a join that could not be sent never asks the user to compare
  // fingerprints.
  input.slot->set_view(input.ticket,
                       PairingView::awaiting_confirm(shaken.fingerprint, hello->name));

  VORMA_ASSIGN_OR_RETURN(auto second, recv_pair_msg(waits, channel));
  auto* welcome = std::get_if<vorma::sync::PairWelcome>(&second);
  if (!welcome) return std::unexpected(broken("expected welcome"));
  VORMA_ASSIGN_OR_RETURN(auto inviter, read_inviter_profile(welcome->profile_json));
  return Welcomed{hello->group_id, std::move(welcome->chain), std::move(inviter), *self};
}

PairingOutcome join_with(const JoinPairingInput& input, RelayLink& link) {
  VORMA_ASSIGN_OR_RETURN(auto welcomed, exchange(input, link));
  input.slot->set_view(input.ticket, PairingView::finishing());
  // The result is nested: the outer level fails when the step threw, the inner one when the group
  // side refused. The outer must be checked first.
  auto accepted = guarded_pairing_step([&] {
    return input.group->accept_welcome_chain(
        *input.engine, welcomed.group_id, welcomed.chain, welcomed.inviter, welcomed.self,
        WireProfile{.name = cut_device_name(input.device_name), .kind = input.kind});
  });
  if (!accepted) return std::unexpected(broken(std::move(accepted.error())));
  if (!*accepted) return std::unexpected(broken(std::move(accepted->error())));
  return {};
}

void run_join_attempt(const JoinPairingInput& input) {
  // A throw ends the attempt here, while a read that merely returns an error goes on to the
  // warning below.
  auto holds = guarded_pairing_step([&] { return holds_stored_group(*input.engine); });
  if (!holds) {
    report_pairing_outcome(*input.slot, input.ticket, PairSide::B,
                           std::unexpected(broken(std::move(holds.error()))));
    return;
  }
  // A roster that cannot be read does not stop the join: taking the chain
  // refuses a second group on its own.
  if (*holds && **holds) {
    report_pairing_outcome(*input.slot, input.ticket, PairSide::B,
                           std::unexpected(PairingFailure{PairingFailureKind::Refused,
                                                          std::string(kAlreadySyncingText)}));
    return;
  }
  if (!*holds) log::warn(kTarget, "sync: pairing_roster_unread err={}", holds->error());

  // There is no link to finish if this fails, so the failure is reported directly and not through
  // finish_pairing.
  auto link = input.connect(input.endpoint, input.label, input.deadline, input.slot->answer());
  if (!link) {
    report_pairing_outcome(*input.slot, input.ticket, PairSide::B, std::unexpected(link.error()));
    return;
  }
  const PairingOutcome outcome = join_with(input, **link);
  finish_pairing(link->get(), PairSide::B, outcome, *input.slot, input.ticket);
}

} // namespace

void run_join_pairing(JoinPairingInput input) {
  // Declared after the parameter and so destroyed before it: the slot it refers to is still held
  // by input when the ticket is released.
  PairingTicketRelease release(*input.slot, input.ticket);
  try {
    run_join_attempt(input);
  } catch (const std::exception& error) {
    // No view is set here; releasing the ticket fails whatever view was left active.
    log::warn(kTarget, "sync: pairing_task_failed side=B err={}", error.what());
  }
}

std::expected<bool, std::string> holds_stored_group(SyncEngine& engine) {
  // A missing database is an error, not "no group", so the caller warns before it goes on.
  if (!engine.db) return std::unexpected(std::string("sync: no database"));
  VORMA_ASSIGN_OR_RETURN(auto group, load_roster_opt(*engine.db));
  return group.has_value();
}

std::string normalise_peer_kind(std::string_view kind) {
  // The group's peers know two kinds; this build's own "linux" reads as "mac"
  // on them and here alike.
  if (kind == "windows") return std::string(kind);
  return "mac";
}

std::string cut_device_name(std::string_view name) {
  // Cuts between characters: 70 two-byte letters become 64 letters, 128 bytes.
  return std::string(text::unicode_prefix(name, kDeviceNameLimit));
}

} // namespace vorma::app::sync
