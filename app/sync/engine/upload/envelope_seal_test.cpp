/*
 * Checks sealing from both ends: envelopes are sealed as one member, then parsed, verified and
 * opened with the recipients' own secrets. Three tests cover a small body for two recipients, a
 * body large enough for the threaded deflate, and the requests that must be refused. The members
 * and the roster come from the shared opening fixture, and a helper runs deflate and seal in
 * sequence for most cases.
 */
#include "app/sync/engine/upload/envelope_seal.h"

#include <gtest/gtest.h>

#include "vorma-core/error.h"
#include "vorma-sync-core/age/file.h"
#include "vorma-sync-core/testing/opening_fixture.h"

namespace vorma::app::sync {
namespace {

using vorma::sync::testing::member_a;
using vorma::sync::testing::member_c;
using vorma::sync::testing::member_d;
using vorma::sync::testing::member_p;

// 5000 equal bytes, so that deflating visibly shrinks the payload.
const vorma::sync::DecodedBody kChangeset{.kind = 1, .payload = vorma::sync::Bytes(5000, 'r')};

MessageId message_id() {
  MessageId id{};
  id.fill(0x42);
  return id;
}

// A failure in deflate_body returns early, so a kind refused there never reaches seal_envelope.
// The default roster is a temporary that lives until the caller's full expression ends, long
// enough for the reference SealRequest keeps.
vorma::sync::SyncResult<SealedEnvelope>
seal_for(const std::vector<vorma::sync::EnvelopeRecipient>& to,
         const vorma::sync::DecodedBody& body = kChangeset,
         const vorma::sync::Roster& roster = vorma::sync::testing::opening_group_with_d()) {
  VORMA_ASSIGN_OR_RETURN(auto plain, deflate_body(body.kind, body.payload));
  return seal_envelope({.sender = member_a().identity.keys,
                        .roster = roster,
                        .recipients = to,
                        .plain = plain,
                        .sent_at_ms = 1'767'000'000'123,
                        .message_id = message_id()});
}

TEST(EnvelopeSeal, EachRecipientOpensTheDeflatedBodyUnderTheSignedHeader) {
  // Different numbers for the two recipients let the comparison below catch any mix-up of order or
  // number.
  const std::vector<vorma::sync::EnvelopeRecipient> to = {{member_d().record.id, 3},
                                                          {member_c().record.id, 9}};
  const auto sealed = seal_for(to);
  ASSERT_TRUE(sealed) << sealed.error().text();
  const auto parsed = vorma::sync::parse_envelope_header(sealed->file);
  ASSERT_TRUE(parsed);
  // The header parsed from the file must equal the returned one, which fails if the bytes in front
  // of the body were written before length, hash and signature were set.
  EXPECT_EQ(parsed->header, sealed->header);
  EXPECT_EQ(sealed->header.recipients, to);
  EXPECT_EQ(sealed->header.message_id, message_id());
  EXPECT_EQ(sealed->header.sender, member_a().record.id);
  EXPECT_EQ(sealed->header.sent_at_ms, 1'767'000'000'123u);
  const auto roster = vorma::sync::testing::opening_group_with_d();
  EXPECT_EQ(sealed->header.group_id, roster.group_id);
  // The epoch and hash must both be those of the fixture roster's newest record.
  EXPECT_EQ(sealed->header.roster_epoch, 3u);
  EXPECT_EQ(sealed->header.roster_hash, vorma::sync::record_hash(roster.records.back()));
  EXPECT_TRUE(vorma::sync::verify_envelope_signature(sealed->header, member_a().record.ed25519));

  // The split uses the parsed length, not the sealer's own, so a wrong amount of reserved room
  // would leave a body that does not open.
  const vorma::sync::ByteView body =
      vorma::sync::ByteView(sealed->file).subspan(parsed->header_len);
  // Each recipient opens the same body bytes with its own secret.
  for (const auto* member : {&member_c(), &member_d()}) {
    const auto opened = vorma::sync::open_envelope_body(
        sealed->header, body, member->identity.age_secret, vorma::sync::DeviceRole::Desktop);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(*opened, kChangeset);
  }
  // The plaintext is kind 1 with the deflate codec, smaller than the payload.
  const auto plain = vorma::sync::age::decrypt(body, member_c().identity.age_secret);
  ASSERT_TRUE(plain);
  ASSERT_GE(plain->size(), 2u);
  EXPECT_EQ((*plain)[0], 1);
  EXPECT_EQ((*plain)[1], vorma::sync::kCodecDeflate);
  // Stored without compression, the plaintext would be 5002 bytes and fail this.
  EXPECT_LT(plain->size(), kChangeset.payload.size());
}

TEST(EnvelopeSeal, ALargeBodyDeflatedOnSeveralThreadsOpensWhole) {
  vorma::sync::DecodedBody large{.kind = 2};
  // Stops at the first size of at least 5243201 bytes, well over the 1 MiB limit for a single
  // stream, so the threaded path is taken. The row number makes each stretch of text differ.
  for (int row = 0; large.payload.size() < (5u << 20) + 321; ++row) {
    const std::string text = "{\"pk\":\"" + std::to_string(row) + "\",\"text\":\"line\"},";
    large.payload.insert(large.payload.end(), text.begin(), text.end());
  }
  const auto plain = deflate_body(large.kind, large.payload);
  ASSERT_TRUE(plain) << plain.error().text();
  EXPECT_LT(plain->size(), large.payload.size() / 4);
  const auto sealed = seal_for({{member_c().record.id, 1}}, large);
  ASSERT_TRUE(sealed) << sealed.error().text();
  const auto parsed = vorma::sync::parse_envelope_header(sealed->file);
  ASSERT_TRUE(parsed);
  const auto opened = vorma::sync::open_envelope_body(
      sealed->header, vorma::sync::ByteView(sealed->file).subspan(parsed->header_len),
      member_c().identity.age_secret, vorma::sync::DeviceRole::Desktop);
  ASSERT_TRUE(opened) << opened.error().text();
  // Compares the kind and the entire payload, so a lost, repeated or reordered chunk would show.
  EXPECT_EQ(*opened, large);
}

TEST(EnvelopeSeal, WhatADesktopMayNotSealIsRefused) {
  using vorma::sync::SyncErrorKind;
  const vorma::sync::EnvelopeRecipient c{member_c().record.id, 1};
  struct Case {
    std::string name;
    std::vector<vorma::sync::EnvelopeRecipient> to;
    vorma::sync::DecodedBody body;
    SyncErrorKind error;
  };
  // In the phone case the other recipient is valid, which shows that one wrong entry is enough to
  // refuse the request.
  const std::vector<Case> cases = {
      {"staged recording", {c}, {.kind = 5, .payload = {1}}, SyncErrorKind::KindNotAllowed},
      {"a phone", {c, {member_p().record.id, 1}}, kChangeset, SyncErrorKind::RecipientNotDesktop},
      {"no member", {{vorma::sync::DeviceId{}, 1}}, kChangeset, SyncErrorKind::RecipientNotDesktop},
      {"twice", {c, c}, kChangeset, SyncErrorKind::Codec},
      {"nobody", {}, kChangeset, SyncErrorKind::Codec},
  };
  for (const Case& test : cases) {
    // Names the table row in a failure message, since the assertions are the same for each.
    SCOPED_TRACE(test.name);
    const auto sealed = seal_for(test.to, test.body);
    ASSERT_FALSE(sealed);
    EXPECT_EQ(sealed.error().kind, test.error);
  }
  // The payload is empty here, yet the error is about the kind: that check comes before the
  // payload is looked at.
  EXPECT_EQ(seal_for({c}, {.kind = 5, .payload = {}}).error().text(),
            "this sender may not send this kind");

  // A plaintext made elsewhere is checked again when it is sealed.
  const struct {
    const char* name;
    vorma::sync::Bytes plain;
    // These go straight to seal_envelope, past deflate_body's own kind check. {5, 0, 1} is long
    // enough and fails on its first byte; {1} fails on length before its kind is considered.
    SyncErrorKind error;
  } plains[] = {{"staged recording", {5, 0, 1}, SyncErrorKind::KindNotAllowed},
                {"no codec byte", {1}, SyncErrorKind::Codec},
                {"empty", {}, SyncErrorKind::Codec}};
  const std::vector<vorma::sync::EnvelopeRecipient> to = {c};
  for (const auto& test : plains) {
    SCOPED_TRACE(test.name);
    const auto sealed = seal_envelope({.sender = member_a().identity.keys,
                                       .roster = vorma::sync::testing::opening_group_with_d(),
                                       .recipients = to,
                                       .plain = test.plain,
                                       .sent_at_ms = 1,
                                       .message_id = message_id()});
    ASSERT_FALSE(sealed);
    EXPECT_EQ(sealed.error().kind, test.error);
  }
}

} // namespace
} // namespace vorma::app::sync
