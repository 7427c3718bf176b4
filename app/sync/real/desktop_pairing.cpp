/*
 * Handles pairing on a desktop over a relay: it checks what a joining user typed and starts the
 * joining task, and it runs the inviting side from the key exchange to the welcome. An inviter
 * says hello, verifies the join it gets back, waits for the user's confirm and only then adds the
 * joiner to the group and sends it the new chain. Progress is shown through a slot shared with the
 * rest of the application, and each attempt holds a ticket for it that must be given back however
 * the attempt ends.
 */
#include "app/sync/real/desktop_pairing.h"

#include "app/sync/engine/sync_engine.h"
#include "app/sync/naming/device_name.h"
#include "app/sync/pairing/attempt_waits.h"
#include "app/sync/pairing/pair_messaging.h"
#include "app/sync/pairing/pairing_outcome.h"
#include "app/text/unicode.h"
#include "vorma-core/json.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/pairing/check_pair_label.h"
#include "vorma-sync-core/pairing/message_text.h"
#include "vorma-sync-core/roster/chain.h"
#include "vorma-sync-core/roster/members.h"
#include "vorma-sync-core/signature.h"

namespace vorma::app::sync {

using vorma::sync::PairingFailure;
using vorma::sync::PairingFailureKind;
using vorma::sync::PairSide;

namespace {

constexpr const char* kTarget = "vorma_app::sync";

PairingFailure broken(std::string text) { return vorma::sync::relay_failure(std::move(text)); }

// Also the answer to a label or code that is malformed, so a typing mistake reads the same as a
// wrong code.
std::string wrong_code_text() {
  return vorma::sync::failure_text(PairingFailure{PairingFailureKind::WrongCode});
}

// Drops only spaces and hyphens, so "123-456" becomes "123456". Any other stray character stays in
// and is left to the caller's check.
std::string without_separators(std::string_view typed) {
  std::string out;
  for (char c : typed)
    if (c != ' ' && c != '-') out += c;
  return out;
}

// Calling an empty std::function throws, so a missing connector is replaced by the real relay
// connection before anyone uses it.
PairRelayConnector or_default(PairRelayConnector connect) {
  if (connect) return connect;
  return [](const SyncEndpoint& endpoint, std::string_view label, SteadyTime deadline,
            const WatchedByte& control) {
    return connect_pair_relay(endpoint, label, deadline, control);
  };
}

// What the inviter learnt from a join it accepted.
struct Joiner {
  vorma::sync::DeviceRecord device;
  // Kept after the check because `join_group` needs it along with the device record.
  vorma::sync::Signature64 join_sig{};
  std::string name;
  std::string kind;
};

std::expected<Joiner, PairingFailure> check_join(const vorma::sync::PairMsg& msg,
                                                 const vorma::sync::GroupId& group) {
  const auto* join = std::get_if<vorma::sync::PairJoin>(&msg);
  if (!join) return std::unexpected(broken("expected join"));
  // The checks stop at the first that fails: the device id, then the desktop role, then the
  // signature. The signed message includes the group id, so a join signed for another group does
  // not verify here.
  const bool verifies =
      vorma::sync::check_device_id(join->device).has_value() &&
      join->device.role == vorma::sync::DeviceRole::Desktop &&
      vorma::sync::verify_labelled(join->device.ed25519, vorma::sync::HashLabel::Join,
                                   vorma::sync::join_message(group, join->device), join->join_sig)
          .has_value();
  if (!verifies) return std::unexpected(broken("join does not verify"));
  return Joiner{join->device, join->join_sig, join->name, normalise_peer_kind(join->kind)};
}

// From the key exchange to the user's confirm; every wait bounded by the
// deadline and the cancel.
std::expected<Joiner, PairingFailure> exchange_until_confirmed(const InvitePairingInput& input,
                                                               AttemptWaits& waits,
                                                               vorma::sync::PairChannel& channel,
                                                               const PairingContext& context) {
  VORMA_ASSIGN_OR_RETURN(auto shaken,
                         run_pairing_handshake(waits, input.code, input.label, PairSide::A));
  // Handed out through the parameter because the caller sends the welcome over this same channel
  // after the confirm.
  channel = std::move(shaken.channel);

  vorma::sync::PairHello hello{input.group_id, cut_device_name(context.own_profile.name)};
  VORMA_TRY(send_pair_msg(waits.link(), channel, hello));
  VORMA_ASSIGN_OR_RETURN(auto answer, recv_pair_msg(waits, channel));
  VORMA_ASSIGN_OR_RETURN(auto joiner, check_join(answer, input.group_id));

  // Set only after the join has verified, so the user is never asked about a device whose record
  // or signature did not hold.
  input.slot->set_view(input.ticket,
                       PairingView::awaiting_confirm(shaken.fingerprint, joiner.name));
  // An empty result is the user's confirm. A value means that something arrived over the link
  // first.
  VORMA_ASSIGN_OR_RETURN(auto confirmed, waits.next_event_or_confirm());
  if (confirmed) {
    // The joiner has nothing more to say until it is welcomed.
    VORMA_TRY(pair_msg_from_event(*confirmed, channel));
    // Even a message that reads well ends the attempt at this point; one that does not has already
    // returned its own failure.
    return std::unexpected(broken("unexpected message"));
  }
  return joiner;
}

// A chain that cannot be decoded counts as not holding the device.
bool chain_holds(const vorma::sync::Bytes& chain, const vorma::sync::DeviceId& id) {
  auto roster = vorma::sync::decode_chain(chain);
  return roster && vorma::sync::find_member(roster->records, id).has_value();
}

// Adds the confirmed joiner and gives back the chain to welcome it with.
std::expected<PairingContext, PairingFailure> add_joiner(const InvitePairingInput& input,
                                                         const Joiner& joiner) {
  // The result has two layers, the guard's own failure outside and that of `join_group` inside.
  // Both are folded into `join_error` below.
  auto joined = guarded_pairing_step([&] {
    return input.group->join_group(*input.engine, joiner.device, joiner.join_sig, joiner.name,
                                   joiner.kind);
  });
  std::optional<std::string> join_error;
  if (!joined)
    join_error = std::move(joined.error());
  else if (!*joined)
    join_error = std::move(joined->error());

  // Loaded even when the step failed, because the stored chain decides whether that failure
  // matters. After a success it is also the chain that now includes the joiner.
  auto context = load_pairing_context(*input.group, *input.engine);
  if (!context) return std::unexpected(broken(std::move(context.error())));
  // A repeated pairing of a member counts as added whatever the step said.
  if (join_error && !chain_holds(context->chain, joiner.device.id)) {
    // The device limit is recognised by its exact sentence and reported as a refusal. Any other
    // text becomes a relay failure, so the two must stay word for word the same.
    if (*join_error == kDeviceLimitSentence)
      return std::unexpected(PairingFailure{PairingFailureKind::Refused, *join_error});
    return std::unexpected(broken(std::move(*join_error)));
  }
  if (join_error) log::info(kTarget, "sync: pairing_join_repeated err={}", *join_error);
  return std::move(*context);
}

std::string profile_json(const WireProfile& profile) {
  OrderedJson json;
  json["name"] = profile.name;
  json["kind"] = profile.kind;
  return vorma::sync::compact_json_text(json);
}

PairingOutcome invite_with(const InvitePairingInput& input, RelayLink& link) {
  // Read before the key exchange, as the hello needs this device's name; a group that cannot be
  // read ends the attempt here.
  auto context = load_pairing_context(*input.group, *input.engine);
  if (!context) return std::unexpected(broken(std::move(context.error())));

  AttemptWaits waits(link, input.slot->answer(), input.deadline);
  vorma::sync::PairChannel channel;
  VORMA_ASSIGN_OR_RETURN(auto joiner, exchange_until_confirmed(input, waits, channel, *context));

  // The confirm is in, so watching ends before the step that changes the group.
  waits.stop_watching();
  input.slot->set_view(input.ticket, PairingView::finishing());
  VORMA_ASSIGN_OR_RETURN(auto added, add_joiner(input, joiner));

  // Uses the context loaded after the join. The one from the start of the attempt has a chain
  // without the new member.
  vorma::sync::PairWelcome welcome{std::move(added.chain), profile_json(added.own_profile)};
  VORMA_TRY(send_pair_msg(link, channel, welcome));
  // Has its own limit, separate from the deadline that bounds the waits.
  drain_relay(link, input.drain_limit);
  return {};
}

void run_invite_attempt(const InvitePairingInput& input) {
  auto link =
      or_default(input.connect)(input.endpoint, input.label, input.deadline, input.slot->answer());
  // There is no link to close or report over yet, so the failure goes to the slot alone.
  if (!link) {
    finish_pairing(nullptr, PairSide::A, std::unexpected(link.error()), *input.slot, input.ticket);
    return;
  }
  const PairingOutcome outcome = invite_with(input, **link);
  finish_pairing(link->get(), PairSide::A, outcome, *input.slot, input.ticket);
}

} // namespace

std::optional<std::string> normalise_pair_label(std::string_view typed) {
  std::string label = without_separators(typed);
  for (char& c : label) {
    // Upper case comes first so that the next two lines also catch typed i, l and o. "ab-io l2"
    // loses its separators and becomes "AB1012".
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == 'I' || c == 'L') c = '1';
    if (c == 'O') c = '0';
  }
  if (!vorma::sync::check_pair_label(label)) return std::nullopt;
  return label;
}

