/*
 * Checks which values `check_text` and `check_email` accept, and the exact sentence for those they
 * refuse. Two small fields made for the tests cover the rules, one that allows blanks and one that
 * does not; the real fields are then checked against an oversized text. Where a value breaks
 * several rules, the expected sentence also fixes the order of the checks: NUL, length, blank.
 */
#include "app/text/limits.h"

#include <gtest/gtest.h>

namespace vorma::app::text {
namespace {

// Has no blank sentence, so "" and "  " pass.
constexpr TextField kShort{"Short field", 3};
// A limit above 999 makes the error show its thousands separator: "1,500".
constexpr TextField kRequired{"Required field", 1'500, "Required field is blank"};

TEST(TextLimits, LengthIsCountedInCharactersBlankOnlyRefusedWhereRequiredAndNulNowhere) {
  struct Case {
    const TextField* field;
    std::string value;
    std::string error; // empty: accepted
  };
  // Values with a NUL are built with an explicit length, since a plain literal would be cut at the
  // NUL. The 1,501 characters followed by a NUL break two rules and must report the NUL. The
  // literal before "a" is split because a hex escape would otherwise take in the "a" as another
  // digit.
  const Case cases[] = {
      {&kShort, "abc", ""},
      {&kShort, "\xC3\xA9\xC3\xA9\xC3\xA9", ""}, // three characters in six bytes
      {&kShort, "abcd", "Short field can have at most 3 characters."},
      {&kShort, "", ""},
      {&kShort, "  ", ""},
      {&kRequired, "x", ""},
      {&kRequired, std::string(1'500, 'x'), ""},
      {&kRequired, std::string(1'501, 'x'), "Required field can have at most 1,500 characters."},
      {&kRequired, "", "Required field is blank"},
      {&kRequired, " \t\n", "Required field is blank"},
      {&kRequired, "\xE2\x80\x8B", "Required field is blank"},              // zero-width space
      {&kRequired, "\xE2\x80\x8D \xE2\x80\x8C", "Required field is blank"}, // joiners
      {&kRequired, "\xEF\xBB\xBF\xE2\x81\xA0", "Required field is blank"},  // BOM, word joiner
      {&kRequired,
       "\xE2\x80\x8B"
       "a",
       ""},
      {&kRequired, "\xFF", ""}, // a stray byte shows as something
      // A NUL anywhere is refused, blank or not; other control characters stay.
      {&kShort, std::string("a\0b", 3), "Short field holds a NUL character."},
      {&kShort, std::string("\0", 1), "Short field holds a NUL character."},
      {&kRequired, std::string("\0", 1), "Required field holds a NUL character."},
      {&kRequired, std::string("line one\n\0", 10), "Required field holds a NUL character."},
      {&kRequired, std::string(1'501, 'x') + '\0', "Required field holds a NUL character."},
      {&kRequired, "tab\there\r\nline\x0B\x0C", ""},
      {&kRequired, "\x01\x1B[0m\x7F\xC2\x85", ""}, // C0, escape, DEL, C1
  };
  for (const Case& c : cases) {
    const Status checked = check_text(*c.field, c.value);
    // Success is mapped to an empty string, so one comparison covers both outcomes.
    EXPECT_EQ(checked ? std::string() : checked.error().message, c.error) << c.value;
  }
  EXPECT_TRUE(check_text(kRequired, std::optional<std::string>()));
  // Present but empty is not the same as absent: the required field refuses it.
  EXPECT_FALSE(check_text(kRequired, std::optional<std::string>("")));
}

TEST(TextLimits, TheNamedLimitsKeepNamesFarBelowTexts) {
  EXPECT_LT(kMaxNameLength * 10, kMaxLineTextLength);
  EXPECT_LE(kMaxLineTextLength, kMaxNotesLength);
  // A megabyte pasted into any field is refused.
  const std::string megabyte(1 << 20, 'x');
  for (const TextField* field :
       {&kMeetingTitle, &kMeetingNotes, &kNoteText, &kSpeakerLabel, &kSpeakerNotes, &kTagName,
        &kGroupName, &kActionPoint, &kEmailAddress, &kLineText})
    EXPECT_FALSE(check_text(*field, megabyte)) << field->name;
}

TEST(TextLimits, AnEmailAddressNeedsTextOnBothSidesOfOneAt) {
  struct Case {
    std::string value;
    bool valid;
  };
  // Outer spaces are allowed, but each side of the "@" must show something: " @ " and a lone
  // zero-width space before the "@" both fail.
  const Case cases[] = {
      {"ada@example.com", true},
      {" ada@example.com ", true},
      {"a@b", true},
      {"ada", false},
      {"@example.com", false},
      {"ada@", false},
      {" @ ", false},
      {"\xE2\x80\x8B@example.com", false},
      {"ada@@example.com", false},
      {"ada@x@example.com", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const Status checked = check_email(c.value);
    EXPECT_EQ(checked.has_value(), c.valid) << c.value;
    // The empty value fails earlier, in the blank check, with a different sentence; it is checked
    // after the loop.
    if (!checked && !c.value.empty()) {
      EXPECT_EQ(checked.error().message,
                "Email address needs text on both sides of one \"@\": " + c.value);
    }
  }
  EXPECT_EQ(check_email("").error().message, "Email is empty");
  // 300 + 1 + 30 is 331 characters. The address is well formed otherwise, so only the length can
  // refuse it.
  EXPECT_EQ(check_email(std::string(300, 'a') + "@" + std::string(30, 'b')).error().message,
            "Email address can have at most 320 characters.");
}

} // namespace
} // namespace vorma::app::text
