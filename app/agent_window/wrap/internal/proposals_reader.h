// The strict reader of the proposals reply: exactly the keys asked for, each
// value of the type asked for, and every refusal named with its key and its
// line and column, so the user sees where the agent's reply went wrong.
//
//   auto steps = internal::read_proposals(R"({"proposals": []})");   // empty
#pragma once

#include <string_view>
#include <vector>

#include "app/agent_window/wrap/reply.h"
#include "vorma-core/error.h"

namespace vorma::app::agent_window::internal {

// {"proposals": [...]} or [[...]]; each proposal {"title", "detail"} or
// [title, detail]. White space around the document only.
Result<std::vector<ProposedStep>> read_proposals(std::string_view text);

} // namespace vorma::app::agent_window::internal
