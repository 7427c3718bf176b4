// find-dictations and get-dictation: the user's dictation history, newest
// first with texts cut to a readable length, or one dictation whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/mcp_server/tools/meeting_json.h"
#include "app/mcp_server/tools/time_args.h"
#include "app/mcp_server/tools/tool_args.h"
#include "app/mcp_server/tools/tool_entries.h"
#include "app/text/unicode.h"
#include "app/transcript/dictations.h"

namespace vorma::app::mcp_server {
namespace {

constexpr std::uint64_t kDefaultLimit = 20;
constexpr std::uint64_t kMaxLimit = 100;
constexpr std::size_t kListedCharacters = 1000;

// The part both tools share: id, createdAt, durationMs, targetApp, wordCount.
Json dictation_meta_json(const transcript::DictationRecord& row) {
  Json meta = Json::object();
  meta["id"] = row.id;
  meta["createdAt"] = iso_from_unix_secs(row.created_at);
  meta["durationMs"] = row.duration_ms;
  meta["wordCount"] = row.word_count;
  meta["targetApp"] = row.target_app ? Json(*row.target_app) : Json(nullptr);
  return meta;
}

Json dictation_list_json(const std::vector<transcript::DictationRecord>& rows) {
  Json entries = Json::array();
  for (const auto& row : rows) {
    const std::string& shown = row.cleaned_text ? *row.cleaned_text : row.text;
    Json entry = dictation_meta_json(row);
    const std::string_view listed = text::unicode_prefix(shown, kListedCharacters);
    entry["text"] = std::string(listed);
    if (listed.size() < shown.size()) entry["truncated"] = true;
    entries.push_back(std::move(entry));
  }
  return entries;
}

struct FindDictationsArgs {
  std::optional<std::string> query;
  std::optional<std::string> since;
  std::optional<std::string> before;
  std::optional<std::uint64_t> limit;
};

Result<FindDictationsArgs> read_find_dictations_args(const Json& args) {
  constexpr ArgField kFields[] = {{"query"}, {"since"}, {"before"}, {"limit"}};
  VORMA_ASSIGN_OR_RETURN(auto values, read_tool_args(args, "FindDictationsArgs", kFields));
  FindDictationsArgs decoded;
  VORMA_ASSIGN_OR_RETURN(decoded.query, text_arg(values[0]));
  VORMA_ASSIGN_OR_RETURN(decoded.since, text_arg(values[1]));
  VORMA_ASSIGN_OR_RETURN(decoded.before, text_arg(values[2]));
  VORMA_ASSIGN_OR_RETURN(decoded.limit, count_arg(values[3]));
  return decoded;
}

Json optional_text_json(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

} // namespace

ToolOutcome find_dictations_entry(database::DbPool& db, const ReadToolContext&, const Json& args) {
  auto decoded = read_find_dictations_args(args);
  if (!decoded) return ToolOutcome::failure(invalid_params(decoded.error().message));
  auto since = optional_time_arg("since", decoded->since);
  if (!since) return ToolOutcome::success(text_tool_result(since.error().message));
  auto before = optional_time_arg("before", decoded->before);
  if (!before) return ToolOutcome::success(text_tool_result(before.error().message));

  transcript::DictationSearchFilters filters;
  filters.query = std::move(decoded->query);
  filters.since = *since;
  filters.until = *before;
  filters.limit = std::clamp<std::uint64_t>(decoded->limit.value_or(kDefaultLimit), 1, kMaxLimit);
  auto rows = transcript::search_dictations(db, filters);
  if (!rows) return ToolOutcome::failure(internal_error(rows.error().message));
  Json result = Json::object();
  result["dictations"] = dictation_list_json(*rows);
  return ToolOutcome::success(structured_result(std::move(result)));
}

ToolOutcome get_dictation_entry(database::DbPool& db, const ReadToolContext&, const Json& args) {
  constexpr ArgField kFields[] = {{"dictation_id", true}};
  auto values = read_tool_args(args, "GetDictationArgs", kFields);
  if (!values) return ToolOutcome::failure(invalid_params(values.error().message));
  auto id = required_text_arg((*values)[0]);
  if (!id) return ToolOutcome::failure(invalid_params(id.error().message));

  auto row = transcript::get_dictation(db, *id);
  if (!row) return ToolOutcome::failure(internal_error(row.error().message));
  if (!*row) return ToolOutcome::success(text_tool_result("Dictation not found: " + *id));
  Json result = dictation_meta_json(**row);
  result["text"] = (*row)->text;
  result["cleanedText"] = optional_text_json((*row)->cleaned_text);
  result["refinedWith"] = optional_text_json((*row)->refined_with);
  return ToolOutcome::success(structured_result(std::move(result)));
}

} // namespace vorma::app::mcp_server
