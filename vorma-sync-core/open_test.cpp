/*
 * Builds envelopes between the fixture's members, opens them with open_envelope and compares the
 * outcome, mostly as the one-line text that describe makes of it. Small helpers alter copies of a
 * good envelope, while the fixture seals chosen plaintexts to reach the checks that run after
 * decryption. The last test covers the rules for a recipient list on its own.
 */
#include "vorma-sync-core/open.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "vorma-sync-core/recipients.h"
#include "vorma-sync-core/testing/opening_fixture.h"

namespace vorma::sync {
namespace {

using testing::member_a;
using testing::member_c;
using testing::member_d;
using testing::member_p;

// One line per outcome, so a table can name what it expects.
std::string describe(const std::expected<OpenOutcome, std::string>& outcome) {
  // The outer error is a failure of the desktop's own state, such as a missing roster, and not a
  // verdict on the envelope.
  if (!outcome) return "failure: " + outcome.error();
  // std::visit needs an overload for each alternative, so a type added to OpenOutcome does not
  // compile here until it has its own line.
  struct {
    std::string operator()(const Opened& o) const {
      return fmt::format("Opened(kind {}, {} bytes)", o.envelope.kind, o.envelope.payload.size());
    }
    std::string operator()(const Rejected& r) const { return "Rejected(" + r.error.debug_form() + ")"; }
    std::string operator()(const NeedsRoster& n) const { return fmt::format("NeedsRoster({})", n.epoch); }
    std::string operator()(const NeedsUpdate& n) const {
      return "NeedsUpdate(" + unsupported_form(n.what, n.number) + ")";
    }
  } visit;
  return std::visit(visit, *outcome);
}

// Ten bytes, which is where "10 bytes" in the expected lines comes from.
const Bytes kPayload = {'h', 'e', 'l', 'l', 'o', ' ', 's', 'y', 'n', 'c'};

Bytes from_a_to_c(std::uint8_t kind = 1, std::uint8_t codec = kCodecDeflate,
                  const Bytes& payload = kPayload) {
  return testing::envelope_of(member_a(), testing::opening_group(), {&member_c()}, kind, codec,
                              payload);
}

// The helper works on its own copy, so one good envelope can serve many cases. The index must lie
// inside the bytes.
Bytes changed(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes[at] = value;
  return bytes;
}

Bytes cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

Bytes with_extra_byte(Bytes bytes) {
  bytes.push_back(0);
  return bytes;
}

TEST(SyncCoreOpenEnvelope, OpensWhatAMemberSealedForThisDesktop) {
  const Roster roster = testing::opening_group();
  const Bytes envelope = from_a_to_c();
  const auto outcome = open_envelope(member_c().identity, roster, envelope);
  ASSERT_TRUE(outcome) << outcome.error();
  const auto* opened = std::get_if<Opened>(&*outcome);
  ASSERT_NE(opened, nullptr) << describe(outcome);
  EXPECT_EQ(opened->envelope.kind, 1);
  EXPECT_EQ(opened->envelope.payload, kPayload);
  // The returned header must equal a separate parse of the same envelope.
  EXPECT_EQ(opened->envelope.header, parse_envelope_header(envelope)->header);
}

TEST(SyncCoreOpenEnvelope, NeedsTheStoredRosterFirst) {
  const struct {
    const char* name;
    // Holds either a load that found no roster, as an empty optional, or the error text of a load
    // that failed. The text must come through unchanged.
    StoredRoster stored;
    std::string expected;
  } cases[] = {
      {"no stored roster", std::optional<Roster>{}, "failure: sync: no roster"},
      {"the load failed", std::unexpected(std::string("sync: stored roster not base64: x")),
       "failure: sync: stored roster not base64: x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe(open_envelope(member_c().identity, c.stored, from_a_to_c())), c.expected)
        << c.name;
}

TEST(SyncCoreOpenEnvelope, SortsEachFaultIntoItsOutcome) {
  const Roster roster = testing::opening_group();
  const Bytes good = from_a_to_c();
  // The header ends with the signature, so header_len - 1 is the signature's last byte and the
  // body starts at header_len.
  const std::size_t header_len = parse_envelope_header(good)->header_len;
  // Sealed for D's age key while the header names C: only the decryption tells.
  testing::Member c_with_d_key = member_c();
  // Only the key is swapped and the id stays C's, so the header still names the receiver and the
  // checks before decryption pass.
  c_with_d_key.identity.keys.x25519 = member_d().identity.keys.x25519;
  const Bytes sealed_for_another_key = testing::envelope_of(
      member_a(), roster, {&c_with_d_key}, 1, kCodecDeflate, kPayload);
  // The first plaintext byte is the kind and the second the codec, so {7, 0} is kind 7. The
  // envelope around it is sound, which means these faults show only after the body is decrypted.
  const auto plain = [&](Bytes plaintext, const testing::Member& from = member_a(),
                         const testing::Member& to = member_c()) {
    return testing::envelope_with_plaintext(from, roster, {&to}, plaintext);
  };

  // The cases follow the order of the checks: header, sender, body hash, decryption, then kind and
  // codec. Byte 3 is the last of the magic, byte 4 the version and byte 101 the recipient count,
  // so a cut to 101 bytes ends just before the count. Changing the version also breaks the
  // signature, yet the version is what gets reported, because the header is parsed before the
  // sender is verified.
  const struct {
    const char* name;
    Bytes envelope;
    const testing::Member& receiver;
    // A number above the known range asks for an update, as version 2, kind 7 and codec 3 do. A
    // zero version or kind is refused for good.
    std::string expected;
  } cases[] = {
      {"a kind 1 change set", good, member_c(), "Opened(kind 1, 10 bytes)"},
      {"a phone's recording to the desktop that added it",
       testing::envelope_of(member_p(), roster, {&member_a()}, 5, kCodecStored, kPayload),
       member_a(), "Opened(kind 5, 10 bytes)"},
      {"only the magic", Bytes{'V', 'S', 'E', '1'}, member_c(), "Rejected(Truncated)"},
      {"three bytes", Bytes{'V', 'S', 'E'}, member_c(), "Rejected(Truncated)"},
      {"another magic", changed(good, 3, '2'), member_c(), "Rejected(BadMagic)"},
      {"101 bytes of a good start", cut(good, 101), member_c(), "Rejected(Truncated)"},
      {"version 0", changed(good, 4, 0), member_c(), "Rejected(BadVersion)"},
      {"version 2", changed(good, 4, 2), member_c(), "NeedsUpdate(Version(2))"},
      {"recipient count 0", changed(good, 101, 0), member_c(), "Rejected(Codec)"},
      {"recipient count 33", changed(good, 101, 33), member_c(), "Rejected(Codec)"},
      {"one byte short of the signature", cut(good, header_len - 1), member_c(),
       "Rejected(Truncated)"},
      {"a flipped signature byte", changed(good, header_len - 1, good[header_len - 1] ^ 1),
       member_c(), "Rejected(BadSignature)"},
      {"opened by a desktop it was not sent to", good, member_a(), "Rejected(NotRecipient)"},
      {"a flipped body byte", changed(good, good.size() - 5, good[good.size() - 5] ^ 1),
       member_c(), "Rejected(BodyHashMismatch)"},
      {"one byte added to the body", with_extra_byte(good), member_c(),
       "Rejected(BodyHashMismatch)"},
      {"no stanza for this desktop's key", sealed_for_another_key, member_c(), "Rejected(Decrypt("},
      {"a plaintext of one byte", plain({1}), member_c(), "Rejected(Truncated)"},
      {"kind 0", plain({0, 0}), member_c(), "Rejected(Codec)"},
      {"kind 7", plain({7, 0}), member_c(), "NeedsUpdate(Kind(7))"},
      {"codec 1", plain({1, 1}), member_c(), "Rejected(Codec)"},
      {"codec 3", plain({1, 3}), member_c(), "NeedsUpdate(Codec(3))"},
      {"a corrupt deflate stream", plain({1, 2, 0xff, 0xff}), member_c(), "Rejected(Codec)"},
      {"kind 5 from a desktop", from_a_to_c(5), member_c(), "Rejected(KindNotAllowed)"},
      {"kind 1 from a phone",
       testing::envelope_of(member_p(), roster, {&member_a()}, 1, kCodecStored, kPayload),
       member_a(), "Rejected(KindNotAllowed)"},
  };
  for (const auto& c : cases) {
    const std::string got = describe(open_envelope(c.receiver.identity, roster, c.envelope));
    // Only the start is compared, because the decryption error carries further text after
    // "Decrypt(". The other expected lines are written out in full.
    EXPECT_TRUE(got.starts_with(c.expected)) << c.name << ": " << got;
  }
}

TEST(SyncCoreOpenEnvelope, TheSameBytesOpenOnceTheRosterCatchesUp) {
  // This roster includes D as a member, unlike the one that opening_group gives.
  const Roster longer = testing::opening_group_with_d();
  const Bytes from_d = testing::envelope_of(member_d(), longer, {&member_c()}, 1, kCodecDeflate, kPayload);
  // The sender is not in the stored roster, but the envelope was made under a later epoch, so the
  // answer must be to wait for epoch 3 and not a final refusal. The same bytes are then opened
  // with the longer roster.
  EXPECT_EQ(describe(open_envelope(member_c().identity, testing::opening_group(), from_d)),
            "NeedsRoster(3)");
  EXPECT_EQ(describe(open_envelope(member_c().identity, longer, from_d)), "Opened(kind 1, 10 bytes)");
}

TEST(SyncCoreOpenEnvelope, AStoredPayloadMayFillTheLimitAndNoMore) {
  const struct {
    // Counts the payload alone, without the kind and codec bytes.
    std::size_t size;
    std::string expected;
  } cases[] = {
      {kMaxBodyPayload, fmt::format("Opened(kind 1, {} bytes)", kMaxBodyPayload)},
      {kMaxBodyPayload + 1, "Rejected(TooLarge)"},
  };
  for (const auto& c : cases) {
    // The plaintext is put together by hand, with two bytes in front of the payload for kind and
    // codec. The limit applies to what follows them, so kMaxBodyPayload + 2 plaintext bytes still
    // open and one more is refused.
    Bytes plaintext(c.size + 2, 'x');
    plaintext[0] = 1;
    plaintext[1] = kCodecStored;
    const Bytes envelope = testing::envelope_with_plaintext(member_a(), testing::opening_group(),
                                                            {&member_c()}, plaintext);
    EXPECT_EQ(describe(open_envelope(member_c().identity, testing::opening_group(), envelope)),
              c.expected);
  }
}

TEST(SyncCoreRecipients, AreOneToThirtyTwoDistinctIds) {
  // Byte 15 numbers the ids from 1, so the 33 ids of the longest case are all different and that
  // list can only fail by its count.
  const auto ids = [](std::size_t count, bool repeat_first = false) {
    std::vector<DeviceId> out(count);
    for (std::size_t i = 0; i < count; ++i)
      out[i].bytes[15] = static_cast<std::uint8_t>(i + 1);
    // The last id becomes a copy of the first, so ids(2, true) is two equal ids. The count check
    // keeps back and front off an empty list.
    if (repeat_first && count > 1) out.back() = out.front();
    return out;
  };
  const struct {
    const char* name;
    std::vector<DeviceId> ids;
    bool ok;
  } cases[] = {
      {"none", ids(0), false},       {"one", ids(1), true},
      {"32 distinct", ids(32), true}, {"33", ids(33), false},
      {"two equal", ids(2, true), false},
  };
  for (const auto& c : cases) {
    const SyncStatus checked = check_recipients_unique(c.ids);
    EXPECT_EQ(checked.has_value(), c.ok) << c.name;
    if (!checked) {
      // Too few, too many and repeated ids all give the same error kind.
      EXPECT_EQ(checked.error().kind, SyncErrorKind::Codec) << c.name;
    }
  }
}

} // namespace
} // namespace vorma::sync
