/*
 * Checks the reading of claims from an ID token and the two provider rules, first apart and then
 * joined by decode_id_token. Most payloads are written as JSON text and encoded here, so a case
 * shows its content in clear, while faults in the encoding or the dots are put together by hand.
 */
#include "app/auth/id_token.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "vorma-core/base64.h"

namespace vorma::app::auth {
namespace {

using calendar::AccountIdentity;
using calendar::IdTokenClaims;

// The encoder takes bytes, so the text is copied into a vector; a payload may thus hold bytes that
// are not valid UTF-8.
std::string encoded(std::string_view text) {
  return base64url_encode(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A JWS with `payload` as its second piece; the signature is never checked.
OAuthTokens tokens_with_payload(std::string_view payload) {
  OAuthTokens tokens;
  tokens.access_token = "a";
  tokens.id_token = encoded(R"({"alg":"RS256"})") + "." + encoded(payload) + ".c2ln";
  return tokens;
}

TEST(IdTokenClaims, ReadsThePayloadsThreeClaimsAndIgnoresTheRest) {
  // The extra members include a number and a boolean: only the three claims must be text, so other
  // types elsewhere do no harm.
  const auto claims = read_id_token_claims(tokens_with_payload(
      R"({"iss":"https://accounts.google.com","aud":"x","exp":1700000000,"name":"Ann",
          "sub":"1234","email":"ann@example.com","preferred_username":"ann","email_verified":true})"));
  EXPECT_EQ(claims, (IdTokenClaims{"1234", "ann@example.com", "ann"}));

  // `email` is null and `preferred_username` absent; both must come out as none without spoiling
  // `sub`.
  const auto nulls = read_id_token_claims(tokens_with_payload(R"({"sub":"1","email":null})"));
  EXPECT_EQ(nulls, (IdTokenClaims{"1", std::nullopt, std::nullopt}));
}

TEST(IdTokenClaims, ATokenWithTwoPiecesReadsLikeOneWithThree) {
  OAuthTokens tokens;
  // There is no second dot, so the payload must run to the end of the token.
  tokens.id_token = "eyJ9." + encoded(R"({"sub":"x"})");
  EXPECT_EQ(read_id_token_claims(tokens).sub, "x");
}

TEST(IdTokenClaims, AnyFaultGivesEmptyClaims) {
  // Readable as a payload by itself, so a case built on it fails for its one change and not for
  // its content.
  const std::string good = encoded(R"({"sub":"x"})");
  // In the alphabet case, the bytes 0xfb 0xff split into the six-bit values 62, 63 and 60; the
  // first two are written differently in the standard and URL alphabets.
  const std::vector<std::optional<std::string>> id_tokens = {
      std::nullopt,          // no id token
      "",                    // empty
      good,                  // no dot: no payload piece
      "h." + good + "=",     // padding
      "h.eyJzdWIiOiJ4In1.s", // {"sub":"x"} with its unused trailing bits set ("1" for "0")
      "h." + base64_encode(std::vector<std::uint8_t>{0xfb, 0xff}) + ".s", // standard alphabet
      "h." + encoded("not json") + ".s",
      "h." + encoded(R"(["x"])") + ".s",                     // not an object
      "h." + encoded(R"({"sub":42})") + ".s",                // a claim that is a number
      "h." + encoded(R"({"sub":"x","email":["a"]})") + ".s", // or an array
      "h." + encoded(R"({"sub":"x","sub":"y"})") + ".s",     // a repeated claim
      "h." + encoded("{\"sub\":\"\xff\"}") + ".s",           // invalid UTF-8
      "h..s",                                                // an empty payload
  };
  for (const auto& id_token : id_tokens) {
    OAuthTokens tokens;
    tokens.id_token = id_token;
    EXPECT_EQ(read_id_token_claims(tokens), IdTokenClaims{}) << id_token.value_or("(none)");
    // Empty claims have no `sub`, so the rule gives no account either.
    EXPECT_EQ(decode_id_token(tokens, microsoft_account_identity), std::nullopt);
  }
}

TEST(AccountIdentityRules, EachProviderNamesTheAccountItsOwnWay) {
  struct Case {
    IdTokenClaims claims;
    std::optional<AccountIdentity> google;
    std::optional<AccountIdentity> microsoft;
  };
  // The first case has an e-mail and a different sign-in name, which shows that Microsoft's label
  // prefers the e-mail.
  const Case cases[] = {
      {{"x", "ann@example.com", "ann@corp.example"},
       AccountIdentity{"x", "ann@example.com", "ann@example.com"},
       AccountIdentity{"x", "ann@example.com", "ann@example.com"}},
      // Without an e-mail claim Microsoft's label is the sign-in name; Google has none.
      {{"x", std::nullopt, "u"},
       AccountIdentity{"x", std::nullopt, std::nullopt},
       AccountIdentity{"x", "u", std::nullopt}},
      {{"x", std::nullopt, std::nullopt},
       AccountIdentity{"x", std::nullopt, std::nullopt},
       AccountIdentity{"x", std::nullopt, std::nullopt}},
      // No stable id, no account.
      {{std::nullopt, "ann@example.com", "ann"}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(google_account_identity(c.claims), c.google);
    EXPECT_EQ(microsoft_account_identity(c.claims), c.microsoft);
  }
}

TEST(AccountIdentityRules, DecodeIdTokenAppliesTheRuleToTheClaims) {
  const auto tokens = tokens_with_payload(R"({"sub":"x","preferred_username":"u"})");
  // One token, two rules: Microsoft's takes the label "u" from `preferred_username`, Google's
  // leaves it empty.
  EXPECT_EQ(decode_id_token(tokens, microsoft_account_identity),
            (AccountIdentity{"x", "u", std::nullopt}));
  EXPECT_EQ(decode_id_token(tokens, google_account_identity),
            (AccountIdentity{"x", std::nullopt, std::nullopt}));
}

} // namespace
} // namespace vorma::app::auth
