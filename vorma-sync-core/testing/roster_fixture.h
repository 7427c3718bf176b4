// A small group for the roster and envelope tests: desktop A made it, added
// phone B, then desktop C. Records are made with the library's own writer;
// the tests check the writer against independently computed bytes.
#pragma once

#include "vorma-sync-core/roster/chain.h"
#include "vorma-sync-core/testing/known_keys.h"

namespace vorma::sync::testing {

inline constexpr std::string_view kX25519C =
    "f5b2d6e60f9477e310c2982daaa6c9136c108a1777c5947e448fa37d68174557";

inline GroupId group_one() {
  GroupId group{};
  for (std::size_t i = 0; i < group.size(); ++i)
    group[i] = static_cast<std::uint8_t>(i);
  return group;
}

inline DeviceKeys desktop_keys_a() { return {keys_a(), hex_array<32>(kX25519A)}; }
inline DeviceKeys desktop_keys_c() {
  Key32 seed;
  seed.fill(5);
  return {ed25519_key_pair_from_seed(seed), hex_array<32>(kX25519C)};
}
inline DeviceRecord desktop_c() {
  const DeviceKeys keys = desktop_keys_c();
  return device_from_keys(keys.signing.public_key, keys.x25519, DeviceRole::Desktop).value();
}

inline Signature64 join_sig_of(const Ed25519KeyPair& joiner, const DeviceRecord& device,
                               const GroupId& group = group_one()) {
  return sign_labelled(joiner, HashLabel::Join, join_message(group, device));
}

inline RosterRecord genesis_of_a() {
  return make_roster_record(desktop_keys_a(), group_one(), 0, {}, RosterAction::Genesis,
                            desktop_a(), std::nullopt);
}

// The next record of `roster`, signed by `signer`.
inline RosterRecord next_record(const Roster& roster, const DeviceKeys& signer, RosterAction action,
                                const DeviceRecord& subject,
                                const std::optional<Signature64>& join_sig) {
  return make_roster_record(signer, roster.group_id, roster.records.size(),
                            record_hash(roster.records.back()), action, subject, join_sig);
}

inline RosterRecord add_of(const Roster& roster, const DeviceKeys& signer,
                           const DeviceRecord& subject, const Ed25519KeyPair& subject_keys) {
  return next_record(roster, signer, RosterAction::Add, subject,
                     join_sig_of(subject_keys, subject, roster.group_id));
}

// Genesis A, Add phone B (by A), Add desktop C (by A).
inline Roster group_of_three() {
  Roster roster = check_genesis(genesis_of_a()).value();
  (void)verify_roster_append(roster, add_of(roster, desktop_keys_a(), phone_b(), keys_b())).value();
  (void)verify_roster_append(
      roster, add_of(roster, desktop_keys_a(), desktop_c(), desktop_keys_c().signing))
      .value();
  return roster;
}

} // namespace vorma::sync::testing
