// The two meeting prompts: a meeting's plain transcript wrapped in
// instructions for the client's own language model.
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "app/mcp_server/catalogue/surface_listing.h"
#include "app/mcp_server/tools/tool_args.h"
#include "app/mcp_server/tools/tool_entries.h"
#include "app/transcript/transcript_render.h"

namespace vorma::app::mcp_server {
namespace {

struct PromptText {
  std::string_view description;
  std::string_view instructions;
  std::string_view lead;
};

constexpr PromptText kSummarizeMeeting{
    "Generate comprehensive meeting notes with overview, topics, key discussion points, "
    "decisions, and action items.",
    "You are an expert meeting note-taker. Produce comprehensive, detailed meeting notes from "
    "the transcript below.\n"
    "\n"
    "If the user has provided their own notes taken during the meeting, incorporate them \u2014 "
    "they reflect what the user found most important. Weave them naturally into the notes "
    "rather than listing them separately.\n"
    "\n"
    "Format your notes using Markdown. Use headings (##), bold (**), and bullet lists (-) to "
    "structure the content clearly.\n"
    "\n"
    "Structure your notes as:\n"
    "- **Overview**: 2-3 sentences describing the meeting's purpose and outcome\n"
    "- **Topics**: a chronological list of topics discussed, each prefixed with the timestamp "
    "where that topic begins (e.g. \"- [00:04:32] Design review for onboarding flow\"). Use the "
    "timestamps from the transcript to identify when each topic starts.\n"
    "- **Key discussion points**: detailed bullet points with relevant context\n"
    "- **Decisions made**: bullet points (if any)\n"
    "- **Action items**: bullet points with owner if identifiable (if any)\n"
    "- **Additional notes**: anything else noteworthy\n"
    "\n"
    "Be thorough and detailed. Use the speakers' own words where possible. Do not invent "
    "information that isn't in the transcript. If a section has no relevant content, omit it "
    "entirely rather than writing \"None\" or \"N/A\".",
    "Please summarize the following meeting transcript:"};

constexpr PromptText kFindActionItems{
    "Extract action items, commitments, and follow-ups from a meeting transcript. Identifies "
    "tasks, owners, and deadlines.",
    "You are an expert at extracting action items from meeting transcripts. Identify every "
    "commitment, task, or follow-up mentioned in the transcript.\n"
    "\n"
    "For each action item, extract:\n"
    "- **Task**: what needs to be done (clear, concise description)\n"
    "- **Owner**: who committed to doing it (use the speaker's name if identifiable, "
    "\"Unassigned\" otherwise)\n"
    "- **Deadline**: any mentioned deadline or timeframe (\"Next week\", \"By Friday\", \"No "
    "deadline mentioned\")\n"
    "- **Context**: a brief quote or reference to where in the transcript this was discussed\n"
    "\n"
    "Format your output as a numbered markdown list. Group items by owner if there are multiple "
    "owners. If no action items are found, say so clearly.\n"
    "\n"
    "Only extract action items that were explicitly stated or clearly implied in the "
    "transcript. Do not invent tasks that weren't discussed.",
    "Extract action items from the following meeting transcript:"};

const PromptText& prompt_text(McpPromptKind kind) {
  return kind == McpPromptKind::SummarizeMeeting ? kSummarizeMeeting : kFindActionItems;
}

// The prompt's body: the instructions around the transcript, or the sentence
// that says why there is no transcript to give.
std::string prompt_body(database::DbPool& db, const PromptText& prompt,
                        std::string_view meeting_id) {
  transcript::TranscriptOptions options;
  options.format = "plain";
  options.include_timestamps = true;
  auto rendered = transcript::format_meeting_transcript(db, meeting_id, options);
  if (!rendered) return "Error fetching transcript: " + rendered.error().message;
  if (!*rendered) return fmt::format("Meeting not found: {}", meeting_id);
  const std::string& text = (*rendered)->text;
  if (text.empty()) return fmt::format("No transcript found for meeting: {}", meeting_id);
  return fmt::format("{}\n\n{}\n\n{}", prompt.instructions, prompt.lead, text);
}

} // namespace

mcp_bridge::McpReply meeting_prompt_entry(database::DbPool& db, std::string_view name,
                                          const Json& args) {
  // The arguments are read before the name, so a missing id is reported even
  // for a prompt that does not exist.
  constexpr ArgField kFields[] = {{"meeting_id", true}};
  auto values = read_tool_args(args, "MeetingIdArg", kFields);
  if (!values) return mcp_bridge::reply::Failed{values.error().message};
  auto meeting_id = required_text_arg((*values)[0]);
  if (!meeting_id) return mcp_bridge::reply::Failed{meeting_id.error().message};

  auto kind = is_mcp_prompt_name(name);
  if (!kind) return mcp_bridge::reply::Failed{fmt::format("Unknown prompt: {}", name)};
  const PromptText& prompt = prompt_text(*kind);
  return mcp_bridge::reply::Prompt{prompt_body(db, prompt, *meeting_id),
                                   std::string(prompt.description)};
}

} // namespace vorma::app::mcp_server
