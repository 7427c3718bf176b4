// Test views of a tool's outcome: its structured value, its error text or its
// MCP error, each empty when the outcome is of another form.
//
//   EXPECT_EQ(error_text_of(outcome), "Meeting not found: m9");
//   EXPECT_EQ(structured_of(outcome)["title"], "Budget");
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "app/mcp_server/tools/tool_outcome.h"

namespace vorma::app::mcp_server::testing {

// The structured content of a success; null for any other outcome.
inline Json structured_of(const ToolOutcome& outcome) {
  const auto* result = std::get_if<ToolResult>(&outcome.value);
  if (!result || !result->structured) return nullptr;
  return *result->structured;
}

// The one text of an error text result.
inline std::optional<std::string> error_text_of(const ToolOutcome& outcome) {
  const auto* result = std::get_if<ToolResult>(&outcome.value);
  if (!result || result->structured || !result->is_error.value_or(false) ||
      result->texts.size() != 1)
    return std::nullopt;
  return result->texts.front();
}

inline std::optional<McpError> mcp_error_of(const ToolOutcome& outcome) {
  const auto* error = std::get_if<McpError>(&outcome.value);
  if (!error) return std::nullopt;
  return *error;
}

} // namespace vorma::app::mcp_server::testing
