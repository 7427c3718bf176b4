// Desktop pairing on both sides. The joining desktop starts with the label
// and code the user typed (`start_pairing`, which runs the join task on a
// thread of its own); the inviting desktop runs `run_invite_pairing` for the
// offer it shows: it checks the join, waits for the user's confirm, adds the
// joiner to the group and welcomes it with the group's chain.
//
//   auto started = start_pairing(env, engines, "abcd-efgh", "123 456", "Studio");
//   if (!started) show(started.error().message);    // "That code didn't work. …"
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/sync/pairing/pairing_env.h"
#include "app/sync/real/join_pairing.h"
#include "vorma-core/error.h"
#include "vorma-sync-core/device_keys.h"
#include "vorma-sync-core/roster/record.h"

namespace vorma::app::sync {

class EngineSlot;

inline constexpr std::string_view kSyncNotReadyText = "Sync isn't ready yet.";
inline constexpr std::chrono::seconds kPairingLifetime{600};

// How the joining side connects and how long it waits; tests shorten both.
struct JoinStartOptions {
  PairRelayConnector connect;                            // empty: connect_pair_relay
  std::chrono::milliseconds lifetime = kPairingLifetime; // from the start to the deadline
};

// Checks the typed label, code and name and starts the join task; returns
// at once. Refusals, in this order: "Sync isn't ready yet." (no core), the
// WrongCode text for a label or code that does not read, the engine's own
// text, "This computer is already syncing.", "Pairing is already in progress.".
Status start_pairing(const PairingEnv& env, EngineSlot& engines, std::string_view label,
                     std::string_view code, std::string_view given_name,
                     JoinStartOptions options = {});

// The typed label in its normal form (spaces and "-" dropped, capitals, I and
// L read as 1, O as 0), or none when it is not 8 characters of the alphabet.
std::optional<std::string> normalise_pair_label(std::string_view typed);
// The typed code without spaces and "-", or none unless that is 6 digits.
std::optional<std::string> normalise_pair_code(std::string_view typed);

// The given name trimmed, or the trimmed fallback when it is blank; cut to 64 characters.
std::string device_label(std::string_view given, std::string_view fallback);

struct InvitePairingInput {
  std::shared_ptr<PairingSlot> slot;
  std::uint64_t ticket = 0;
  std::shared_ptr<SyncEngine> engine;
  std::shared_ptr<PairingGroupSide> group;
  SyncEndpoint endpoint;
  std::string label;
  std::string code;
  vorma::sync::GroupId group_id{};
  SteadyTime deadline{};
  PairRelayConnector connect; // empty: connect_pair_relay
  // How long the welcome is given to reach the joiner before the link closes.
  std::chrono::milliseconds drain_limit = std::chrono::seconds(10);
};

// The inviting desktop's attempt, run to its end on the calling thread; the
// ticket is released on every way out.
void run_invite_pairing(InvitePairingInput input);

// The roster record by which `identity` adds the joining desktop to the
// chain's group, or none when it is a member already. The chain is never empty.
std::optional<vorma::sync::RosterRecord>
add_record_for_member(const vorma::sync::DeviceKeys& identity,
                      std::span<const vorma::sync::RosterRecord> chain,
                      const vorma::sync::GroupId& group, const vorma::sync::DeviceRecord& joining,
                      const vorma::sync::Signature64& join_sig);

// The group's chain and this desktop's own profile from the group side; an
// exception out of that step reads "sync: pairing step failed: {what}".
std::expected<PairingContext, std::string> load_pairing_context(PairingGroupSide& group,
                                                                SyncEngine& engine);

} // namespace vorma::app::sync
