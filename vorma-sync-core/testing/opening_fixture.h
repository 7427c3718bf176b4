// A group whose desktops hold age secrets, and sealed envelopes between its
// members, for the tests of opening envelopes and of the roster queries:
// desktop A made the group, added phone P, then desktop C; desktop D joins
// only in the longer chain.
#pragma once

#include "vorma-sync-core/age/keys.h"
#include "vorma-sync-core/envelope_body.h"
#include "vorma-sync-core/open.h"
#include "vorma-sync-core/testing/roster_fixture.h"

namespace vorma::sync::testing {

struct Member {
  ReceivingIdentity identity; // a phone's age secret is unused
  DeviceRecord record;
};

inline Member member_of(std::uint8_t seed_byte, DeviceRole role) {
  Key32 seed;
  seed.fill(seed_byte);
  Key32 age_secret;
  age_secret.fill(static_cast<std::uint8_t>(seed_byte + 100));
  Member m;
  m.identity.keys.signing = ed25519_key_pair_from_seed(seed);
  m.identity.age_secret = age_secret;
  const std::optional<Key32> x25519 =
      role == DeviceRole::Desktop ? std::optional(age::public_key_of(age_secret)) : std::nullopt;
  if (x25519) m.identity.keys.x25519 = *x25519;
  m.record = device_from_keys(m.identity.keys.signing.public_key, x25519, role).value();
  return m;
}

inline const Member& member_a() {
  static const Member m = member_of(21, DeviceRole::Desktop);
  return m;
}
inline const Member& member_c() {
  static const Member m = member_of(22, DeviceRole::Desktop);
  return m;
}
inline const Member& member_p() {
  static const Member m = member_of(23, DeviceRole::Phone);
  return m;
}
inline const Member& member_d() {
  static const Member m = member_of(24, DeviceRole::Desktop);
  return m;
}

inline RosterRecord add_member(const Roster& roster, const Member& signer, const Member& joiner) {
  return add_of(roster, signer.identity.keys, joiner.record, joiner.identity.keys.signing);
}

// Genesis A, Add P (by A), Add C (by A).
inline Roster opening_group() {
  Roster roster = check_genesis(make_roster_record(member_a().identity.keys, group_one(), 0, {},
                                                   RosterAction::Genesis, member_a().record,
                                                   std::nullopt))
                      .value();
  (void)verify_roster_append(roster, add_member(roster, member_a(), member_p())).value();
  (void)verify_roster_append(roster, add_member(roster, member_a(), member_c())).value();
  return roster;
}

// opening_group, then Add D (by A) at epoch 3.
inline Roster opening_group_with_d() {
  Roster roster = opening_group();
  (void)verify_roster_append(roster, add_member(roster, member_a(), member_d())).value();
  return roster;
}

// An envelope from `sender` to `to` under `roster`'s tip whose body is
// `body` as given (normally an age file), signed by the sender.
inline Bytes envelope_with_body(const Member& sender, const Roster& roster,
                                const std::vector<const Member*>& to, ByteView body) {
  EnvelopeHeader header;
  header.group_id = roster.group_id;
  header.message_id.fill(0x3c);
  header.sender = sender.record.id;
  header.sent_at_ms = 1767000000000;
  header.roster_epoch = roster.records.back().epoch;
  header.roster_hash = record_hash(roster.records.back());
  for (std::size_t i = 0; i < to.size(); ++i)
    header.recipients.push_back({to[i]->record.id, i + 7});
  header.body_len = body.size();
  header.body_hash = body_hash(body);
  header.signature =
      sign_labelled(sender.identity.keys.signing, HashLabel::Envelope, envelope_header_bytes(header));
  Bytes out = encode_envelope_header(header);
  put_bytes(out, body);
  return out;
}

// The same with `plaintext` (kind and codec bytes first) sealed for the
// recipients' age keys.
inline Bytes envelope_with_plaintext(const Member& sender, const Roster& roster,
                                     const std::vector<const Member*>& to, ByteView plaintext) {
  std::vector<Key32> keys;
  for (const Member* recipient : to)
    keys.push_back(recipient->identity.keys.x25519);
  return envelope_with_body(sender, roster, to, seal_body(plaintext, keys).value());
}

inline Bytes envelope_of(const Member& sender, const Roster& roster,
                         const std::vector<const Member*>& to, std::uint8_t kind,
                         std::uint8_t codec, ByteView payload) {
  return envelope_with_plaintext(sender, roster, to, encode_body(kind, codec, payload).value());
}

} // namespace vorma::sync::testing
