/*
 * Runs the four bridge wire decoders over seed lines and fuzzed input. Each decoder is wrapped as
 * a function from a line to a bool: false means the line was refused with an error, true means it
 * decoded and survived being written and read again. A broken round trip throws, which keeps it
 * apart from an ordinary refusal. One parameterised test takes each wrapper together with its
 * seeds.
 */
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "app/mcp_bridge/wire/bridge_wire.h"
#include "app/mcp_server/fuzz/reader_fuzz.h"
#include "app/mcp_server/fuzz/seed_lines.h"

namespace vorma::app::mcp_server::fuzz {
namespace {

using namespace mcp_bridge;

// Stands in when a reply carries no boot id. It is fixed, so both writes of one reply use the same
// id.
constexpr std::string_view kBootId = "6f1d2c3b-4a5e-4f60-8172-93a4b5c6d7e8";

// A reply it decodes must write out as a line that decodes again and writes
// out the same: whatever a reader lets in, the writer can carry on.
template <class Payload, class ReadReply>
bool read_and_rewrite_reply(std::string_view input, ReadReply read_reply) {
  auto reply = read_reply(input);
  if (!reply) return false;
  const std::string line =
      write_reply_line(reply->payload, reply->boot_id.value_or(std::string(kBootId)));
  auto again = read_reply(line);
  if (!again) throw std::runtime_error("rewritten reply does not decode: " + again.error().message);
  // Compares the two written lines, not the input, which may spell the same reply differently from
  // the writer.
  if (write_reply_line(again->payload, again->boot_id.value_or(std::string(kBootId))) != line)
    throw std::runtime_error("rewritten reply changes when read again");
  return true;
}

bool read_mcp_reply_line(std::string_view input) {
  return read_and_rewrite_reply<McpReply>(input, read_mcp_reply);
}
bool read_surface_reply_line(std::string_view input) {
  return read_and_rewrite_reply<Surface>(input, read_surface_reply);
}
bool read_import_reply_line(std::string_view input) {
  return read_and_rewrite_reply<ImportReply>(input, read_import_reply);
}

bool read_request_line(std::string_view input) {
  auto request = read_bridge_request(input);
  if (!request) return false;
  auto line = write_bridge_request(*request);
  // Writing a request can fail, unlike writing a reply, so a request that decodes but cannot be
  // written is reported as its own failure.
  if (!line) throw std::runtime_error("decoded request does not write: " + line.error().message);
  auto again = read_bridge_request(*line);
  if (!again) throw std::runtime_error("written request does not decode: " + again.error().message);
  auto line_again = write_bridge_request(*again);
  if (!line_again || *line_again != *line)
    throw std::runtime_error("written request changes when read again");
  return true;
}

// Holds plain function pointers, so the seeds are fetched when the test runs, not when the cases
// are registered.
struct DecoderCase {
  std::string_view name;
  std::span<const std::string_view> (*seeds)();
  bool (*read)(std::string_view);
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecoderCase.
void PrintTo(const DecoderCase& decoder, std::ostream* out) { *out << decoder.name; }

class BridgeWireFuzz : public testing::TestWithParam<DecoderCase> {};

TEST_P(BridgeWireFuzz, EveryInputGivesAValueOrAnError) {
  const DecoderCase& decoder = GetParam();
  expect_seeds_read(decoder.seeds(), decoder.read);
  const ReaderCounts counts = fuzz_reader(decoder.name, decoder.seeds(), decoder.read);
  // Both counts must be above zero: a run in which every input was refused, or every one accepted,
  // would exercise only one side of the decoder.
  EXPECT_GT(counts.values, 0u);
  EXPECT_GT(counts.errors, 0u);
}

// The final lambda names each instance after its case, such as McpReply. GoogleTest needs these
// names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Decoders, BridgeWireFuzz,
    testing::Values(DecoderCase{"McpReply", mcp_reply_lines, read_mcp_reply_line},
                    DecoderCase{"SurfaceReply", surface_reply_lines, read_surface_reply_line},
                    DecoderCase{"ImportReply", import_reply_lines, read_import_reply_line},
                    DecoderCase{"BridgeRequest", bridge_request_lines, read_request_line}),
    [](const testing::TestParamInfo<DecoderCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vorma::app::mcp_server::fuzz
