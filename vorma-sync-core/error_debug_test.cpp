/*
 * Checks debug_form() for both shapes it can take: a bare variant name, or a name with its payload
 * in parentheses.
 */
#include <gtest/gtest.h>

#include "vorma-sync-core/error.h"

namespace vorma::sync {
namespace {

TEST(SyncCoreErrorDebugForm, IsTheVariantNameWithItsPayload) {
  using K = SyncErrorKind;
  struct Case {
    SyncCoreError error;
    std::string_view form;
  };
  // Unsupported nests two levels, the outer name and then what was refused with its number; the
  // Decrypt, Io and Pairing payloads are the cause text as given.
  const Case cases[] = {
      {{K::BodyHashMismatch}, "BodyHashMismatch"},
      {{K::KindNotAllowed}, "KindNotAllowed"},
      {{K::RosterJoinSig}, "RosterJoinSig"},
      {{K::Decrypt, "no identity matched"}, "Decrypt(no identity matched)"},
      {{K::Io, "disk full"}, "Io(disk full)"},
      {{K::Pairing, "invalid label"}, "Pairing(invalid label)"},
      {sync_fail_unsupported(UnsupportedWhat::Kind, 7).error(), "Unsupported(Kind(7))"},
      {sync_fail_unsupported(UnsupportedWhat::Version, 2).error(), "Unsupported(Version(2))"},
      {sync_fail_unsupported(UnsupportedWhat::Codec, 3).error(), "Unsupported(Codec(3))"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.error.debug_form(), c.form);
}

} // namespace
} // namespace vorma::sync
