/*
 * Tests sealing a body and opening it again, with a header whose length and hash match the body.
 * The helper `sealed` builds such a pair, and the tests then change one side, the identity, the
 * sender's role or the plaintext to stop open_envelope_body at a chosen stage. Those stages run in
 * a fixed order: length and hash, decryption, plaintext layout, then whether the role may send the
 * kind. The expected error therefore shows how far an input got.
 */
#include "vorma-sync-core/envelope_body.h"

#include <random>

#include <gtest/gtest.h>
#include <sodium.h>

#include "vorma-sync-core/age/keys.h"
#include "vorma-sync-core/testing/byte_mutator.h"

namespace vorma::sync {
namespace {

using K = SyncErrorKind;

// Header and body are kept apart so that a test can change one without the other. Only body_len
// and body_hash are filled in, the two header fields that open_envelope_body reads; the signature
// stays at its default.
struct Sealed {
  EnvelopeHeader header;
  Bytes body;
};

// A body sealed for the identities' public keys, with a header that signs it.
Sealed sealed(ByteView plaintext, std::initializer_list<Key32> identities) {
  std::vector<Key32> recipients;
  for (const Key32& identity : identities)
    recipients.push_back(age::public_key_of(identity));
  Sealed out;
  out.body = seal_body(plaintext, recipients).value();
  out.header.body_len = out.body.size();
  out.header.body_hash = body_hash(out.body);
  return out;
}

const Key32 kMine = age::generate_identity();
const Key32 kOther = age::generate_identity();

TEST(SyncCoreEnvelopeBody, EveryRecipientOpensWhatIsSealedForIt) {
  const Bytes payload(200000, 'z');
  const Sealed s = sealed(*encode_body(1, kCodecDeflate, payload), {kOther, kMine});
  // Both recipients open the same sealed bytes, whatever their place in the list.
  for (const Key32& identity : {kMine, kOther}) {
    auto opened = open_envelope_body(s.header, s.body, identity, DeviceRole::Desktop);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(*opened, (DecodedBody{1, payload}));
  }
}

TEST(SyncCoreEnvelopeBody, RefusesWhatTheHeaderDoesNotSignBeforeDecrypting) {
  const Sealed s = sealed(*encode_body(2, kCodecStored, Bytes{1, 2, 3}), {kMine});
  // Applies one change to a copy, so the rows do not affect each other.
  const auto with = [&](auto change) {
    Sealed copy = s;
    change(copy);
    return copy;
  };
  // The first two rows fail on the length alone. The others keep the length, so only the digest
  // comparison can refuse them. Had decryption run first, a body of zeros would give Decrypt
  // instead.
  const struct {
    const char* name;
    Sealed input;
    SyncCoreError expected;
  } cases[] = {
      {"one byte more than body_len",
       with([](Sealed& c) { c.body.push_back(0); }),
       {K::BodyHashMismatch}},
      {"one byte less", with([](Sealed& c) { c.body.pop_back(); }), {K::BodyHashMismatch}},
      {"one byte changed",
       with([](Sealed& c) { c.body[c.body.size() / 2] ^= 1; }),
       {K::BodyHashMismatch}},
      // Not even an age file: the hash is checked first all the same.
      {"a substituted body",
       with([](Sealed& c) { std::fill(c.body.begin(), c.body.end(), 0); }),
       {K::BodyHashMismatch}},
      {"a hash for another body",
       with([](Sealed& c) { c.header.body_hash[0] ^= 1; }),
       {K::BodyHashMismatch}},
  };
  for (const auto& c : cases) {
    auto opened = open_envelope_body(c.input.header, c.input.body, kMine, DeviceRole::Desktop);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error(), c.expected) << c.name;
  }
}

TEST(SyncCoreEnvelopeBody, ADecryptionFailureCarriesAgesReason) {
  // Sealed for kOther only, but with a matching header, so the body passes the hash check and
  // fails inside age.
  const Sealed s = sealed(*encode_body(1, kCodecStored, Bytes{}), {kOther});
  auto opened = open_envelope_body(s.header, s.body, kMine, DeviceRole::Desktop);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, K::Decrypt);
  EXPECT_EQ(opened.error().text(), "decryption failed: no identity matched any of the recipients");
}

// The body hash is SHA-256, the digest libsodium's gives, at every length
// around the hash's 64-byte blocks and beyond.
TEST(SyncCoreEnvelopeBody, TheBodyHashIsTheSha256OfTheBody) {
  // A fixed seed gives the same bodies on every run.
  std::mt19937 random(7);
  // SHA-256 padding needs one byte and an eight-byte length: 55 + 1 + 8 = 64 still fits one block,
  // while 56 spills into a second. 63, 64 and 65 straddle the block itself, and the last size is a
  // mebibyte plus three bytes, not a whole number of blocks.
  for (std::size_t size : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 1000u, (1u << 20) + 3}) {
    Bytes body(size);
    for (auto& b : body)
      b = static_cast<std::uint8_t>(random());
    Digest32 expected{};
    crypto_hash_sha256(expected.data(), body.data(), body.size());
    EXPECT_EQ(body_hash(body), expected) << size;
  }
}

