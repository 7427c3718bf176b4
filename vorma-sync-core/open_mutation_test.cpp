// Seeded mutations of valid envelopes at each layer a peer controls: the raw
// bytes, the age file under a valid signature, and the plaintext under a
// valid age file. Every outcome is an outcome, and every refusal one of the
// errors opening can give.
#include <set>

#include <gtest/gtest.h>

#include "vorma-sync-core/open.h"
#include "vorma-sync-core/testing/byte_mutator.h"
#include "vorma-sync-core/testing/opening_fixture.h"

namespace vorma::sync {
namespace {

using K = SyncErrorKind;
using testing::member_a;
using testing::member_c;

void expect_an_outcome(const std::expected<OpenOutcome, std::string>& outcome) {
  static const std::set<K> refusals = {
      K::Truncated,     K::BadMagic,      K::BadVersion,
      K::Codec,         K::GroupMismatch, K::RosterPrev,
      K::UnknownSender, K::NotRecipient,  K::RecipientNotDesktop,
      K::BadSignature,  K::BadKey,        K::BodyHashMismatch,
      K::Decrypt,       K::TooLarge,      K::KindNotAllowed,
  };
  ASSERT_TRUE(outcome) << outcome.error();
  if (const auto* rejected = std::get_if<Rejected>(&*outcome)) {
    ASSERT_TRUE(refusals.contains(rejected->error.kind)) << rejected->error.debug_form();
  }
}

TEST(SyncCoreOpenEnvelopeRandomInput, MutatedEnvelopesGiveOnlyOutcomes) {
  const Roster roster = testing::opening_group();
  const Bytes payload(3000, 'q');
  const Bytes plaintext = encode_body(1, kCodecDeflate, payload).value();
  const Bytes sealed =
      seal_body(plaintext, std::vector<Key32>{member_c().identity.keys.x25519}).value();
  const Bytes envelope = testing::envelope_with_body(member_a(), roster, {&member_c()}, sealed);
  testing::ByteMutator mutator(0x0e9e1);

  for (int round = 0; round < 3000; ++round) {
    expect_an_outcome(open_envelope(member_c().identity, roster, mutator.mutate(envelope)));
  }
  for (int round = 0; round < 1500; ++round) {
    const Bytes body = mutator.mutate(sealed);
    expect_an_outcome(
        open_envelope(member_c().identity, roster,
                      testing::envelope_with_body(member_a(), roster, {&member_c()}, body)));
  }
  for (int round = 0; round < 500; ++round) {
    const Bytes plain = mutator.mutate(plaintext);
    expect_an_outcome(
        open_envelope(member_c().identity, roster,
                      testing::envelope_with_plaintext(member_a(), roster, {&member_c()}, plain)));
  }
}

} // namespace
} // namespace vorma::sync
