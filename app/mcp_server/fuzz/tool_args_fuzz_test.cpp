#include <gtest/gtest.h>

#include "app/mcp_server/fuzz/reader_fuzz.h"
#include "app/mcp_server/fuzz/seed_lines.h"
#include "app/mcp_server/tools/tool_args.h"
#include "vorma-core/strict_json.h"

namespace vorma::app::mcp_server::fuzz {
namespace {

constexpr ArgField kSearchFields[] = {
    {"query", true}, {"meeting_id"}, {"since"},
    {"before"},      {"source"},     {"speaker_label"},
    {"limit"},       {"offset"},     {"unique_by_meeting"},
};
constexpr ArgField kTranscriptFields[] = {
    {"meeting_id", true}, {"since"}, {"source"}, {"format"}, {"include_timestamps"}, {"wait_ms"},
};
constexpr ArgField kUpdateFields[] = {
    {"meeting_id", true}, {"title"}, {"chapters"}, {"add_tags"}, {"remove_tags"},
};
constexpr std::span<const ArgField> kRecords[] = {kSearchFields, kTranscriptFields, kUpdateFields};

// Every typed reader on one field's value; each gives a value or an error.
void read_every_way(const ArgValue& value) {
  (void)text_arg(value);
  (void)required_text_arg(value);
  (void)count_arg(value);
  (void)integer_arg(value);
  (void)flag_arg(value);
  (void)text_list_arg(value);
  (void)sequence_arg(value);
  (void)describe_json_value(value.value);
}

// The host reads a call's arguments from a line the strict reader let in,
// then decodes them into each record and reads each field.
bool read_tool_arguments(std::string_view input) {
  auto args = parse_strict_json(input, {.max_depth = 128});
  if (!args) return false;
  bool decoded = false;
  for (std::span<const ArgField> fields : kRecords) {
    auto values = read_tool_args(*args, "FuzzArgs", fields);
    if (!values) continue;
    decoded = true;
    for (const ArgValue& value : *values)
      read_every_way(value);
  }
  return decoded;
}

TEST(ToolArgsFuzz, EveryInputGivesAValueOrAnError) {
  const ReaderCounts counts =
      fuzz_reader("tool argument decoders", tool_argument_lines(), read_tool_arguments);
  EXPECT_GT(counts.values, 0u);
  EXPECT_GT(counts.errors, 0u);
}

} // namespace
} // namespace vorma::app::mcp_server::fuzz
