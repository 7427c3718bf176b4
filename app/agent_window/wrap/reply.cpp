/*
 * Turns the assistant's answer after a meeting into open next steps, and words the line that sums
 * them up. read_next_steps takes off white space and one code fence, has the JSON read strictly,
 * checks the number of proposals and then their titles and details, and builds steps only when all
 * have passed. A failure comes back as a message and no steps. quote_json_text goes the other way
 * and writes text as a JSON string literal, as the prompt does with the folder's name.
 */
#include "app/agent_window/wrap/reply.h"

#include <fmt/format.h>

#include "app/agent_window/wrap/internal/proposals_reader.h"
#include "app/text/unicode.h"
#include "vorma-core/utf8.h"

namespace vorma::app::agent_window {
namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kNotTheJson = "The assistant's reply was not the JSON asked for: ";

// An empty tag passes, so a bare fence counts; a carriage return, a space or a hyphen does not.
bool is_fence_tag(std::string_view tag) {
  for (const char c : tag)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// The inner part of one enclosing fence, or none when the text is not fenced
// exactly so.
std::optional<std::string_view> fenced_inner(std::string_view text) {
  if (!text.starts_with(kFence)) return std::nullopt;
  const std::string_view after = text.substr(kFence.size());
  const std::size_t line_end = after.find('\n');
  if (line_end == std::string_view::npos || !is_fence_tag(after.substr(0, line_end)))
    return std::nullopt;
  const std::string_view rest = after.substr(line_end + 1);
  // The closing fence must lie after the first line: with only two backticks there, the text does
  // not count as fenced and stays whole.
  if (rest.size() < kFence.size() || !rest.ends_with(kFence)) return std::nullopt;
  const std::string_view inner = rest.substr(0, rest.size() - kFence.size());
  // With a further fence inside, even within a JSON string, nothing is taken off; the strict
  // reader then gets the backticks too and refuses the answer.
  if (inner.find(kFence) != std::string_view::npos) return std::nullopt;
  return inner;
}

void append_escape(std::string& out, char c) {
  switch (c) {
  case '"': out += "\\\""; return;
  case '\\': out += "\\\\"; return;
  case '\b': out += "\\b"; return;
  case '\f': out += "\\f"; return;
  case '\n': out += "\\n"; return;
  case '\r': out += "\\r"; return;
  case '\t': out += "\\t"; return;
  default: break;
  }
  // The cast matters where char is signed: there the bytes of a letter beyond ASCII are negative
  // and would otherwise be escaped as control characters.
  if (static_cast<unsigned char>(c) < 0x20) {
    out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
    return;
  }
  out += c;
}

} // namespace

std::string quote_json_text(std::string_view text) {
  // A JSON string must be UTF-8 to be read back at all.
  const std::string valid = is_valid_utf8(text) ? std::string(text) : to_valid_utf8(text);
  std::string out = "\"";
  out.reserve(valid.size() + 2);
  const std::string_view rest(valid);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // Line and paragraph separators and NEL are line breaks to some readers,
    // so they never stand raw inside a quoted value.
    const std::string_view at = rest.substr(i);
    if (at.starts_with("\u0085")) {
      out += "\\u0085";
      // U+0085 takes two bytes in UTF-8 and the two separators take three; the loop steps over one
      // byte itself, so i moves on by one here and by two below.
      i += 1;
    } else if (at.starts_with("\u2028")) {
      out += "\\u2028";
      i += 2;
    } else if (at.starts_with("\u2029")) {
      out += "\\u2029";
      i += 2;
    } else {
      append_escape(out, rest[i]);
    }
  }
  out += '"';
  return out;
}

std::string clean_reply_text(std::string_view answer) {
  const std::string_view trimmed = text::unicode_trim(answer);
  if (const auto inner = fenced_inner(trimmed)) return std::string(text::unicode_trim(*inner));
  return std::string(trimmed);
}

Result<std::vector<ProposedStep>> parse_next_steps_reply(std::string_view cleaned) {
  return internal::read_proposals(cleaned);
}

Status check_step_length(std::string_view field, std::string_view value, std::size_t limit) {
  // The limit itself is allowed, and it counts characters, not bytes, after trimming.
  if (text::unicode_length(text::unicode_trim(value)) <= limit) return {};
  return fail("A next step's {} was longer than {} characters.", field, limit);
}

NextStepCommands step_commands_for(const settings::AgentProfile& profile) {
  bool bash = false;
  for (const settings::WorkspaceTool tool : profile.tools)
    bash = bash || tool == settings::WorkspaceTool::Bash;
  if (!bash) return NextStepCommands::Off;
  return profile.commands_need_confirmation ? NextStepCommands::Ask : NextStepCommands::JustRun;
}

Result<std::vector<TurnNextStep>> read_next_steps(std::string_view answer, std::string_view turn_id,
                                                  NextStepCommands commands) {
  auto proposals = parse_next_steps_reply(clean_reply_text(answer));
  if (!proposals) return fail(std::string(kNotTheJson) + proposals.error().message);
  // The count comes before the texts, so four proposals of which one lacks a title are refused for
  // their number.
  if (proposals->size() > kMaxProposals)
    return fail("The assistant proposed more than {} next steps.", kMaxProposals);
  // Proposals are checked in order, each for empty texts before long ones, so the first fault
  // found decides the message.
  for (const ProposedStep& proposal : *proposals) {
    if (text::unicode_trim(proposal.title).empty())
      return fail("One of the assistant's next steps had no title.");
    if (text::unicode_trim(proposal.detail).empty())
      return fail("One of the assistant's next steps had no detail.");
    VORMA_TRY(check_step_length("title", proposal.title, kTitleLimit));
    VORMA_TRY(check_step_length("detail", proposal.detail, kDetailLimit));
  }
  std::vector<TurnNextStep> steps;
  steps.reserve(proposals->size());
  for (std::size_t i = 0; i < proposals->size(); ++i) {
    const ProposedStep& proposal = (*proposals)[i];
    // Numbers start at 1: the first step of turn-7 is turn-7-step-1.
    steps.push_back(TurnNextStep{
        .id = fmt::format("{}-step-{}", turn_id, i + 1),
        .title = std::string(text::unicode_trim(proposal.title)),
        .detail = std::string(text::unicode_trim(proposal.detail)),
        .status = NextStepStatus::Open,
        .turn = std::nullopt,
        .commands = commands,
    });
  }
  return steps;
}

std::string next_steps_summary(std::size_t count) {
  switch (count) {
  case 0: return std::string(kNothingToFollowUp);
  case 1: return "Next, I could do one thing";
  case 2: return "Next, I could do two things";
  case 3: return "Next, I could do three things";
  default: return fmt::format("Next, I could do {} things", count);
  }
}

} // namespace vorma::app::agent_window
