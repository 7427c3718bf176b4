/*
 * Pins the binary envelope header format from both sides: what the encoder writes, what the parser
 * accepts or refuses, and which bytes the signature covers. The tests start from sample_header()
 * or from kHeader, the same header as hex, so a change to either must be matched in the other. By
 * the offsets used here, the count byte is at 101, entries of 24 bytes start at 102, and the body
 * length, body hash and 64-byte signature follow. The parser does not check signatures, so tests
 * may edit bytes freely and call verify_envelope_signature separately.
 */
#include "vorma-sync-core/envelope_header.h"

#include <random>

#include <gtest/gtest.h>

#include "vorma-sync-core/signature.h"
#include "vorma-sync-core/testing/known_keys.h"

namespace vorma::sync {
namespace {

using testing::hex_array;
using K = SyncErrorKind;

// Two recipients, signed by desktop A; the bytes were written independently.
constexpr std::string_view kHeader =
    "5653453101000102030405060708090a0b0c0d0e0f11111111111111111111111111111111401cc2f2c08bfb2aa1"
    "87713e6c4a434a0000019b69684600000000000000000322222222222222222222222222222222222222222222"
    "2222222222222222222202e7687a129a6ce601def75a647c081a6000000000000000013333333333333333333333"
    "3333333333ffffffffffffffff00000000000004d244444444444444444444444444444444444444444444444444"
    "44444444444444dfede4166fbd2afff548dada9a7006f95c7613f18f21f537da62b1ce81429e2058db05edc0ba11"
    "3ac6b61543f5f423ca87177481969a17a76daab15fb74df008";

// Builds in code the header that kHeader spells out. Each field has its own pattern, so a swapped
// or shifted field shows up in the hex.
EnvelopeHeader sample_header() {
  EnvelopeHeader header;
  for (std::size_t i = 0; i < header.group_id.size(); ++i)
    header.group_id[i] = static_cast<std::uint8_t>(i);
  header.message_id.fill(0x11);
  header.sender = testing::desktop_a().id;
  header.sent_at_ms = 1767000000000;
  header.roster_epoch = 3;
  header.roster_hash.fill(0x22);
  DeviceId other;
  other.bytes.fill(0x33);
  // The second seq is the largest 64-bit value and encodes as eight ff bytes, which shows that the
  // full range survives.
  header.recipients = {{testing::phone_b().id, 1}, {other, UINT64_MAX}};
  header.body_len = 1234;
  header.body_hash.fill(0x44);
  // Signing comes last because the signature covers the encoding of the fields set above; a field
  // changed after this line would no longer match it.
  header.signature =
      sign_labelled(testing::keys_a(), HashLabel::Envelope, envelope_header_bytes(header));
  return header;
}

// Encodes the sample header with `count` recipients instead of two. The old signature is kept and
// no longer fits, which parsing does not notice. The ids differ in their first byte because a
// repeated id is refused with Codec, the same kind as a count out of range; with 33 entries the
// refusal must therefore come from the count.
Bytes with_recipients(std::size_t count) {
  EnvelopeHeader header = sample_header();
  header.recipients.clear();
  for (std::size_t i = 0; i < count; ++i) {
    DeviceId id;
    id.bytes[0] = static_cast<std::uint8_t>(i);
    header.recipients.push_back({id, i + 1});
  }
  return encode_envelope_header(header);
}

TEST(SyncCoreEnvelopeHeader, EncodesTheLayoutAnIndependentWriterProduces) {
  const EnvelopeHeader header = sample_header();
  const Bytes encoded = encode_envelope_header(header);
  EXPECT_EQ(to_hex(encoded), kHeader);
  // With two recipients the whole header takes 206 + 48 = 254 bytes. The signed part below takes
  // 142 + 48 = 190, and the 64 bytes between them are the signature.
  EXPECT_EQ(encoded.size(), 206u + 24u * 2);
  EXPECT_EQ(envelope_header_bytes(header).size(), 142u + 24u * 2);
}

TEST(SyncCoreEnvelopeHeader, ParsesItsOwnEncodingAndStopsBeforeTheBody) {
  const EnvelopeHeader header = sample_header();
  // 32 is the largest count accepted, as 33 is refused below. The header lengths come to 230, 254
  // and 974 bytes.
  for (std::size_t count : {1u, 2u, 32u}) {
    Bytes envelope = with_recipients(count);
    const std::size_t header_len = envelope.size();
    envelope.insert(envelope.end(), {0xde, 0xad, 0xbe, 0xef}); // the body is not looked at
    const auto parsed = parse_envelope_header(envelope);
    ASSERT_TRUE(parsed) << count << ": " << parsed.error().text();
    EXPECT_EQ(parsed->header_len, header_len);
    EXPECT_EQ(parsed->header.recipients.size(), count);
    EXPECT_EQ(encode_envelope_header(parsed->header),
              Bytes(envelope.begin(), envelope.begin() + header_len));
  }
  const auto known = parse_envelope_header(testing::hex_bytes(kHeader));
  ASSERT_TRUE(known);
  EXPECT_EQ(known->header, header);
  EXPECT_TRUE(verify_envelope_signature(known->header, testing::keys_a().public_key));
}

TEST(SyncCoreEnvelopeHeader, RefusesEachMalformedShapeInOrder) {
  const Bytes good = testing::hex_bytes(kHeader);
  // Each call edits a fresh copy, so a case carries exactly one changed byte.
  auto edit = [&](std::size_t at, std::uint8_t value) {
    Bytes bytes = good;
    bytes[at] = value;
    return bytes;
  };
  auto cut = [&](std::size_t size) { return Bytes(good.begin(), good.begin() + size); };
  const DeviceId first = sample_header().recipients[0].id;
  Bytes repeated = good;
  // Writes the first recipient's id over the second's, which starts at 102 + 24 = 126. The seqs
  // still differ, so the id alone makes a repeat.
  std::copy(first.bytes.begin(), first.bytes.end(), repeated.begin() + 102 + 24);
  struct Case {
    const char* name;
    Bytes bytes;
    SyncCoreError error;
  };
  // The cases also fix the order of checks. Three wrong bytes are Truncated rather than BadMagic,
  // so the length comes before the magic; version 2 with nothing after it is Unsupported rather
  // than Truncated, so the version comes before the remaining length. A count of 3 needs 278 bytes
  // where only 254 exist.
  const Case cases[] = {
      {"empty", {}, {K::Truncated}},
      {"three bytes", cut(3), {K::Truncated}},
      {"three bytes of another magic", Bytes{'X', 'S', 'E'}, {K::Truncated}},
      {"exactly the magic", cut(4), {K::Truncated}},
      {"another magic", edit(3, '2'), {K::BadMagic}},
      {"roster magic", Bytes{'V', 'S', 'R', '1', 1}, {K::BadMagic}},
      {"version 0", edit(4, 0), {K::BadVersion}},
      {"version 7", edit(4, 7), {K::Unsupported, {}, UnsupportedWhat::Version, 7}},
      {"version 2 with nothing after it",
       Bytes{'V', 'S', 'E', '1', 2},
       {K::Unsupported, {}, UnsupportedWhat::Version, 2}},
      {"fixed part cut short", cut(101), {K::Truncated}},
      {"no recipients", edit(101, 0), {K::Codec}},
      {"33 recipients", with_recipients(33), {K::Codec}},
      {"count beyond the bytes", edit(101, 3), {K::Truncated}},
      {"recipient list cut short", cut(102 + 24 + 10), {K::Truncated}},
      {"no body length", cut(102 + 48), {K::Truncated}},
      {"signature one byte short", cut(good.size() - 1), {K::Truncated}},
      {"a repeated recipient", repeated, {K::Codec}},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_envelope_header(c.bytes);
    ASSERT_FALSE(parsed) << c.name;
    // Compares the whole error, so kinds other than Unsupported must also leave cause, what and
    // number at their defaults.
    EXPECT_EQ(parsed.error(), c.error) << c.name << ": " << parsed.error().text();
  }
  EXPECT_EQ(parse_envelope_header(edit(4, 7)).error().text(), "needs a newer version: Version(7)");
}

TEST(SyncCoreEnvelopeHeader, AnyChangeToTheSignedPartBreaksTheSignature) {
  const Bytes good = testing::hex_bytes(kHeader);
  const Key32 sender = testing::keys_a().public_key;
  // Stops before the signature itself: 254 - 64 = 190 bytes are tried.
  const std::size_t signed_len = good.size() - 64;
  for (std::size_t at = 0; at < signed_len; ++at) {
    Bytes bytes = good;
    // Flipping one bit guarantees a different byte, whatever was there before.
    bytes[at] ^= 0x01;
    const auto parsed = parse_envelope_header(bytes);
    if (!parsed) continue; // magic, version and count bytes do not parse at all
    EXPECT_EQ(verify_envelope_signature(parsed->header, sender).error().kind, K::BadSignature)
        << "byte " << at;
  }
  const auto parsed = parse_envelope_header(good);
  EXPECT_EQ(verify_envelope_signature(parsed->header, testing::keys_b().public_key).error().kind,
            K::BadSignature);
}

// Seeded mutations of a valid header: every outcome is a header or one of the
// parser's own errors, and whatever parses encodes back to the bytes it came from.
TEST(SyncCoreEnvelopeHeader, SurvivesMutatedInput) {
  const Bytes good = testing::hex_bytes(kHeader);
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(0x5e1);
  for (int round = 0; round < 20000; ++round) {
    Bytes bytes = good;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      switch (random() % 4) {
      case 0:
        if (!bytes.empty()) bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        break;
      // The new size lies between 0 and the current size, so this step can empty the buffer; that
      // is why the other edits test the size before indexing.
      case 1: bytes.resize(random() % (bytes.size() + 1)); break;
      case 2: bytes.insert(bytes.end(), random() % 64, static_cast<std::uint8_t>(random())); break;
      case 3:
        // Counts from 0 to 39 reach zero, the accepted range and values above 32, which a random
        // byte at a random place would seldom hit.
        if (bytes.size() > 101) bytes[101] = static_cast<std::uint8_t>(random() % 40);
        break;
      }
    }
    const auto parsed = parse_envelope_header(bytes);
    if (parsed) {
      ASSERT_LE(parsed->header_len, bytes.size());
      // Only the first header_len bytes are compared, since appended bytes count as body.
      ASSERT_EQ(encode_envelope_header(parsed->header),
                Bytes(bytes.begin(), bytes.begin() + parsed->header_len));
      continue;
    }
    const K kind = parsed.error().kind;
    ASSERT_TRUE(kind == K::Truncated || kind == K::BadMagic || kind == K::BadVersion ||
                kind == K::Unsupported || kind == K::Codec)
        << parsed.error().text();
  }
}

} // namespace
} // namespace vorma::sync
