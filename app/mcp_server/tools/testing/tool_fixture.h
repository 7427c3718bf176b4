// Test helpers for the bridge host's tools: a tool outcome and its effects as
// one line of text each, so a table of cases can state what a call answers
// (beside the views of tool_outcome_view.h, which it includes).
//
//   EXPECT_EQ(outcome_text(outcome), "text: Meeting not found: m9");
//   EXPECT_EQ(effects_text(outcome), "invalidate[actionPoints]");
//   expect_refusals(cases, [&](const Json& args) { return update(args); });
#pragma once

#include <span>
#include <string>
#include <variant>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/mcp_server/tools/testing/tool_outcome_view.h"
#include "app/mcp_server/tools/tool_outcome.h"

namespace vorma::app::mcp_server::testing {

// "json: {...}" for a structured result, "text: ..." for an error text result
// ("ok text: ..." without the error flag), "error {code}: ..." for an MCP error.
inline std::string outcome_text(const ToolOutcome& outcome) {
  if (const auto* error = std::get_if<McpError>(&outcome.value))
    return fmt::format("error {}: {}", error->code, error->message);
  const auto& result = std::get<ToolResult>(outcome.value);
  if (result.structured) return "json: " + result.structured->dump();
  const std::string text = result.texts.empty() ? std::string() : result.texts.front();
  return (result.is_error.value_or(false) ? "text: " : "ok text: ") + text;
}

// "invalidate[a,b]; title[id 'new' <- 'old' @ start]; gone[id: a,b]"; "" for none.
inline std::string effects_text(const ToolOutcome& outcome) {
  const auto domains = [](const std::vector<database::DbDomain>& list) {
    std::string names;
    for (auto domain : list)
      names += (names.empty() ? "" : ",") + std::string(db_domain_name(domain));
    return names;
  };
  std::string out;
  for (const ToolEffect& effect : outcome.effects) {
    if (!out.empty()) out += "; ";
    if (const auto* invalidate = std::get_if<effect::Invalidate>(&effect)) {
      out += "invalidate[" + domains(invalidate->domains) + "]";
    } else if (const auto* title = std::get_if<effect::TitleChanged>(&effect)) {
      out += fmt::format("title[{} '{}' <- {} @ {}]", title->meeting_id, title->new_title,
                         title->previous_title ? "'" + *title->previous_title + "'" : "none",
                         title->started_at);
    } else if (const auto* gone = std::get_if<effect::Gone>(&effect)) {
      out += fmt::format("gone[{}: {}]", gone->meeting_id, domains(gone->domains));
    }
  }
  return out;
}

// A call's arguments and the answer it must give, with no effect.
struct RefusalCase {
  Json args;
  std::string answer;
};

// Runs every case through `call`, checking its answer and that no effect came with it.
template <class Call> void expect_refusals(std::span<const RefusalCase> cases, Call&& call) {
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.args.dump().substr(0, 120));
    const ToolOutcome outcome = call(c.args);
    EXPECT_EQ(outcome_text(outcome), c.answer);
    EXPECT_EQ(effects_text(outcome), "");
  }
}

} // namespace vorma::app::mcp_server::testing
