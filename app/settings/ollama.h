// The local Ollama server's model list: reading its tag list, the records it
// holds, and the settings view's commands that ask whether the server answers
// and which models it has. Every request goes to the loopback interface,
// port 11434, over plain HTTP; no profile's base address changes that.
//
//   if (auto body = list_ollama_tags())
//     for (const TagEntry& model : fetch_ollama_models(*body)) offer(model.name);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/command_context.h"

namespace vorma::app::settings {

// The server's origin without a trailing slash: http://127.0.0.1:11434, or
// VORMA_OLLAMA_BASE when it is plain http to a loopback host (tests point it
// at a fake server); any other override is ignored with a warning.
std::string ollama_base_url();

// The origin `text` names ("http://host:port") when it is plain http to a
// loopback host (127.0.0.0/8, ::1, localhost) with no path, user, query or
// fragment; nothing otherwise.
std::optional<std::string> loopback_ollama_origin(std::string_view text);

struct TagDetails {
  std::optional<std::string> parameter_size;
  std::optional<std::string> family;
  bool operator==(const TagDetails&) const = default;
};

// One installed model of the tag list.
struct TagEntry {
  std::string name;
  std::optional<std::uint64_t> size;
  std::optional<TagDetails> details;
  std::optional<std::string> remote_host; // served from elsewhere
  bool operator==(const TagEntry&) const = default;
};

// The body of GET /api/tags (a 2-second limit), or nothing when the server
// cannot be reached, does not answer in time or answers outside 200..299.
// Blocks the calling thread.
std::optional<std::string> list_ollama_tags();
// The same against the server at `base` (an origin without a trailing slash).
std::optional<std::string> list_ollama_tags(std::string_view base);

// The entries under the required key `models`, in order; a body that does not
// read as such an object gives an empty list.
std::vector<TagEntry> fetch_ollama_models(std::string_view body);

// Whether GET on the root of the server at `base` answers 200..299 within a
// second. Blocks the calling thread.
bool ollama_answers(std::string_view base);

// [{name, size, parameterSize}] of `models`, in order; absent values as null.
OrderedJson ollama_models_json(const std::vector<TagEntry>& models);

// No arguments; true when GET on the server's root answers 200..299 within a second.
CommandResult settings_check_ollama_command(CommandContext& call);
// No arguments; [{name, size, parameterSize}] of the installed models, in order.
CommandResult settings_list_ollama_models_command(CommandContext& call);

} // namespace vorma::app::settings
