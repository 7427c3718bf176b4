#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "app/calendar/oauth_account.h"
#include "app/mcp_server/fuzz/reader_fuzz.h"
#include "app/mcp_server/fuzz/seed_lines.h"
#include "app/mcp_server/fuzz/token_text_checks.h"
#include "vorma-core/utf8.h"

namespace vorma::app::mcp_server::fuzz {
namespace {

// A credential-store entry read as a token bundle. Every bundle it accepts
// must be written back as a text that reads as the same bundle (a refresh
// rewrites the entry; one that then fails to read breaks the connection),
// and a refusal must not repeat the tokens it read.
bool read_bundle(std::string_view input) {
  auto bundle = calendar::read_stored_bundle(input);
  if (!bundle) {
    expect_no_token(bundle.error().message);
    return false;
  }
  const std::string written = calendar::write_stored_bundle(*bundle);
  if (!is_valid_utf8(written)) throw std::runtime_error("a written bundle that is not UTF-8");
  auto again = calendar::read_stored_bundle(written);
  if (!again)
    throw std::runtime_error("a written bundle that does not read: " + again.error().message);
  if (*again != *bundle) throw std::runtime_error("a written bundle that reads back otherwise");
  if (calendar::write_stored_bundle(*again) != written)
    throw std::runtime_error("a bundle written twice gives two texts");
  return true;
}

TEST(StoredBundleFuzz, EveryEntryGivesABundleThatWritesBackOrAnErrorWithoutItsTokens) {
  expect_seeds_read(stored_bundle_lines(), read_bundle);
  const ReaderCounts counts =
      fuzz_reader("token bundle reader", stored_bundle_lines(), read_bundle);
  EXPECT_GT(counts.values, 0u);
  EXPECT_GT(counts.errors, 0u);
}

} // namespace
} // namespace vorma::app::mcp_server::fuzz
