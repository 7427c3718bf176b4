/*
 * Checks the address form on ASCII, accented and blank input.
 */
#include "app/speaker/speaker_defaults.h"

#include <gtest/gtest.h>

namespace vorma::app::speaker {
namespace {

TEST(NormalizeEmail, TrimsWhiteSpaceAndLowerCases) {
  EXPECT_EQ(normalize_email("  Bob@Example.COM\t"), "bob@example.com");
  // No-break space and em space are trimmed like ASCII blanks.
  EXPECT_EQ(normalize_email("\u00a0\u00c9lise@x.fr\u2003"), "\u00e9lise@x.fr");
  EXPECT_EQ(normalize_email("   "), "");
}

} // namespace
} // namespace vorma::app::speaker
