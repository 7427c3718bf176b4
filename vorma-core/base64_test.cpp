#include "vorma-core/base64.h"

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

} // namespace
} // namespace vorma
