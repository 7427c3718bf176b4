#include "vorma-sync-core/age/bech32.h"

#include <gtest/gtest.h>

#include "vorma-sync-core/age/keys.h"
#include "vorma-sync-core/testing/known_keys.h"

namespace vorma::sync::age {
namespace {

// BIP 173's published test strings.
TEST(SyncCoreBech32, AcceptsThePublishedValidStrings) {
  for (std::string_view text :
       {"A12UEL5L", "a12uel5l",
        "an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1tt5tgs",
        "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw",
        "split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w"}) {
    auto value = bech32_decode(text);
    ASSERT_TRUE(value) << text;
    std::string lower(text);
    for (char& c : lower)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(bech32_encode(value->hrp, value->data), lower) << text;
  }
}

TEST(SyncCoreBech32, RefusesThePublishedInvalidStringsAndMixedCase) {
  for (std::string_view text : {
           "pzry9x0s0muk",    // no separator
           "1pzry9x0s0muk",   // empty prefix
           "x1b4n0q5v",       // a character outside the alphabet
           "li1dgmt3",        // checksum too short
           "A1G7SGD8",        // checksum computed over the upper-case prefix
           "10a06t8",         // empty prefix
           "1qzzfhee",        // empty prefix
           "a12UEL5L",        // mixed case
           "a12uel5m",        // one checksum character changed
           "a1 2uel5l",       // a space
       })
    EXPECT_FALSE(bech32_decode(text)) << text;
}

// An age-keygen identity and the recipient it printed for it.
constexpr std::string_view kIdentity =
    "AGE-SECRET-KEY-18KVKY4VC656S8VNDPZZSVDNKJCTMXYTPEGLQWKZWVXH4A5NHSYLQV3V4X7";
constexpr std::string_view kRecipient =
    "age1a7uc65lnt0xcu7wj9uwvr6d2jev9kepv954pfry9cwklnqrpmaes0w7yw0";

TEST(SyncCoreAgeKeys, ReadsAndWritesTheTextFormsOfAKeyPair) {
  auto secret = parse_identity(kIdentity);
  ASSERT_TRUE(secret);
  EXPECT_EQ(identity_text(*secret), kIdentity);
  EXPECT_EQ(recipient_text(public_key_of(*secret)), kRecipient);
  auto recipient = parse_recipient(kRecipient);
  ASSERT_TRUE(recipient);
  EXPECT_EQ(*recipient, public_key_of(*secret));
}

TEST(SyncCoreAgeKeys, RefusesTextsThatAreNotAKeyOfTheirKind) {
  const std::string short_key = bech32_encode("age", Bytes(31, 7));
  const struct {
    std::string text;
    bool identity;
  } cases[] = {
      {std::string(kRecipient), true},   // a recipient read as an identity
      {std::string(kIdentity), false},   // an identity read as a recipient
      {short_key, false},                // 31 bytes
      {"age1", false},
      {"", true},
      {std::string(kRecipient.substr(0, kRecipient.size() - 1)) + "q", false},
  };
  for (const auto& c : cases) {
    auto parsed = c.identity ? parse_identity(c.text) : parse_recipient(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().kind, SyncErrorKind::BadKey);
  }
}

} // namespace
} // namespace vorma::sync::age
