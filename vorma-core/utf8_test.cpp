#include "vorma-core/utf8.h"

#include <gtest/gtest.h>

namespace vorma {
namespace {

TEST(Utf8, ValidTextPassesAndEachBadByteBecomesOneReplacement) {
  struct Case {
    const char* name;
    std::string_view in;
    bool valid;
    std::string_view cleaned;
  };
  const Case cases[] = {
      {"ascii and multi-byte", "a é ✓ 𝄞", true, "a é ✓ 𝄞"},
      {"empty", "", true, ""},
      {"lone continuation", "a\x80z", false, "a\xEF\xBF\xBDz"},
      {"truncated at the end", "ok\xC3", false, "ok\xEF\xBF\xBD"},
      {"overlong slash", "\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"largest scalar", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_utf8(c.in), c.valid);
    EXPECT_EQ(to_valid_utf8(c.in), c.cleaned);
  }
}

} // namespace
} // namespace vorma