std::optional<std::string> normalise_pair_code(std::string_view typed) {
  std::string code = without_separators(typed);
  // Counted after the separators are gone, so "123 456" passes and "12345" does not. The code
  // stays text, which keeps its leading zeros.
  if (code.size() != 6) return std::nullopt;
  for (char c : code)
    if (c < '0' || c > '9') return std::nullopt;
  return code;
}

std::string device_label(std::string_view given, std::string_view fallback) {
  // Trimmed before the test, so a name of blanks alone counts as not given and the fallback is
  // used. The cut to length comes last, on the trimmed name.
  std::string_view name = text::unicode_trim(given);
  if (name.empty()) name = text::unicode_trim(fallback);
  return cut_device_name(name);
}

Status start_pairing(const PairingEnv& env, EngineSlot& engines, std::string_view label,
                     std::string_view code, std::string_view given_name, JoinStartOptions options) {
  std::string name = device_label(given_name, device_name());
  // The task cannot start without these two, whereas a missing group side is replaced by a null
  // one further down.
  if (!env.spawn || !env.slot) return fail(std::string(kSyncNotReadyText));
  auto normal_label = normalise_pair_label(label);
  if (!normal_label) return fail(wrong_code_text());
  auto normal_code = normalise_pair_code(code);
  if (!normal_code) return fail(wrong_code_text());
  auto engine = engines.open(true);
  if (!engine) return fail(std::move(engine.error()));
  // Opening can succeed and still give no engine, which is reported as not ready, not as an error.
  if (!*engine) return fail(std::string(kSyncNotReadyText));
  // An unreadable roster does not stop the start: the task looks again.
  if (auto holds = holds_stored_group(**engine); holds && *holds)
    return fail(std::string(kAlreadySyncingText));
  // Taken after all the checks, so the returns above have no ticket to give back.
  VORMA_ASSIGN_OR_RETURN(auto ticket,
                         env.slot->begin(PairingRole::Joining, PairingView::connecting()));

  // The deadline counts from this moment, not from when the task gets to run, so a slow start uses
  // up part of the lifetime.
  JoinPairingInput input{
      .slot = env.slot,
      .ticket = ticket,
      .engine = *engine,
      .group = env.group ? env.group : null_pairing_group_side(),
      .endpoint = env.endpoint,
      .label = std::move(*normal_label),
      .code = std::move(*normal_code),
      .device_name = std::move(name),
      .kind = std::string(kOwnPlatformKind),
      .deadline = std::chrono::steady_clock::now() + options.lifetime,
      .connect = or_default(std::move(options.connect)),
  };
  // The lambda is mutable because it moves its captured input into the run, which it can do only
  // once.
  const bool spawned = env.spawn("sync-pair-join", [input = std::move(input)]() mutable {
    run_join_pairing(std::move(input));
  });
  if (!spawned) {
    // The task that would have given the ticket back will not run, so it is released here.
    env.slot->release(ticket);
    return fail(std::string(kSyncNotReadyText));
  }
  return {};
}

