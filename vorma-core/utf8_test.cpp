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

// Long mostly-ASCII texts are passed over a word at a time: a bad or
// multi-byte sequence at every offset within a word, whole or cut short by
// the end of the text, must come out as the byte-by-byte reading gives it.
TEST(Utf8, LongTextsKeepEverySequenceWhereverItFallsInAWord) {
  // The byte-by-byte reading: each sequence as it is, each bad byte replaced.
  const auto reference = [](std::string_view text) {
    std::string cleaned;
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t length = utf8_sequence_length(text, i);
      cleaned += length == 0 ? std::string_view("\xEF\xBF\xBD") : text.substr(i, length);
      i += length == 0 ? 1 : length;
    }
    return cleaned;
  };
  const std::string_view inserts[] = {
      "\x80", "\xC3\xA9", "\xE2\x9C\x93", "\xF0\x9D\x84\x9E", "\xED\xA0\x80", "\xC3"};
  for (std::string_view insert : inserts) {
    for (std::size_t at = 0; at < 20; ++at) {
      const std::string text =
          std::string(at, 'a') + std::string(insert) + std::string(19 - at, 'z');
      for (const std::string& cut : {text, text.substr(0, at + insert.size() - 1)}) {
        SCOPED_TRACE(testing::Message() << "at " << at << ", " << cut.size() << " bytes");
        EXPECT_EQ(is_valid_utf8(cut), reference(cut) == cut);
        EXPECT_EQ(to_valid_utf8(cut), reference(cut));
      }
    }
  }
}
} // namespace
} // namespace vorma
