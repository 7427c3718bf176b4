#include "vorma-core/ascii.h"

#include <gtest/gtest.h>

namespace vorma {
namespace {

TEST(Ascii, TrimAndLower) {
  struct Case {
    std::string_view text, trimmed, lower;
  };
  const Case cases[] = {
      {"", "", ""},
      {" \t\r\n\v\f", "", " \t\r\n\v\f"},
      {"  Zoom.US \n", "Zoom.US", "  zoom.us \n"},
      {"a b", "a b", "a b"},
      // Non-ASCII bytes are neither space nor letters here.
      {"\xc3\x84pp\xc2\xa0", "\xc3\x84pp\xc2\xa0", "\xc3\x84pp\xc2\xa0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_ascii_space(c.text), c.trimmed) << c.text;
    EXPECT_EQ(ascii_lower(c.text), c.lower) << c.text;
  }
}

} // namespace
} // namespace vorma