void run_invite_pairing(InvitePairingInput input) {
  // Stands outside the try, so the ticket is given back on a normal end and after an exception
  // alike.
  PairingTicketRelease release(*input.slot, input.ticket);
  try {
    run_invite_attempt(input);
  } catch (const std::exception& error) {
    // The exception stops here as a log line and does not leave the task.
    log::warn(kTarget, "sync: pairing_task_failed side=A err={}", error.what());
  }
}

std::optional<vorma::sync::RosterRecord>
add_record_for_member(const vorma::sync::DeviceKeys& identity,
                      std::span<const vorma::sync::RosterRecord> chain,
                      const vorma::sync::GroupId& group, const vorma::sync::DeviceRecord& joining,
                      const vorma::sync::Signature64& join_sig) {
  // An empty result means that the device is already a member and there is nothing to add.
  if (vorma::sync::find_member(chain, joining.id)) return std::nullopt;
  // The chain must hold at least one record, since `back()` is undefined on an empty span.
  const vorma::sync::RosterRecord& newest = chain.back();
  // The new record follows directly on the newest one: after epoch 4 it gets epoch 5 and carries
  // the hash of record 4, which ties it to that place in the chain.
  return vorma::sync::make_roster_record(identity, group, newest.epoch + 1,
                                         vorma::sync::record_hash(newest),
                                         vorma::sync::RosterAction::Add, joining, join_sig);
}

std::expected<PairingContext, std::string> load_pairing_context(PairingGroupSide& group,
                                                                SyncEngine& engine) {
  // Only the guard's own failure returns from this line. The result of the load itself, good or
  // bad, is passed on below as it is.
  VORMA_ASSIGN_OR_RETURN(auto loaded,
                         guarded_pairing_step([&] { return group.load_pairing_context(engine); }));
  return loaded;
}

} // namespace vorma::app::sync
