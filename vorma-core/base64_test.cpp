#include "vorma-core/base64.h"

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vorma {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesTheRfc4648Vectors) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(base64_encode(bytes_of(c.in)), c.out) << c.in;
}

TEST(Base64, UsesTheStandardAlphabetForHighBits) {
  // 0xfb 0xff maps onto the last two letters, where the URL alphabet differs.
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xfb, 0xff, 0xbf}), "+/+/");
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0xff}), "AAAA/w==");
}

TEST(Base64, ALongInputHasFourCharactersPerStartedGroup) {
  // A ten-second voice clip: 640000 bytes.
  const std::vector<std::uint8_t> clip(640000, 0);
  const std::string text = base64_encode(clip);
  EXPECT_EQ(text.size(), 853336u);
  EXPECT_EQ(text.substr(text.size() - 4), "AA==");
}

TEST(Base64, DecodingReadsOnlyTheTextTheEncoderWrites) {
  struct Case {
    std::string_view text;
    std::optional<std::vector<std::uint8_t>> bytes;
  };
  const Case cases[] = {
      {"", std::vector<std::uint8_t>{}},
      {"Zg==", bytes_of("f")},
      {"Zm8=", bytes_of("fo")},
      {"Zm9v", bytes_of("foo")},
      {"Zm9vYg==", bytes_of("foob")},
      {"+/8=", std::vector<std::uint8_t>{0xfb, 0xff}},
      {"Zg", std::nullopt},  // padding left out
      {"Zg=", std::nullopt}, // padding cut short
      {"Zm8", std::nullopt},
      {"Zh==", std::nullopt}, // unused bits not zero
      {"Zm9=", std::nullopt},
      {"Z===", std::nullopt}, // no byte ends after one character
      {"====", std::nullopt},
      {"Zg==Zg==", std::nullopt}, // padding inside the text
      {"Z=g=", std::nullopt},
      {"Zm=v", std::nullopt},
      {"-_8=", std::nullopt},   // the URL-safe alphabet
      {"Zm9v\n", std::nullopt}, // white space
      {"Zm 9v", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
}

TEST(Base64, DecodingReadsBackWhatTheEncoderWroteForEveryLength) {
  std::mt19937 random(0xb64);
  for (std::size_t size = 0; size < 70; ++size) {
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes)
      b = static_cast<std::uint8_t>(random());
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes) << size;
  }
}

// Whole groups are decoded at once: a character outside the alphabet is
// refused wherever it stands in a long text, in either form.
TEST(Base64, DecodingRefusesAStrayCharacterAtEveryPlace) {
  std::vector<std::uint8_t> bytes(40);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  const std::string standard = base64_encode(bytes);
  const std::string url = base64url_encode(bytes);
  ASSERT_EQ(base64_decode(standard), bytes);
  ASSERT_EQ(base64url_decode(url), bytes);
  for (const char stray : {'*', '\xC3', '\0'}) {
    for (std::size_t at = 0; at < standard.size(); ++at) {
      std::string broken = standard;
      if (broken[at] == '=') continue;
      broken[at] = stray;
      EXPECT_FALSE(base64_decode(broken).has_value()) << at;
    }
    for (std::size_t at = 0; at < url.size(); ++at) {
      std::string broken = url;
      broken[at] = stray;
      EXPECT_FALSE(base64url_decode(broken).has_value()) << at;
    }
  }
}

TEST(Base64Url, EncodesWithoutPaddingInTheUrlAlphabet) {
  struct Case {
    std::vector<std::uint8_t> in;
    std::string_view out;
  };
  const Case cases[] = {
      {{}, ""},
      {bytes_of("f"), "Zg"},
      {bytes_of("fo"), "Zm8"},
      {bytes_of("foo"), "Zm9v"},
      {bytes_of("foobar"), "Zm9vYmFy"},
      {{0xfb, 0xff, 0xbf}, "-_-_"},
      {{0x00, 0x00, 0x00, 0xff}, "AAAA_w"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(base64url_encode(c.in), c.out);
  // 32 random bytes make the 43 characters of a PKCE verifier.
  EXPECT_EQ(base64url_encode(std::vector<std::uint8_t>(32, 0xa5)).size(), 43u);
}

TEST(Base64Url, DecodingUndoesEncodingForEveryLength) {
  std::vector<std::uint8_t> bytes;
  for (int n = 0; n < 40; ++n) {
    const auto decoded = base64url_decode(base64url_encode(bytes));
    ASSERT_TRUE(decoded.has_value()) << n;
    EXPECT_EQ(*decoded, bytes) << n;
    bytes.push_back(static_cast<std::uint8_t>(n * 37 + 250));
  }
}

TEST(Base64Url, RefusesEveryTextTheEncoderWouldNotWrite) {
  const std::string_view refused[] = {
      "Zg==",     // padding
      "Zm8=",     // padding
      "Z",        // a lone character holds no byte
      "Zm9vY",    // the same after a whole group
      "Zh",       // "f" is "Zg": "h" sets the unused low bits
      "Zm9",      // "fo" is "Zm8": "9" sets them too
      "Zm-",      // as does "-"
      "Zm9v+A",   // the standard alphabet's "+"
      "Zm9v/w",   // and "/"
      "Zm 9v",    // white space
      "Zm9v\nYg", // a line break
  };
  for (std::string_view text : refused)
    EXPECT_FALSE(base64url_decode(text).has_value()) << text;
  EXPECT_EQ(base64url_decode("Zm8"), bytes_of("fo"));
  EXPECT_EQ(base64url_decode("Zg"), bytes_of("f"));
  EXPECT_EQ(base64url_decode(""), std::vector<std::uint8_t>{});
}

} // namespace
} // namespace vorma
