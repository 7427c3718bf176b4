// The post-meeting write-up's reply: the proposals JSON the agent is asked
// for, read strictly (one optional code fence around it, exactly the keys
// asked for, at most three proposals, titles of at most 80 and details of at
// most 300 characters), and the next steps and summary line made from it.
//
//   auto steps = read_next_steps(answer, "turn-7", step_commands_for(profile));
//   // turn-7-step-1 … or "The assistant proposed more than 3 next steps."
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/agent_window/turn/record.h"
#include "app/settings/agent_identity.h"
#include "vorma-core/error.h"

namespace vorma::app::agent_window {

inline constexpr std::size_t kMaxProposals = 3;
inline constexpr std::size_t kTitleLimit = 80;
inline constexpr std::size_t kDetailLimit = 300;
inline constexpr std::string_view kNothingToFollowUp = "Nothing to follow up from this meeting.";

// The text as a JSON string literal in which U+2028, U+2029 and U+0085 are
// written as escapes too.
std::string quote_json_text(std::string_view text);

struct ProposedStep {
  std::string title;  // as the reply gave it
  std::string detail; // as the reply gave it
};

// Trimmed, with one enclosing code fence (an optional tag of ASCII letters
// and digits) taken off.
std::string clean_reply_text(std::string_view answer);

// Reads the cleaned text as {"proposals": [{"title", "detail"}, …]}; the
// error is the reader's description of the first fault.
Result<std::vector<ProposedStep>> parse_next_steps_reply(std::string_view cleaned);

// "A next step's {field} was longer than {limit} characters." when the
// trimmed value is longer.
Status check_step_length(std::string_view field, std::string_view value, std::size_t limit);

// "off" without bash; else "ask" for confirm, "justRun" for justRun.
NextStepCommands step_commands_for(const settings::AgentProfile& profile);

// The whole reading of an answer: cleaned, parsed, counted and checked, then
// one open step per proposal ("{turn_id}-step-{n}", trimmed texts). The
// failure texts are the user's sentences.
Result<std::vector<TurnNextStep>> read_next_steps(std::string_view answer, std::string_view turn_id,
                                                  NextStepCommands commands);

// "Next, I could do one thing", "… two things", "… three things", "… {n} things".
std::string next_steps_summary(std::size_t count);

} // namespace vorma::app::agent_window
