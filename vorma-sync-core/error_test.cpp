/*
 * Fixes the exact wording of SyncCoreError::text(), so rewording a sentence in the code means
 * changing it here too. One table covers the kinds whose sentence is constant or ends in a cause,
 * the other covers Unsupported.
 */
#include "vorma-sync-core/error.h"

#include <gtest/gtest.h>

namespace vorma::sync {
namespace {

TEST(SyncCoreError, DisplaysTheSentenceOfEachVariant) {
  using K = SyncErrorKind;
  struct Case {
    SyncCoreError error;
    std::string_view text;
  };
  // Has one row for each kind except Unsupported, which needs a what and a number. A new kind has
  // to be added by hand, as nothing here walks the enum.
  const Case cases[] = {
      {{K::BadHex}, "invalid hex"},
      {{K::BadLength}, "invalid length"},
      {{K::BadSignature}, "invalid signature"},
      {{K::BadMagic}, "bad magic"},
      {{K::BadVersion}, "unsupported version"},
      {{K::Truncated}, "truncated input"},
      {{K::TooLarge}, "input too large"},
      {{K::NotRecipient}, "this device is not a recipient"},
      {{K::UnknownSender}, "unknown sender"},
      {{K::RecipientNotDesktop}, "recipient is not a desktop"},
      {{K::GroupMismatch}, "group mismatch"},
      {{K::BodyHashMismatch}, "body hash mismatch"},
      {{K::Decrypt, "no identity matched"}, "decryption failed: no identity matched"},
      {{K::RosterEpoch}, "roster epoch out of order"},
      {{K::RosterPrev}, "roster prev hash mismatch"},
      {{K::RosterSigner}, "roster signer not allowed"},
      {{K::RosterFork}, "roster fork"},
      {{K::RosterSubject}, "roster subject not allowed"},
      {{K::RosterJoinSig}, "roster join signature invalid"},
      {{K::RosterRole}, "role and keys disagree"},
      {{K::DeviceIdMismatch}, "device id does not match its keys"},
      {{K::BadKey}, "invalid public key"},
      {{K::Codec}, "codec error"},
      {{K::KindNotAllowed}, "this sender may not send this kind"},
      {{K::Io, "disk full"}, "i/o failed: disk full"},
      {{K::Pairing, "invalid label"}, "pairing failed: invalid label"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.error.text(), c.text);
}

// Builds its errors through sync_fail_unsupported, so the test also shows that the helper stores
// both values.
TEST(SyncCoreError, UnsupportedNamesWhatAndTheNumber) {
  struct Case {
    UnsupportedWhat what;
    std::uint8_t number;
    std::string_view text;
  };
  // Covers the four UnsupportedWhat values; 255, the largest number a std::uint8_t holds, must
  // come out as digits.
  const Case cases[] = {
      {UnsupportedWhat::Kind, 6, "needs a newer version: Kind(6)"},
      {UnsupportedWhat::Version, 7, "needs a newer version: Version(7)"},
      {UnsupportedWhat::Codec, 3, "needs a newer version: Codec(3)"},
      {UnsupportedWhat::Recording, 255, "needs a newer version: Recording(255)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sync_fail_unsupported(c.what, c.number).error().text(), c.text);
}

} // namespace
} // namespace vorma::sync
