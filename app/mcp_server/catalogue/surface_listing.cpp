/*
 * Builds the tool and prompt lists that one mode is shown. Tools are drained from a ToolCatalogue,
 * which filters them by mode, while prompts are built here and only for the owner. Both lists are
 * gathered in vectors, sorted by name and then moved into the Surface, so the result does not
 * depend on catalogue or enum order. The switch in prompt_name is the one source of prompt names,
 * for the records and for the reverse lookup.
 */
#include "app/mcp_server/catalogue/surface_listing.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "app/mcp_server/catalogue/internal/argument_schema.h"
#include "app/mcp_server/catalogue/tool_catalogue.h"

namespace vorma::app::mcp_server {
namespace {

// Listing and lookup both walk this array, so a new kind needs an entry here as well as a case in
// prompt_name.
constexpr std::array<McpPromptKind, 2> kPromptKinds{McpPromptKind::SummarizeMeeting,
                                                    McpPromptKind::FindActionItems};

constexpr internal::SchemaField kMeetingIdFields[] = {
    {"meeting_id", internal::FieldKind::String, internal::Presence::Required, "The meeting ID"},
};
constexpr internal::SchemaRecord kMeetingIdArg{"MeetingIdArg", kMeetingIdFields};

// A prompt's arguments, read back from its argument schema: each property in
// key order, with its description when that is text, required when listed.
Json prompt_arguments(const Json& schema) {
  // Collected before the walk over the properties, which asks it about each key. A missing or
  // non-array "required" leaves it empty, and every argument is then marked not required.
  std::set<std::string> required;
  if (auto listed = schema.find("required"); listed != schema.end() && listed->is_array())
    for (const Json& key : *listed)
      if (key.is_string()) required.insert(key.get<std::string>());

  Json arguments = Json::array();
  auto properties = schema.find("properties");
  if (properties == schema.end() || !properties->is_object()) return arguments;
  for (const auto& [key, property] : properties->items()) {
    Json argument{{"name", key}, {"required", required.contains(key)}};
    if (auto description = property.find("description");
        description != property.end() && description->is_string())
      argument["description"] = *description;
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

Json prompt_record(McpPromptKind kind) {
  Json record{{"name", prompt_name(kind)}};
  Json arguments = prompt_arguments(*internal::argument_schema(kMeetingIdArg));
  // With no arguments the key is left out, not sent as an empty array.
  if (!arguments.empty()) record["arguments"] = std::move(arguments);
  return record;
}

// Ascending byte order of "name"; stable, though the names are distinct.
void sort_by_name(std::vector<Json>& records) {
  std::ranges::stable_sort(records, {}, [](const Json& record) -> const std::string& {
    return record.at("name").get_ref<const std::string&>();
  });
}

} // namespace

std::string_view prompt_name(McpPromptKind kind) {
  switch (kind) {
  case McpPromptKind::SummarizeMeeting: return "summarize-meeting";
  case McpPromptKind::FindActionItems: return "find-action-items";
  }
  return {};
}

std::optional<McpPromptKind> is_mcp_prompt_name(std::string_view name) {
  for (McpPromptKind kind : kPromptKinds)
    if (prompt_name(kind) == name) return kind;
  return std::nullopt;
}

mcp_bridge::Surface list_surface(const mcp_bridge::Mode& mode) {
  std::vector<Json> tools;
  ToolCatalogue catalogue(mode);
  while (auto record = catalogue.next())
    tools.push_back(std::move(*record));
  // Catalogue order goes by group: the owner's walk starts with search-transcripts, while the
  // sorted list starts with add-note.
  sort_by_name(tools);

  std::vector<Json> prompts;
  if (mode.kind == mcp_bridge::Mode::Kind::Owner)
    for (McpPromptKind kind : kPromptKinds)
      prompts.push_back(prompt_record(kind));
  sort_by_name(prompts);

  mcp_bridge::Surface surface;
  for (Json& tool : tools)
    surface.tools.push_back(std::move(tool));
  for (Json& prompt : prompts)
    surface.prompts.push_back(std::move(prompt));
  return surface;
}

} // namespace vorma::app::mcp_server
