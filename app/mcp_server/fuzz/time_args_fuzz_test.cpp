#include <gtest/gtest.h>

#include "app/mcp_server/fuzz/reader_fuzz.h"
#include "app/mcp_server/tools/time_args.h"

namespace vorma::app::mcp_server::fuzz {
namespace {

constexpr std::string_view kTimeTexts[] = {
    "2026-11-19",
    "2026-11-19T09:30:00Z",
    "2026-04-23T12:34:56.789Z",
    "2026-11-20T14:00:00+01:00",
    "2026-11-19T09:30:00.5-0530",
    "2026-1-5T1:2:3",
    "+2026-02-30T24:00:60.1234567891+99:99",
    " 2026-11-19T09:30:00Z\u3000",
};

// Every reader of a time argument on the same text; the answer is the main
// parser's.
bool read_time_text(std::string_view input) {
  (void)parse_iso_date(input);
  (void)parse_iso_seconds(input);
  (void)remove_colons(input);
  (void)optional_time_arg("since", std::string(input));
  return parse_iso_arg(input).has_value();
}

TEST(TimeArgsFuzz, EveryInputGivesAValueOrAnError) {
  const ReaderCounts counts = fuzz_reader("date and time readers", kTimeTexts, read_time_text);
  EXPECT_GT(counts.values, 0u);
  EXPECT_GT(counts.errors, 0u);
}

} // namespace
} // namespace vorma::app::mcp_server::fuzz
