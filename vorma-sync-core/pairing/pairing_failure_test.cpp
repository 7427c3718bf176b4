/*
 * Checks the user sentence and the log line of the six failure kinds, the kinds' numbers, and the
 * conversions that end in Broken. The first test is a table, so a new kind needs a row there. The
 * failures are plain values compared with their defaulted equality, kind and text together.
 */
#include "vorma-sync-core/pairing/pairing_failure.h"

#include <gtest/gtest.h>

namespace vorma::sync {
namespace {

using K = PairingFailureKind;

TEST(SyncCorePairingFailure, ShowsEachVariantsSentenceAndLogsItsName) {
  struct Case {
    PairingFailure failure;
    const char* shown;
    const char* logged;
  };
  // The last row holds both characters that need escaping: two quotes and one backslash go in, and
  // three backslashes are added in the log line.
  const Case cases[] = {
      {{K::WrongCode}, "That code didn't work. Check it and try again.", "WrongCode"},
      {{K::Expired}, "That code has expired.", "Expired"},
      {{K::QrExpired}, "This pairing has expired.", "QrExpired"},
      {{K::Cancelled}, "Pairing was cancelled.", "Cancelled"},
      {{K::Broken, "relay connect timed out"}, "Pairing didn't finish. Try again.",
       R"(Broken("relay connect timed out"))"},
      {{K::Refused, "This computer is already syncing."}, "This computer is already syncing.",
       R"(Refused("This computer is already syncing."))"},
      {{K::Broken, R"(say "hi" \ bye)"}, "Pairing didn't finish. Try again.",
       R"(Broken("say \"hi\" \\ bye"))"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_text(c.failure), c.shown) << c.logged;
    EXPECT_EQ(debug_text(c.failure), c.logged);
  }
}

TEST(SyncCorePairingFailure, VariantNumbersFollowTheirOrder) {
  // Pinning the first and last numbers catches a kind inserted between them or put in front.
  EXPECT_EQ(static_cast<int>(K::WrongCode), 0);
  EXPECT_EQ(static_cast<int>(K::Refused), 5);
}

TEST(SyncCorePairingFailure, CoreErrorsAndRelayTextsBecomeBrokenWithTheirText) {
  EXPECT_EQ(core_error_to_failure(pairing_error("invalid label")),
            (PairingFailure{K::Broken, "pairing failed: invalid label"}));
  // Only the kind is compared here, as this error is built without a text of its own.
  EXPECT_EQ(core_error_to_failure(SyncCoreError{SyncErrorKind::BadHex}).kind, K::Broken);
  EXPECT_EQ(relay_failure("unexpected peer signal"),
            (PairingFailure{K::Broken, "unexpected peer signal"}));
}

} // namespace
} // namespace vorma::sync
