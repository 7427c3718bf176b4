#include "app/agent_window/wrap/prompt.h"

#include <fmt/format.h>

#include "app/agent_window/wrap/reply.h"
#include "app/text/words.h"
#include "vorma-core/utf8.h"

namespace vorma::app::agent_window {
namespace {

constexpr std::string_view kFormat =
    R"(Reply with JSON only, matching {"proposals": [{"title": string, "detail": string}]}.)";

// The folder's own name: its last component, or the whole path when it has
// none (a root, a path ending in "..").
std::string folder_name(const std::filesystem::path& dir) {
  std::filesystem::path last;
  for (const std::filesystem::path& part : dir) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  const bool named = !last.empty() && last != ".." && last != dir.root_path() &&
                     last != dir.root_directory() && last != dir.root_name();
  return to_valid_utf8(named ? last.string() : dir.string());
}

} // namespace

std::size_t meeting_word_count(const std::vector<TranscriptLine>& lines) {
  // Segmentation always breaks at a line feed, so one pass over the lines
  // joined by line feeds counts what each line would on its own.
  std::string joined;
  for (const TranscriptLine& line : lines)
    joined.append(line.text).append("\n");
  return text::count_words(joined);
}

std::string write_up_prompt(const std::vector<TranscriptLine>& lines,
                            const std::filesystem::path& workspace_dir, const ClockReading& clock) {
  const std::string folder = quote_json_text(folder_name(workspace_dir));
  std::string out;
  out += "The meeting has ended. Your working folder is called " + folder + ".\n";
  out += transcript_block(lines) + "\n";
  out += current_time_line(clock) + "\n";
  out.append(kFormat).append("\n");
  out += fmt::format(
      "Proposals: at most three, each something you could carry out now in {} with the tools an "
      "assistant has there, that follows from the meeting and was not already done in it. Leave "
      "out a decision for people to make and anything that depends on something that has not "
      "happened yet; those belong in the meeting's action points. A title is a short imperative "
      "of at most {} characters. A detail is one sentence of at most {} characters, and cites "
      "the time of the transcript line it came from, such as 00:14:03. Do not summarise the "
      "meeting; name only what could be done next. If nothing is worth doing, reply "
      "{{\"proposals\": []}}.\n",
      folder, kTitleLimit, kDetailLimit);
  return out;
}

} // namespace vorma::app::agent_window
