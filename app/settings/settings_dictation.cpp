/*
 * Moves the dictation settings between their C++ records and JSON, in both directions. Reading
 * goes from a list function to one record reader per element, whose static table pairs each JSON
 * key with a member and a value reader. Writing spells out the same keys by hand, so a key added
 * to or renamed in a table must change in the matching writer too. Nothing is kept between calls
 * except constant tables.
 */
#include "app/settings/settings_dictation.h"

#include "app/settings/settings_json_read.h"

namespace vorma::app::settings {

using namespace internal;

namespace {
// Entries stand in the order of the enumerators, Streamlined 0 and Full 1; keep the two in step.
constexpr std::string_view kPanelMode[] = {"streamlined", "full"};

Result<TextReplacement> text_replacement_from_json(const Json& value) {
  using T = TextReplacement;
  static const Field<T> kFields[] = {
      {"from", kRequired, &set<&T::from, read_string>},
      {"to", kRequired, &set<&T::to, read_string>},
  };
  return read_record(value, "struct TextReplacement", T{}, kFields);
}

Result<DictationAppRef> app_ref_from_json(const Json& value) {
  using T = DictationAppRef;
  static const Field<T> kFields[] = {
      {"appId", kRequired, &set<&T::app_id, read_string>},
      {"appName", kRequired, &set<&T::app_name, read_string>},
  };
  return read_record(value, "struct DictationAppRef", T{}, kFields);
}

// A null cleanupEnabled reads as an empty optional, not as false, so "no override" and "overridden
// to off" stay apart.
Result<DictationAppOverride> app_override_from_json(const Json& value) {
  using T = DictationAppOverride;
  static const Field<T> kFields[] = {
      {"id", kRequired, &set<&T::id, read_string>},
      {"apps", kRequired, &set<&T::apps, read_list<app_ref_from_json>>},
      {"cleanupEnabled", kOptional, &set<&T::cleanup_enabled, read_opt_bool>},
      {"cleanupProfileId", kOptional, &set<&T::cleanup_profile_id, read_opt_string>},
      {"cleanupPromptId", kOptional, &set<&T::cleanup_prompt_id, read_opt_string>},
      {"autoPaste", kOptional, &set<&T::auto_paste, read_opt_bool>},
  };
  return read_record(value, "struct DictationAppOverride", T{}, kFields);
}

// Writes an empty optional as an explicit null, so the key is present either way. read_opt_bool
// and read_opt_string turn that null back into an empty optional.
template <class T> OrderedJson optional_value(const std::optional<T>& v) {
  return v ? OrderedJson(*v) : OrderedJson(nullptr);
}
} // namespace

std::string_view to_string(DictationPanelMode v) { return enum_text(v, kPanelMode); }
// Cannot fail. The match is exact, so "Streamlined" with a capital gives Full, and to_string then
// writes it as "full".
DictationPanelMode dictation_panel_mode_from_string(std::string_view text) {
  return text == "streamlined" ? DictationPanelMode::Streamlined : DictationPanelMode::Full;
}

OrderedJson text_replacements_to_json(const std::vector<TextReplacement>& list) {
  OrderedJson out = OrderedJson::array();
  for (const auto& r : list) {
    OrderedJson item = OrderedJson::object();
    item["from"] = r.from;
    item["to"] = r.to;
    out.push_back(std::move(item));
  }
  return out;
}

OrderedJson dictation_app_overrides_to_json(const std::vector<DictationAppOverride>& list) {
  OrderedJson out = OrderedJson::array();
  for (const auto& o : list) {
    // Built apart and moved into the item below, so the finished list is not copied.
    OrderedJson apps = OrderedJson::array();
    for (const auto& app : o.apps) {
      OrderedJson ref = OrderedJson::object();
      ref["appId"] = app.app_id;
      ref["appName"] = app.app_name;
      apps.push_back(std::move(ref));
    }
    OrderedJson item = OrderedJson::object();
    item["id"] = o.id;
    item["apps"] = std::move(apps);
    item["cleanupEnabled"] = optional_value(o.cleanup_enabled);
    item["cleanupProfileId"] = optional_value(o.cleanup_profile_id);
    item["cleanupPromptId"] = optional_value(o.cleanup_prompt_id);
    item["autoPaste"] = optional_value(o.auto_paste);
    out.push_back(std::move(item));
  }
  return out;
}

// The lenient read goes to the list reader only. The element reader has no such argument, so the
// fields inside one record are read strictly.
Result<std::vector<TextReplacement>> text_replacements_from_json(const Json& value,
                                                                 const LenientRead* lenient) {
  return read_list<text_replacement_from_json>(value, "dictationReplacements", lenient);
}

Result<std::vector<DictationAppOverride>>
dictation_app_overrides_from_json(const Json& value, const LenientRead* lenient) {
  return read_list<app_override_from_json>(value, "dictationAppOverrides", lenient);
}

} // namespace vorma::app::settings
