/*
 * Drives the roster chain through valid and faulty genesis records, appends, forks, removals and
 * encoded chains. Most faults sit in tables that pair one altered record or byte string with the
 * error kind expected for it. Altered records are often signed again, so the refusal comes from
 * the changed field and not from a stale signature. Append tests also compare the records
 * afterwards, because an error has to leave the roster as it was.
 */
#include "vorma-sync-core/roster/chain.h"


#include <gtest/gtest.h>

#include "vorma-sync-core/roster/members.h"
#include "vorma-sync-core/testing/byte_mutator.h"
#include "vorma-sync-core/testing/roster_fixture.h"

namespace vorma::sync {
namespace {

using K = SyncErrorKind;
using testing::desktop_keys_a;
using testing::desktop_keys_c;

// Sets the signer before signing, as the signature must be made over the record in its final form.
RosterRecord resigned(RosterRecord record, const DeviceKeys& keys) {
  record.signer = keys.id();
  record.signature = sign_labelled(keys.signing, HashLabel::Roster, roster_signed_bytes(record));
  return record;
}

TEST(SyncCoreRosterChain, AcceptsAValidGenesisAndRefusesEachFault) {
  const RosterRecord good = testing::genesis_of_a();
  ASSERT_TRUE(check_genesis(good));
  // Applies one change to a copy of the good genesis and signs it again as A, so a single fault
  // remains.
  auto with = [&](auto change) {
    RosterRecord record = good;
    change(record);
    return resigned(record, desktop_keys_a());
  };
  const DeviceRecord phone = testing::phone_b();
  struct Case {
    const char* name;
    RosterRecord record;
    K error;
  };
  // Several cases also fix the order of the checks: a foreign subject id gives DeviceIdMismatch
  // and a phone subject RosterRole, though in both the signer differs from the subject as well.
  const Case cases[] = {
      {"an Add at epoch 0", with([](RosterRecord& r) { r.action = RosterAction::Add; }),
       K::RosterEpoch},
      {"epoch 1", with([](RosterRecord& r) { r.epoch = 1; }), K::RosterEpoch},
      {"a prev hash", with([](RosterRecord& r) { r.prev_hash[0] = 1; }), K::RosterPrev},
      {"a join signature", with([](RosterRecord& r) { r.join_sig = Signature64{}; }), K::Codec},
      {"a wrong subject id", with([&](RosterRecord& r) { r.subject.id = phone.id; }),
       K::DeviceIdMismatch},
      {"a phone's genesis",
       make_roster_record(desktop_keys_a(), testing::group_one(), 0, {}, RosterAction::Genesis,
                          phone, std::nullopt),
       K::RosterRole},
      {"signed by another device", resigned(good, desktop_keys_c()), K::RosterSigner},
      {"a broken signature",
       [&] {
         // Not signed again, since here the damaged signature is the fault.
         RosterRecord r = good;
         r.signature[0] ^= 1;
         return r;
       }(),
       K::BadSignature},
  };
  for (const Case& c : cases) {
    const auto roster = check_genesis(c.record);
    ASSERT_FALSE(roster) << c.name;
    EXPECT_EQ(roster.error().kind, c.error) << c.name << ": " << roster.error().text();
  }
}

TEST(SyncCoreRosterChain, AppendingTheSameRecordAgainChangesNothing) {
  Roster roster = check_genesis(testing::genesis_of_a()).value();
  const RosterRecord add =
      testing::add_of(roster, desktop_keys_a(), testing::phone_b(), testing::keys_b());
  // Comparing the result with a bool also fails when it holds an error, so no separate check for
  // success is needed.
  EXPECT_EQ(verify_roster_append(roster, add), false);
  EXPECT_EQ(verify_roster_append(roster, add), true);
  // A held record is recognised at any epoch, not just the last: the genesis is at 0 while the
  // roster already ends at 1.
  EXPECT_EQ(verify_roster_append(roster, testing::genesis_of_a()), true);
  EXPECT_EQ(roster.records.size(), 2u);
}

TEST(SyncCoreRosterChain, RefusesEachFaultyAppendAndLeavesTheRosterAsItWas) {
  const Roster three = testing::group_of_three(); // A, phone B, C
  const DeviceKeys a = desktop_keys_a();
  const DeviceKeys c = desktop_keys_c();
  Key32 seed_d;
  seed_d.fill(11);
  const Ed25519KeyPair keys_d = ed25519_key_pair_from_seed(seed_d);
  const DeviceRecord phone_d =
      device_from_keys(keys_d.public_key, std::nullopt, DeviceRole::Phone).value();
  // The sound starting point for the variants below, at epoch 3, the next one after the three held
  // records.
  const RosterRecord add_d = testing::add_of(three, a, phone_d, keys_d);

  // A phone member has no X25519 key, so it can only sign as its own id.
  DeviceKeys phone_as_signer{testing::keys_b(), {}};
  // Epoch and prev hash stay right and the signature is really made with B's key, so what remains
  // to refuse is a phone in the role of signer.
  RosterRecord by_phone = add_d;
  by_phone.signer = testing::phone_b().id;
  by_phone.signature =
      sign_labelled(phone_as_signer.signing, HashLabel::Roster, roster_signed_bytes(by_phone));

  // Keeps C's Ed25519 key and flips one bit of its X25519 key. Built through device_from_keys, the
  // result passes check_device_id and is refused only when it is looked up among the members.
  DeviceRecord other_x = testing::desktop_c();
  other_x.x25519->at(0) ^= 1;
  const DeviceRecord c_other_key =
      device_from_keys(other_x.ed25519, other_x.x25519, DeviceRole::Desktop).value();

  // A smaller group, with A as its only desktop and C as a stranger; two of the cases below need
  // exactly that.
  const Roster a_and_phone = [&] {
    Roster r = check_genesis(testing::genesis_of_a()).value();
    (void)verify_roster_append(r, testing::add_of(r, a, testing::phone_b(), testing::keys_b()))
        .value();
    return r;
  }();

  struct Case {
    const char* name;
    // Refers to one of the rosters above, so the loop has to work on a copy.
    const Roster& roster;
    RosterRecord record;
    K error;
  };
  // Each record is right up to the check it is meant to fail, because verify_roster_append reports
  // the first fault it meets. The second genesis, for one, has a fitting epoch and prev hash and
  // so gets as far as the test of its action.
  const Case cases[] = {
      {"another group", three,
       [&] {
         RosterRecord r = add_d;
         r.group_id[0] ^= 1;
         return resigned(r, a);
       }(),
       K::GroupMismatch},
      {"epoch last + 2", three,
       [&] {
         RosterRecord r = add_d;
         // add_d already has epoch last + 1, so one more leaves a gap of one record.
         r.epoch += 1;
         return resigned(r, a);
       }(),
       K::RosterEpoch},
      {"a wrong prev hash", three,
       [&] {
         RosterRecord r = add_d;
         r.prev_hash[5] ^= 1;
         return resigned(r, a);
       }(),
       K::RosterPrev},
      {"a second genesis", three,
       testing::next_record(three, a, RosterAction::Genesis, phone_d, std::nullopt),
       K::RosterEpoch},
      {"an Add signed by a phone member", three, by_phone, K::RosterSigner},
      {"an Add signed by a stranger", a_and_phone, testing::add_of(a_and_phone, c, phone_d, keys_d),
       K::RosterSigner},
      {"a broken signature", three,
       [&] {
         RosterRecord r = add_d;
         r.signature[10] ^= 1;
         return r;
       }(),
       K::BadSignature},
      {"an Add without a join signature", three,
       testing::next_record(three, a, RosterAction::Add, phone_d, std::nullopt), K::RosterJoinSig},
      {"an Add with another device's join signature", three,
       testing::next_record(three, a, RosterAction::Add, phone_d,
                            testing::join_sig_of(testing::keys_b(), phone_d)),
       K::RosterJoinSig},
      {"an Add of a member", three,
       testing::add_of(three, a, testing::phone_b(), testing::keys_b()), K::RosterSubject},
      {"a Remove with a join signature", three,
       testing::next_record(three, a, RosterAction::Remove, testing::phone_b(),
                            testing::join_sig_of(testing::keys_b(), testing::phone_b())),
       K::Codec},
      {"a Remove of a device with another key", three,
       testing::next_record(three, a, RosterAction::Remove, c_other_key, std::nullopt),
       K::RosterSubject},
      {"a Remove of a stranger", three,
       testing::next_record(three, a, RosterAction::Remove, phone_d, std::nullopt),
       K::RosterSubject},
      {"a Remove of the only desktop while a phone remains", a_and_phone,
       testing::next_record(a_and_phone, a, RosterAction::Remove, testing::desktop_a(),
                            std::nullopt),
       K::RosterSigner},
  };
  for (const Case& c : cases) {
    Roster roster = c.roster;
    const auto appended = verify_roster_append(roster, c.record);
    ASSERT_FALSE(appended) << c.name;
    EXPECT_EQ(appended.error().kind, c.error) << c.name << ": " << appended.error().text();
    // Guards the promise that a refused append changes nothing.
    EXPECT_EQ(roster.records, c.roster.records) << c.name;
  }
}

TEST(SyncCoreRosterChain, AnotherHistoryAtAHeldEpochIsAForkOnlyWhenValidlySigned) {
  const Roster three = testing::group_of_three();
  // The group before C joined: genesis of A at epoch 0 and phone B at epoch 1. Records built on it
  // get epoch 2, which the full roster already holds.
  const Roster base = [&] {
    Roster r = three;
    r.records.resize(2);
    return r;
  }();
  // C was a member after epoch 2 only; A signed at epoch 2 and may have signed another record.
  Key32 seed_d;
  seed_d.fill(11);
  const Ed25519KeyPair keys_d = ed25519_key_pair_from_seed(seed_d);
  const DeviceRecord phone_d =
      device_from_keys(keys_d.public_key, std::nullopt, DeviceRole::Phone).value();
  // A was a desktop member after epoch 1 and really signed this, so two valid records compete for
  // epoch 2.
  const RosterRecord other = testing::add_of(base, desktop_keys_a(), phone_d, keys_d);
  RosterRecord broken = other;
  broken.signature[0] ^= 1;
  // C's signature is valid, but C joins only with the held record at epoch 2 and so could not sign
  // another one there.
  const RosterRecord by_c = testing::add_of(base, desktop_keys_c(), phone_d, keys_d);
  // Signer and subject agree here, so it passes the first genesis test; the lookup then finds only
  // A after record 0.
  const RosterRecord other_genesis =
      make_roster_record(desktop_keys_c(), testing::group_one(), 0, {}, RosterAction::Genesis,
                         testing::desktop_c(), std::nullopt);
  RosterRecord genesis_by_other = other_genesis;
  // The signature no longer fits the changed subject, yet the error is RosterSigner, because
  // signer and subject are compared first.
  genesis_by_other.subject = testing::desktop_a();

  struct Case {
    const char* name;
    RosterRecord record;
    K error;
  };
  const Case cases[] = {
      {"validly signed", other, K::RosterFork},
      {"badly signed", broken, K::BadSignature},
      {"by a desktop that was no member then", by_c, K::RosterSigner},
      {"another genesis of another desktop", other_genesis, K::RosterSigner},
      {"a genesis signed by another than its subject", genesis_by_other, K::RosterSigner},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so no case depends on the one before.
    Roster roster = three;
    const auto appended = verify_roster_append(roster, c.record);
    ASSERT_FALSE(appended) << c.name;
    EXPECT_EQ(appended.error().kind, c.error) << c.name;
    EXPECT_EQ(roster.records, three.records);
  }
}

TEST(SyncCoreRosterChain, RemovesAndTracksMembers) {
  Roster roster = testing::group_of_three();
  const auto& records = roster.records;
  // A count of 1 covers the genesis alone, hence A and nobody else.
  EXPECT_EQ(members_at(records, 1), std::vector<DeviceRecord>{testing::desktop_a()});
  EXPECT_EQ(members_at(records, 3).size(), 3u);
  EXPECT_EQ(member_added_by(records, testing::phone_b().id), testing::desktop_a().id);
  // C did come in by an Add, but the adder is reported for phones only.
  EXPECT_EQ(member_added_by(records, testing::desktop_c().id), std::nullopt);
  // The epoch is inclusive: 1 covers records 0 and 1, before C joined, and 2 takes in the record
  // that adds C.
  EXPECT_FALSE(desktop_member_at(records, testing::desktop_c().id, 1));
  EXPECT_TRUE(desktop_member_at(records, testing::desktop_c().id, 2));
  // B is a member at that epoch and is left out for its role.
  EXPECT_FALSE(desktop_member_at(records, testing::phone_b().id, 2));

  // A desktop may remove itself while another desktop remains.
  ASSERT_EQ(verify_roster_append(roster, testing::next_record(roster, desktop_keys_c(),
                                                              RosterAction::Remove,
                                                              testing::desktop_a(), std::nullopt)),
            false);
  EXPECT_FALSE(find_member(roster.records, testing::desktop_a().id));
  EXPECT_EQ(find_member(roster.records, testing::desktop_c().id), testing::desktop_c());
  // The removal sits at epoch 3, so a question about epoch 2 still finds A. Older records signed
  // by A can be judged by this even after A has left.
  EXPECT_TRUE(desktop_member_at(roster.records, testing::desktop_a().id, 2));
}

TEST(SyncCoreRosterChain, ChainBytesRoundTripAndMatchAnIndependentWriter) {
  const Roster three = testing::group_of_three();
  const std::vector<RosterRecord> first_two(three.records.begin(), three.records.begin() + 2);
  const Bytes two = encode_chain(first_two);
  // Two 4-byte length prefixes around records of 208 and 240 bytes.
  EXPECT_EQ(two.size(), 4u + 208 + 4 + 240);
  EXPECT_EQ(to_hex(ByteView(two).first(4)), "000000d0");
  // The second prefix starts at 4 + 208 = 212, and f0 is 240.
  EXPECT_EQ(to_hex(ByteView(two).subspan(212, 4)), "000000f0");

  const auto decoded = decode_chain(encode_chain(three.records));
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_EQ(decoded->group_id, testing::group_one());
  EXPECT_EQ(decoded->records, three.records);
}

TEST(SyncCoreRosterChain, DecodingRefusesBrokenChains) {
  const Roster three = testing::group_of_three();
  const Bytes good = encode_chain(three.records);
  std::vector<RosterRecord> repeated = three.records;
  // The copy has epoch 1, which is held by the time it is read, so the append reports it as
  // present and decode_chain refuses it.
  repeated.push_back(repeated[1]);
  Bytes length_too_long = good;
  // Byte 3 is the lowest byte of the first length, so 208 becomes 209 and the slice takes in one
  // byte of the next prefix. Enough bytes follow, so the record decoder has to notice it.
  length_too_long[3] += 1;
  struct Case {
    const char* name;
    Bytes bytes;
    K error;
  };
  // Without its last byte the chain still decodes up to the final record, whose length then
  // exceeds what is left. The chain without a genesis starts with an Add at epoch 1, which
  // check_genesis refuses.
  const Case cases[] = {
      {"empty", {}, K::Truncated},
      {"three length bytes", Bytes{0, 0, 0}, K::Truncated},
      {"a length beyond the bytes", Bytes(good.begin(), good.end() - 1), K::Truncated},
      {"a length longer than its record", length_too_long, K::BadLength},
      {"a trailing partial length",
       [&] {
         // Three whole records are read first; the single byte left over is too short for a
         // length.
         Bytes b = good;
         b.push_back(0);
         return b;
       }(),
       K::Truncated},
      {"a record twice", encode_chain(repeated), K::RosterEpoch},
      {"no genesis first",
       encode_chain(std::vector<RosterRecord>(three.records.begin() + 1, three.records.end())),
       K::RosterEpoch},
  };
  for (const Case& c : cases) {
    const auto roster = decode_chain(c.bytes);
    ASSERT_FALSE(roster) << c.name;
    EXPECT_EQ(roster.error().kind, c.error) << c.name << ": " << roster.error().text();
  }
}

// Seeded mutations of a valid chain: a roster or a sync error, never a crash.
TEST(SyncCoreRosterChain, SurvivesMutatedInput) {
  const Bytes good = encode_chain(testing::group_of_three().records);
  testing::ByteMutator mutator(0xc4a1);
  for (int round = 0; round < 2000; ++round) {
    // Each round starts again from the valid chain, so changes do not pile up.
    const Bytes bytes = mutator.mutate(good);
    const auto roster = decode_chain(bytes);
    if (roster) {
      // Accepted bytes have to encode back to themselves, so a roster has one byte form.
      // Acceptance is possible: a chain cut exactly between two records is a shorter valid chain,
      // as no count is stored.
      ASSERT_EQ(encode_chain(roster->records), bytes);
    }
  }
}

} // namespace
} // namespace vorma::sync
