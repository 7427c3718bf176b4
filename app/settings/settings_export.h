// What happens to a finished meeting outside the library: the export record
// (`export`), the document templates (`documentTemplates`) and the
// post-meeting actions (`postMeetingActions`), each a destination and a payload.
// Destinations and payloads of kinds this version does not know are kept as
// raw JSON and written back with the same content.
//
//   if (auto* hook = std::get_if<WebhookDestination>(&action.destination)) post(hook->url);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/settings/settings_json_fwd.h"
#include "vorma-core/error.h"

namespace vorma::app::settings {

struct ExportSettings {
  std::optional<std::string> last_save_directory;
  bool operator==(const ExportSettings&) const = default;
};

struct DocumentTemplate {
  std::string id;
  std::string name;
  std::string body;
  bool operator==(const DocumentTemplate&) const = default;
};

// A JSON value of a shape this version does not know, held as compact text
// whose objects list their keys in ascending byte order (so equal values have
// equal text). Written back with the same content.
struct RawJsonValue {
  std::string text;
  bool operator==(const RawJsonValue&) const = default;
};

struct FolderDestination {
  std::optional<std::string> directory;
  std::optional<std::string> subfolder_template;
  std::optional<std::string> filename_template;
  bool audio = false;
  bool screenshots = false;
  bool rename_on_title_change = false;
  bool operator==(const FolderDestination&) const = default;
};

// Strict: only "put" and "post" read.
enum class WebhookMethod { Put, Post };
std::string_view to_string(WebhookMethod value);

struct WebhookDestination {
  std::optional<std::string> url;
  WebhookMethod method = WebhookMethod::Put;
  bool tls_verification = true;
  bool operator==(const WebhookDestination&) const = default;
};

struct DiscordDestination {
  std::optional<std::string> url;
  bool operator==(const DiscordDestination&) const = default;
};

struct SlackDestination {
  std::optional<std::string> url;
  bool operator==(const SlackDestination&) const = default;
};

// Tagged by `kind`: "folder", "webhook", "discord", "slack"; anything else raw.
using Destination = std::variant<FolderDestination, WebhookDestination, DiscordDestination,
                                 SlackDestination, RawJsonValue>;

struct DocumentPayload {
  std::optional<std::string> template_id;
  bool operator==(const DocumentPayload&) const = default;
};

struct JsonPayloadSections {
  bool notes = false;
  bool summary = false;
  bool action_points = false;
  bool chapters = false;
  bool transcript = true;
  bool timestamps = true;
  bool tags = false;
  bool operator==(const JsonPayloadSections&) const = default;
};

// "iso8601" reads as Iso8601; every other string as Localized.
enum class JsonDateFormat { Iso8601, Localized };
std::string_view to_string(JsonDateFormat value);

struct JsonPayload {
  JsonPayloadSections sections;
  JsonDateFormat date_format = JsonDateFormat::Localized;
  bool operator==(const JsonPayload&) const = default;
};

// Tagged by `format`: "document", "json"; anything else raw.
using Payload = std::variant<DocumentPayload, JsonPayload, RawJsonValue>;

struct PostMeetingAction {
  std::string id;
  std::string name;
  bool enabled = false;
  Destination destination;
  Payload payload;
  bool operator==(const PostMeetingAction&) const = default;
};

OrderedJson export_settings_to_json(const ExportSettings& value);
OrderedJson document_template_to_json(const DocumentTemplate& value);
OrderedJson document_templates_to_json(const std::vector<DocumentTemplate>& value);
OrderedJson destination_to_json(const Destination& value);
OrderedJson payload_to_json(const Payload& value);
OrderedJson post_meeting_action_to_json(const PostMeetingAction& value);
OrderedJson post_meeting_actions_to_json(const std::vector<PostMeetingAction>& value);

Result<ExportSettings> deserialize_export_settings(const Json& value,
                                                   const LenientRead* lenient = nullptr);
Result<DocumentTemplate> document_template_from_json(const Json& value);
Result<std::vector<DocumentTemplate>>
deserialize_document_templates(const Json& value, const LenientRead* lenient = nullptr);
// Never fails for an unknown kind; a known kind is read strictly.
Result<Destination> destination_from_json(const Json& value);
Result<Payload> payload_from_json(const Json& value);
Result<PostMeetingAction> post_meeting_action_from_json(const Json& value);
Result<std::vector<PostMeetingAction>>
deserialize_post_meeting_actions(const Json& value, const LenientRead* lenient = nullptr);

} // namespace vorma::app::settings
