/*
 * Pins the hex digest of fixed inputs, at full length and cut short.
 */
#include "app/text/sha256.h"

#include <gtest/gtest.h>

namespace vorma::app {
namespace {

TEST(Sha256Test, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Two digits per byte, so 4 bytes give 8.
  EXPECT_EQ(sha256_hex("abc", 4), "ba7816bf");
}

} // namespace
} // namespace vorma::app