// A body opened with its chunks decrypted through a runner opens the same.
TEST(SyncCoreEnvelopeBody, ARunnerOpensTheSameBody) {
  Bytes payload(200000);
  for (std::size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<std::uint8_t>(i * 7919 % 251);
  const auto plain = encode_body(1, kCodecDeflate, payload).value();
  const Sealed s = sealed(plain, {kMine});
  // Runs the parts one at a time from last to first: for n = 3 the calls are (2, 3), (1, 2), (0,
  // 1). The result must not depend on that order. The loop tests i before decrementing it, so the
  // unsigned index is not used after it wraps.
  const PartRunner backwards = [](std::size_t n, const auto& work) {
    for (std::size_t i = n; i-- > 0;)
      work(i, i + 1);
  };
  auto opened = open_envelope_body(s.header, s.body, kMine, DeviceRole::Desktop, backwards);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->payload, payload);
  EXPECT_EQ(opened->kind, 1);
}

TEST(SyncCoreEnvelopeBody, StagedRecordingsComeFromPhonesAndOnlyThey) {
  // Kind 5 is the staged recording. The rule is an equality, phone sender if and only if kind 5,
  // so the table has rows that break it from either side.
  const struct {
    std::uint8_t kind;
    DeviceRole sender;
    bool allowed;
  } cases[] = {
      {1, DeviceRole::Desktop, true},  {2, DeviceRole::Desktop, true},
      {3, DeviceRole::Desktop, true},  {4, DeviceRole::Desktop, true},
      {5, DeviceRole::Desktop, false}, {5, DeviceRole::Phone, true},
      {1, DeviceRole::Phone, false},   {4, DeviceRole::Phone, false},
  };
  for (const auto& c : cases) {
    // The payload is a single byte because the kind check does not look into it.
    const Sealed s = sealed(*encode_body(c.kind, kCodecDeflate, Bytes{'p'}), {kMine});
    auto opened = open_envelope_body(s.header, s.body, kMine, c.sender);
    const std::string name = "kind " + std::to_string(c.kind) +
                             (c.sender == DeviceRole::Phone ? " from a phone" : " from a desktop");
    if (c.allowed) {
      ASSERT_TRUE(opened) << name << ": " << opened.error().text();
      EXPECT_EQ(opened->kind, c.kind) << name;
    } else {
      ASSERT_FALSE(opened) << name;
      EXPECT_EQ(opened.error(), SyncCoreError{K::KindNotAllowed}) << name;
    }
  }
}

TEST(SyncCoreEnvelopeBody, PlaintextErrorsComeBeforeTheKindCheck) {
  // The sender is a desktop, which may not send kind 5. The rows with that kind would give
  // KindNotAllowed if the role were checked first; their layout errors show that the plaintext is
  // read before it.
  const struct {
    Bytes plaintext;
    SyncCoreError expected;
  } cases[] = {
      {{5}, {K::Truncated}},
      {{7, 0}, {K::Unsupported, {}, UnsupportedWhat::Kind, 7}},
      {{5, 1}, {K::Codec}},
      {{5, 2, 0xff}, {K::Codec}},
  };
  for (const auto& c : cases) {
    const Sealed s = sealed(c.plaintext, {kMine});
    auto opened = open_envelope_body(s.header, s.body, kMine, DeviceRole::Desktop);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), c.expected) << c.expected.text();
  }
  EXPECT_EQ(SyncCoreError(K::Unsupported, {}, UnsupportedWhat::Kind, 7).text(),
            "needs a newer version: Kind(7)");
}

TEST(SyncCoreEnvelopeBody, RefusesToSealForNoneOrALowOrderKey) {
  EXPECT_EQ(seal_body(Bytes{1, 0}, {}), sync_fail(K::BadKey));
  const Key32 zero[] = {Key32{}};
  EXPECT_EQ(seal_body(Bytes{1, 0}, zero), sync_fail(K::BadKey));
}

// Damage that passes the hash check (a sender who signs a broken body) gives
// only decryption or body errors.
TEST(SyncCoreEnvelopeBodyRandomInput, MutatedSignedBodiesGiveOnlyBodyErrors) {
  testing::ByteMutator mutator(48);
  // Just over three of age's 64 KiB chunks, so the stored sample spans several chunks and damage
  // can fall in different ones.
  Bytes text(3 * 65536 + 100);
  // Letters advance by seven and shift by one more every 300 bytes, so the text is not one 26-byte
  // pattern repeated.
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<std::uint8_t>('a' + (i * 7 + i / 300) % 26);
  const Sealed samples[] = {sealed(*encode_body(1, kCodecDeflate, text), {kMine}),
                            sealed(*encode_body(3, kCodecStored, text), {kOther, kMine})};
  for (int round = 0; round < 400; ++round) {
    // The sample alternates every round and the damaged range every two: rounds 0 and 1 hit the
    // front of each sample, rounds 2 and 3 the whole body.
    Sealed s = samples[round % 2];
    // Half the rounds damage the age header at the front.
    s.body = mutator.mutate(s.body, round % 4 < 2 ? 300 : s.body.size());
    // The header is made to match the damaged body. Without this, changed bodies would stop at
    // BodyHashMismatch, which is not among the kinds accepted below.
    s.header.body_len = s.body.size();
    s.header.body_hash = body_hash(s.body);
    auto opened = open_envelope_body(s.header, s.body, kMine, DeviceRole::Desktop);
    // Opening successfully is allowed; the test only limits which errors may appear.
    if (opened) continue;
    const K kind = opened.error().kind;
    EXPECT_TRUE(kind == K::Decrypt || kind == K::Truncated || kind == K::Codec ||
                kind == K::Unsupported || kind == K::TooLarge || kind == K::KindNotAllowed)
        << round << ": " << opened.error().text();
    if (kind == K::Decrypt) {
      EXPECT_FALSE(opened.error().cause.empty()) << round;
    }
  }
}

} // namespace
} // namespace vorma::sync
