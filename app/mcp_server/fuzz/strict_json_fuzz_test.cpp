#include <stdexcept>

#include <gtest/gtest.h>

#include "app/mcp_server/fuzz/reader_fuzz.h"
#include "app/mcp_server/fuzz/seed_lines.h"
#include "vorma-core/strict_json.h"

namespace vorma::app::mcp_server::fuzz {
namespace {

// A value it accepts must write out and read back the same: no text it lets
// through may hold what the writer refuses or re-reads differently.
bool read_strict_json(std::string_view input) {
  auto value = parse_strict_json(input, {.max_depth = 128});
  if (!value) return false;
  auto again = parse_strict_json(value->dump(), {.max_depth = 128});
  if (!again || *again != *value) throw std::runtime_error("accepted value does not read back");
  return true;
}

TEST(StrictJsonFuzz, EveryInputGivesAValueOrAnError) {
  expect_seeds_read(all_json_lines(), read_strict_json);
  const ReaderCounts counts = fuzz_reader("strict JSON reader", all_json_lines(), read_strict_json);
  EXPECT_GT(counts.values, 0u);
  EXPECT_GT(counts.errors, 0u);
}

} // namespace
} // namespace vorma::app::mcp_server::fuzz
