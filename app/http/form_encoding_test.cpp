/*
 * Checks the form encoder against fixed expected strings, then the decoder on a deliberately
 * untidy input, and ends with a round trip through both.
 */
#include "app/http/form_encoding.h"

#include <gtest/gtest.h>

namespace vorma::app::http {
namespace {

TEST(FormEncodingTest, EncodesAsTheUrlStandardDoes) {
  EXPECT_EQ(form_encode("aZ09*-._"), "aZ09*-._");
  EXPECT_EQ(form_encode("a b/c:d~"), "a+b%2Fc%3Ad%7E");
  EXPECT_EQ(form_encode("\xc3\xa9"), "%C3%A9");
  EXPECT_EQ(encode_form({{"$top", "100"}, {"scope", "openid email"}, {"empty", ""}}),
            "%24top=100&scope=openid+email&empty=");
}

TEST(FormEncodingTest, DecodesPairsKeepingMalformedEscapesAndReplacingBadUtf8) {
  // The empty piece between the two ampersands yields no pair, so five pieces give four pairs;
  // "flag" has no equals sign and gets an empty value.
  const FormPairs pairs = decode_form("code=4%2F0A+b&&flag&bad=%zz%4&x=%ff");
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"code", "4/0A b"}));
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"flag", ""}));
  EXPECT_EQ(pairs[2].second, "%zz%4");
  EXPECT_EQ(pairs[3].second, "\xef\xbf\xbd");
  EXPECT_EQ(form_decode(form_encode("a b&c=d/é")), "a b&c=d/é");
}

} // namespace
} // namespace vorma::app::http
