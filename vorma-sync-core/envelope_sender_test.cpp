/*
 * Exercises verify_sender with signed headers against a fixture roster whose last epoch is 2.
 * header_from builds and signs a header, and resigned signs it again after an edit, so a case can
 * break one rule while its signature still holds. The tests cover acceptance, the request for a
 * newer roster, and each refusal in the order the checks run.
 */
#include "vorma-sync-core/envelope_sender.h"

#include <gtest/gtest.h>

#include "vorma-sync-core/roster/members.h"
#include "vorma-sync-core/testing/roster_fixture.h"

namespace vorma::sync {
namespace {

using K = SyncErrorKind;
using testing::desktop_a;
using testing::desktop_c;
using testing::phone_b;

// A header from `sender` to `to`, naming roster epoch `epoch` of `roster`.
EnvelopeHeader header_from(const Ed25519KeyPair& signer, const DeviceId& sender,
                           const Roster& roster, std::uint64_t epoch,
                           const std::vector<DeviceId>& to) {
  EnvelopeHeader header;
  header.group_id = roster.group_id;
  header.message_id.fill(0x5a);
  header.sender = sender;
  header.sent_at_ms = 1767000000000;
  header.roster_epoch = epoch;
  // An epoch past the end has no record to hash, so a default digest stands in. verify_sender
  // returns before comparing hashes for such an epoch, so the value does not affect the verdict.
  header.roster_hash =
      epoch < roster.records.size() ? record_hash(roster.records[epoch]) : Digest32{};
  // Seqs follow the position in `to`, starting at 1: two recipients get 1 and 2.
  for (std::size_t i = 0; i < to.size(); ++i)
    header.recipients.push_back({to[i], i + 1});
  header.body_len = 10;
  // Signed after the other fields are filled in, because the signature covers their encoding. The
  // signer is separate from the `sender` id, which lets a test sign in another member's name.
  header.signature = sign_labelled(signer, HashLabel::Envelope, envelope_header_bytes(header));
  return header;
}

// Takes the header by value, so the caller's copy keeps its fields and its old signature.
EnvelopeHeader resigned(EnvelopeHeader header, const Ed25519KeyPair& signer) {
  header.signature = sign_labelled(signer, HashLabel::Envelope, envelope_header_bytes(header));
  return header;
}

TEST(SyncCoreEnvelopeSender, AcceptsAMemberWritingToThisDesktop) {
  const Roster roster = testing::group_of_three();
  const auto verdict =
      verify_sender(testing::desktop_keys_c(), roster, roster.group_id,
                    header_from(testing::keys_a(), desktop_a().id, roster, 2, {desktop_c().id}));
  ASSERT_TRUE(verdict) << verdict.error().text();
  ASSERT_TRUE(std::holds_alternative<SenderAccepted>(*verdict));
  EXPECT_EQ(std::get<SenderAccepted>(*verdict).sender, desktop_a());

  // A phone writes to the desktop that added it, and only to it.
  const auto from_phone =
      verify_sender(testing::desktop_keys_a(), roster, roster.group_id,
                    header_from(testing::keys_b(), phone_b().id, roster, 2, {desktop_a().id}));
  ASSERT_TRUE(from_phone) << from_phone.error().text();
  EXPECT_EQ(std::get<SenderAccepted>(*from_phone).sender, phone_b());
}

TEST(SyncCoreEnvelopeSender, AsksForTheRosterWhenTheSenderSawANewerOne) {
  const Roster roster = testing::group_of_three();
  Key32 seed;
  seed.fill(12);
  const Ed25519KeyPair stranger = ed25519_key_pair_from_seed(seed);
  // The id only has to be absent from the roster.
  const DeviceId stranger_id =
      derive_device_id(stranger.public_key, testing::hex_array<32>(testing::kX25519A));

  // Epoch 5 is past the last one and the sender is unknown, so the verdict is NeedRoster without a
  // signature check; the sender may have joined in a record this roster lacks.
  const auto unknown =
      verify_sender(testing::desktop_keys_c(), roster, roster.group_id,
                    header_from(stranger, stranger_id, roster, 5, {desktop_c().id}));
  ASSERT_TRUE(unknown) << unknown.error().text();
  EXPECT_EQ(std::get<NeedRoster>(*unknown).roster_epoch, 5u);

  // Epoch 3 is the first one past the roster. The sender is a member here, so its signature has to
  // verify before NeedRoster is returned.
  const auto known =
      verify_sender(testing::desktop_keys_c(), roster, roster.group_id,
                    header_from(testing::keys_a(), desktop_a().id, roster, 3, {desktop_c().id}));
  ASSERT_TRUE(known);
  EXPECT_EQ(std::get<NeedRoster>(*known).roster_epoch, 3u);

  // A member's signature is still checked before the receiver goes to fetch.
  const auto forged =
      verify_sender(testing::desktop_keys_c(), roster, roster.group_id,
                    header_from(stranger, desktop_a().id, roster, 3, {desktop_c().id}));
  ASSERT_FALSE(forged);
  EXPECT_EQ(forged.error().kind, K::BadSignature);
}

// Each header passes the checks that come before the one under test, so the expected error also
// proves the order.
TEST(SyncCoreEnvelopeSender, RefusesEachFaultInOrder) {
  const Roster roster = testing::group_of_three();
  const Ed25519KeyPair a = testing::keys_a();
  const Ed25519KeyPair b = testing::keys_b();
  const DeviceId me = desktop_c().id;
  const EnvelopeHeader good = header_from(a, desktop_a().id, roster, 2, {me});
  // Serves both as an unknown sender and as a recipient that is no member.
  DeviceId stranger;
  stranger.bytes.fill(0x77);
  GroupId other_group = roster.group_id;
  other_group[0] ^= 1;

  struct Case {
    const char* name;
    // The receiver varies because a phone writing to two desktops has to be judged by desktop A,
    // the one that added it; there only the number of recipients is wrong.
    DeviceKeys receiver;
    GroupId expected;
    EnvelopeHeader header;
    K error;
  };
  // Desktop C joined at epoch 2, so the same recipient that is accepted at epoch 2 is refused when
  // the header names epoch 1. In the phone and stranger cases C itself is listed as well, which
  // gets the header past the NotRecipient check.
  const Case cases[] = {
      {"the header names another group", testing::desktop_keys_c(), roster.group_id,
       [&] {
         EnvelopeHeader h = good;
         h.group_id = other_group;
         return resigned(h, a);
       }(),
       K::GroupMismatch},
      {"the caller expects another group", testing::desktop_keys_c(), other_group, good,
       K::GroupMismatch},
      {"a roster hash this roster does not hold", testing::desktop_keys_c(), roster.group_id,
       [&] {
         // The epoch still names an existing record, so only the hash comparison can fail.
         EnvelopeHeader h = good;
         h.roster_hash[0] ^= 1;
         return resigned(h, a);
       }(),
       K::RosterPrev},
      {"an unknown sender", testing::desktop_keys_c(), roster.group_id,
       header_from(a, stranger, roster, 2, {me}), K::UnknownSender},
      {"not addressed to this desktop", testing::desktop_keys_c(), roster.group_id,
       header_from(a, desktop_a().id, roster, 2, {desktop_a().id}), K::NotRecipient},
      {"a phone writing to a desktop that did not add it", testing::desktop_keys_c(),
       roster.group_id, header_from(b, phone_b().id, roster, 2, {me}), K::NotRecipient},
      {"a phone writing to two desktops", testing::desktop_keys_a(), roster.group_id,
       header_from(b, phone_b().id, roster, 2, {desktop_a().id, me}), K::NotRecipient},
      {"a recipient added after the named epoch", testing::desktop_keys_c(), roster.group_id,
       header_from(a, desktop_a().id, roster, 1, {me}), K::RecipientNotDesktop},
      {"a phone among the recipients", testing::desktop_keys_c(), roster.group_id,
       header_from(a, desktop_a().id, roster, 2, {me, phone_b().id}), K::RecipientNotDesktop},
      {"a stranger among the recipients", testing::desktop_keys_c(), roster.group_id,
       header_from(a, desktop_a().id, roster, 2, {me, stranger}), K::RecipientNotDesktop},
      {"a changed seq", testing::desktop_keys_c(), roster.group_id,
       [&] {
         // Left unsigned after the edit on purpose: the seq goes from 1 to 2 while the signature
         // covers 1, and no earlier check looks at seqs.
         EnvelopeHeader h = good;
         h.recipients[0].seq += 1;
         return h;
       }(),
       K::BadSignature},
  };
  for (const Case& c : cases) {
    const auto verdict = verify_sender(c.receiver, roster, c.expected, c.header);
    ASSERT_FALSE(verdict) << c.name;
    EXPECT_EQ(verdict.error().kind, c.error) << c.name << ": " << verdict.error().text();
  }
}

} // namespace
} // namespace vorma::sync
