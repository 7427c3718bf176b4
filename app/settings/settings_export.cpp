/*
 * Converts export settings, document templates and post-meeting actions to and from JSON. Reading
 * an action hands its destination and payload to readers that look at a tag first: a known tag
 * selects a field table and a variant alternative, and anything else is stored as compact text.
 * Writing goes the other way, asking the variant which alternative it holds and putting the tag
 * back, or parsing the stored text again. Tags, keys and enum texts occur in both halves and must
 * change together.
 */
#include "app/settings/settings_export.h"

#include "app/settings/settings_json_print.h"
#include "app/settings/settings_json_read.h"

namespace vorma::app::settings {

using namespace internal;

namespace {
// read_webhook_method casts an index in this table to WebhookMethod, so the order must match the
// enum: "put" at 0 is Put, "post" at 1 is Post.
constexpr std::string_view kWebhookMethod[] = {"put", "post"};
// Same order as JsonDateFormat. Only writing uses this table; reading goes through
// date_format_from_string, so a new format has to be added there as well.
constexpr std::string_view kDateFormat[] = {"iso8601", "localized"};

OrderedJson optional_text(const std::optional<std::string>& v) {
  return v ? OrderedJson(*v) : OrderedJson(nullptr);
}

// Text that does not parse yields a discarded value instead of an exception, and that is written
// as null. Parsing into an ordered tree keeps the keys in the order of the stored text.
OrderedJson raw_to_json(const RawJsonValue& raw) {
  OrderedJson out = OrderedJson::parse(raw.text, nullptr, /*allow_exceptions=*/false);
  return out.is_discarded() ? OrderedJson(nullptr) : out;
}

// Json holds object keys sorted, so the text does not depend on the key order of the input:
// {"b":1,"a":2} and {"a":2,"b":1} both become {"a":2,"b":1}. The defaulted equality of
// RawJsonValue compares this text.
RawJsonValue raw_from_json(const Json& value) { return RawJsonValue{json_compact_text(value)}; }

// A text outside the table is an error rather than a fallback: "patch" gives "unknown variant
// `patch`, expected `put` or `post`".
Result<WebhookMethod> read_webhook_method(const Json& value, std::string_view key) {
  VORMA_ASSIGN_OR_RETURN(auto text, read_enum_text(value, key));
  for (std::size_t i = 0; i < std::size(kWebhookMethod); ++i)
    if (kWebhookMethod[i] == text) return static_cast<WebhookMethod>(i);
  return unknown_variant(text, kWebhookMethod);
}

// Unlike read_webhook_method this has no error path, so an unfamiliar text becomes Localized and
// is later written as "localized".
JsonDateFormat date_format_from_string(std::string_view text) {
  return text == "iso8601" ? JsonDateFormat::Iso8601 : JsonDateFormat::Localized;
}

// T{} supplies the member defaults, with transcript and timestamps on and the other sections off.
// {"notes":true} therefore selects notes besides those two, and a section is dropped only by an
// explicit false.
Result<JsonPayloadSections> sections_from_json(const Json& value) {
  using T = JsonPayloadSections;
  static const Field<T> kFields[] = {
      {"notes", kOptional, &set<&T::notes, read_bool>},
      {"summary", kOptional, &set<&T::summary, read_bool>},
      {"actionPoints", kOptional, &set<&T::action_points, read_bool>},
      {"chapters", kOptional, &set<&T::chapters, read_bool>},
      {"transcript", kOptional, &set<&T::transcript, read_bool>},
      {"timestamps", kOptional, &set<&T::timestamps, read_bool>},
      {"tags", kOptional, &set<&T::tags, read_bool>},
  };
  return read_record(value, "struct JsonPayloadSections", T{}, kFields);
}

// The tag of a known variant, or nothing when the value is to be kept raw.
std::optional<std::string> known_tag(const Json& value, std::string_view tag_key,
                                     std::span<const std::string_view> known) {
  // A value such as 7, an object without the tag, a tag that is a number and a tag outside the
  // list all end as nullopt, which makes the callers keep the value raw instead of failing.
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(tag_key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  // Borrowed from the JSON value; the return below copies it, so the result does not depend on the
  // value's lifetime.
  const auto& tag = it->get_ref<const std::string&>();
  for (auto k : known)
    if (k == tag) return tag;
  return std::nullopt;
}

// T and N are deduced from the field table, so the table a caller passes decides which struct is
// built.
template <class T, std::size_t N>
Result<T> read_variant(const Json& value, std::string_view what, const Field<T> (&fields)[N]) {
  // The tag key is skipped as an unknown key.
  return read_record(value, what, T{}, fields);
}
} // namespace

std::string_view to_string(WebhookMethod v) { return enum_text(v, kWebhookMethod); }
std::string_view to_string(JsonDateFormat v) { return enum_text(v, kDateFormat); }

OrderedJson export_settings_to_json(const ExportSettings& e) {
  OrderedJson out = OrderedJson::object();
  out["lastSaveDirectory"] = optional_text(e.last_save_directory);
  return out;
}

OrderedJson document_template_to_json(const DocumentTemplate& t) {
  OrderedJson out = OrderedJson::object();
  out["id"] = t.id;
  out["name"] = t.name;
  out["body"] = t.body;
  return out;
}

OrderedJson document_templates_to_json(const std::vector<DocumentTemplate>& list) {
  OrderedJson out = OrderedJson::array();
  for (const auto& t : list)
    out.push_back(document_template_to_json(t));
  return out;
}

// A new variant alternative needs its own branch here. The last else calls std::get for
// RawJsonValue, which throws std::bad_variant_access when the variant holds anything else.
OrderedJson destination_to_json(const Destination& destination) {
  OrderedJson out = OrderedJson::object();
  if (const auto* folder = std::get_if<FolderDestination>(&destination)) {
    out["kind"] = "folder";
    out["directory"] = optional_text(folder->directory);
    out["subfolderTemplate"] = optional_text(folder->subfolder_template);
    out["filenameTemplate"] = optional_text(folder->filename_template);
    out["audio"] = folder->audio;
    out["screenshots"] = folder->screenshots;
    out["renameOnTitleChange"] = folder->rename_on_title_change;
  } else if (const auto* hook = std::get_if<WebhookDestination>(&destination)) {
    out["kind"] = "webhook";
    out["url"] = optional_text(hook->url);
    out["method"] = to_string(hook->method);
    out["tlsVerification"] = hook->tls_verification;
  } else if (const auto* discord = std::get_if<DiscordDestination>(&destination)) {
    out["kind"] = "discord";
    out["url"] = optional_text(discord->url);
  } else if (const auto* slack = std::get_if<SlackDestination>(&destination)) {
    out["kind"] = "slack";
    out["url"] = optional_text(slack->url);
  } else {
    // The raw value is returned whole in place of the object begun above. No kind is added, since
    // the stored value carries its own if it had one and need not be an object at all.
    return raw_to_json(std::get<RawJsonValue>(destination));
  }
  return out;
}

// Section flags are written even at their defaults, so changing a default in JsonPayloadSections
// does not alter payloads already saved. A raw payload is returned as it was stored, as in
// destination_to_json.
OrderedJson payload_to_json(const Payload& payload) {
  OrderedJson out = OrderedJson::object();
  if (const auto* document = std::get_if<DocumentPayload>(&payload)) {
    out["format"] = "document";
    out["templateId"] = optional_text(document->template_id);
  } else if (const auto* json = std::get_if<JsonPayload>(&payload)) {
    const auto& s = json->sections;
    OrderedJson sections = OrderedJson::object();
    sections["notes"] = s.notes;
    sections["summary"] = s.summary;
    sections["actionPoints"] = s.action_points;
    sections["chapters"] = s.chapters;
    sections["transcript"] = s.transcript;
    sections["timestamps"] = s.timestamps;
    sections["tags"] = s.tags;
    out["format"] = "json";
    out["sections"] = std::move(sections);
    out["dateFormat"] = to_string(json->date_format);
  } else {
    return raw_to_json(std::get<RawJsonValue>(payload));
  }
  return out;
}

OrderedJson post_meeting_action_to_json(const PostMeetingAction& a) {
  OrderedJson out = OrderedJson::object();
  out["id"] = a.id;
  out["name"] = a.name;
  out["enabled"] = a.enabled;
  out["destination"] = destination_to_json(a.destination);
  out["payload"] = payload_to_json(a.payload);
  return out;
}

OrderedJson post_meeting_actions_to_json(const std::vector<PostMeetingAction>& list) {
  OrderedJson out = OrderedJson::array();
  for (const auto& a : list)
    out.push_back(post_meeting_action_to_json(a));
  return out;
}

// A single record, not a list, so the lenient read goes to read_record itself. The list readers
// pass it to read_list instead, and their element readers receive none.
Result<ExportSettings> deserialize_export_settings(const Json& value, const LenientRead* lenient) {
  using T = ExportSettings;
  static const Field<T> kFields[] = {
      {"lastSaveDirectory", kOptional, &set<&T::last_save_directory, read_opt_string>},
  };
  return read_record(value, "struct ExportSettings", T{}, kFields, lenient);
}

Result<DocumentTemplate> document_template_from_json(const Json& value) {
  using T = DocumentTemplate;
  static const Field<T> kFields[] = {
      {"id", kRequired, &set<&T::id, read_string>},
      {"name", kRequired, &set<&T::name, read_string>},
      {"body", kRequired, &set<&T::body, read_string>},
  };
  return read_record(value, "struct DocumentTemplate", T{}, kFields);
}

Result<std::vector<DocumentTemplate>> deserialize_document_templates(const Json& value,
                                                                     const LenientRead* lenient) {
  return read_list<document_template_from_json>(value, "documentTemplates", lenient);
}

// {"kind":"folder","audio":true} becomes a FolderDestination with audio on. {"kind":"ftp"} is kept
// raw, while {"kind":"folder","audio":1} is an error, because a known kind does not fall back to
// raw when one of its fields is bad.
Result<Destination> destination_from_json(const Json& value) {
  // A name listed here must have a branch below. The code after the last if takes "slack" for
  // granted, so a name added without a branch would be read as a SlackDestination.
  static constexpr std::string_view kKinds[] = {"folder", "webhook", "discord", "slack"};
  auto kind = known_tag(value, "kind", kKinds);
  if (!kind) return Destination(raw_from_json(value));
  if (*kind == "folder") {
    using T = FolderDestination;
    static const Field<T> kFields[] = {
        {"directory", kOptional, &set<&T::directory, read_opt_string>},
        {"subfolderTemplate", kOptional, &set<&T::subfolder_template, read_opt_string>},
        {"filenameTemplate", kOptional, &set<&T::filename_template, read_opt_string>},
        {"audio", kOptional, &set<&T::audio, read_bool>},
        {"screenshots", kOptional, &set<&T::screenshots, read_bool>},
        {"renameOnTitleChange", kOptional, &set<&T::rename_on_title_change, read_bool>},
    };
    VORMA_ASSIGN_OR_RETURN(auto read, read_variant(value, "struct FolderDestination", kFields));
    return Destination(std::move(read));
  }
  if (*kind == "webhook") {
    using T = WebhookDestination;
    static const Field<T> kFields[] = {
        {"url", kOptional, &set<&T::url, read_opt_string>},
        {"method", kOptional, &set<&T::method, read_webhook_method>},
        {"tlsVerification", kOptional, &set<&T::tls_verification, read_bool>},
    };
    VORMA_ASSIGN_OR_RETURN(auto read, read_variant(value, "struct WebhookDestination", kFields));
    return Destination(std::move(read));
  }
  if (*kind == "discord") {
    using T = DiscordDestination;
    static const Field<T> kFields[] = {{"url", kOptional, &set<&T::url, read_opt_string>}};
    VORMA_ASSIGN_OR_RETURN(auto read, read_variant(value, "struct DiscordDestination", kFields));
    return Destination(std::move(read));
  }
  using T = SlackDestination;
  // Discord and Slack have the same single field; the tag alone tells them apart.
  static const Field<T> kFields[] = {{"url", kOptional, &set<&T::url, read_opt_string>}};
  VORMA_ASSIGN_OR_RETURN(auto read, read_variant(value, "struct SlackDestination", kFields));
  return Destination(std::move(read));
}

Result<Payload> payload_from_json(const Json& value) {
  // As with kKinds, the last name has no test of its own: "json" is what remains after the
  // document branch.
  static constexpr std::string_view kFormats[] = {"document", "json"};
  auto format = known_tag(value, "format", kFormats);
  if (!format) return Payload(raw_from_json(value));
  if (*format == "document") {
    using T = DocumentPayload;
    static const Field<T> kFields[] = {
        {"templateId", kOptional, &set<&T::template_id, read_opt_string>}};
    VORMA_ASSIGN_OR_RETURN(auto read, read_variant(value, "struct DocumentPayload", kFields));
    return Payload(std::move(read));
  }
  using T = JsonPayload;
  // Both keys may be absent: {"format":"json"} alone gives the default sections and Localized
  // dates. keyless lets sections_from_json, which takes no key argument, serve as a field reader.
  static const Field<T> kFields[] = {
      {"sections", kOptional, &set<&T::sections, keyless<sections_from_json>>},
      {"dateFormat", kOptional, &set<&T::date_format, read_enum<date_format_from_string>>},
  };
  VORMA_ASSIGN_OR_RETURN(auto read, read_variant(value, "struct JsonPayload", kFields));
  return Payload(std::move(read));
}

// An action stored without enabled stays switched off. Destination and payload must be present,
// but an unknown kind or format inside them is no error, so the action still loads and can be
// written back.
Result<PostMeetingAction> post_meeting_action_from_json(const Json& value) {
  using T = PostMeetingAction;
  static const Field<T> kFields[] = {
      {"id", kRequired, &set<&T::id, read_string>},
      {"name", kRequired, &set<&T::name, read_string>},
      {"enabled", kOptional, &set<&T::enabled, read_bool>},
      {"destination", kRequired, &set<&T::destination, keyless<destination_from_json>>},
      {"payload", kRequired, &set<&T::payload, keyless<payload_from_json>>},
  };
  return read_record(value, "struct PostMeetingAction", T{}, kFields);
}

Result<std::vector<PostMeetingAction>>
deserialize_post_meeting_actions(const Json& value, const LenientRead* lenient) {
  return read_list<post_meeting_action_from_json>(value, "postMeetingActions", lenient);
}

} // namespace vorma::app::settings
