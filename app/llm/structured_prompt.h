// The question half of the meeting metadata exchange: which keys are asked
// for, the "meeting_metadata" JSON schema sent as the structured response
// format, and the instruction text that closes the user message.
//
//   MetadataKeys keys{.title = true, .chapters = true};
//   request.response_format = metadata_response_format(profile.provider, keys);
//   std::string task = metadata_instruction(keys);  // the task of the user message
#pragma once

#include <optional>
#include <string>

#include "app/settings/settings_llm.h"
#include "vorma-core/json.h"

namespace vorma::app::llm {

// The parts of the metadata a call asks for, always in this order. With
// none asked the caller makes no call.
struct MetadataKeys {
  bool title = false;
  bool chapters = false;
  bool action_points = false; // JSON key "actionPoints"

  bool any() const { return title || chapters || action_points; }
  bool operator==(const MetadataKeys&) const = default;
};

// {"type":"json_schema","json_schema":{"name":"meeting_metadata","schema":…}}
// with one property per asked key, all of them required.
Json metadata_schema(MetadataKeys keys);

// The task text asking for exactly the asked keys, with a rule and an
// example for each; no line feed at its end. Meant for at least one key.
std::string metadata_instruction(MetadataKeys keys);

// Whether the kind's back end is sent the schema as its response format
// (`openAi`, `ollama`, `local`); the others get the instruction alone.
bool takes_response_format(settings::LlmProviderKind kind);

// The response format a metadata call to a profile of `kind` carries:
// `metadata_schema(keys)` where the kind takes one, nothing otherwise.
std::optional<Json> metadata_response_format(settings::LlmProviderKind kind, MetadataKeys keys);

} // namespace vorma::app::llm
