// Dictation records of the settings document: text replacements
// (`dictationReplacements`), per-application overrides (`dictationAppOverrides`)
// and the dictation panel's look (`dictationPanelMode`).
//
//   for (const TextReplacement& r : s.dictation_replacements) replace_all(text, r.from, r.to);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings_json_fwd.h"
#include "vorma-core/error.h"

namespace vorma::app::settings {

struct TextReplacement {
  std::string from;
  std::string to;
  bool operator==(const TextReplacement&) const = default;
};

struct DictationAppRef {
  std::string app_id;
  std::string app_name;
  bool operator==(const DictationAppRef&) const = default;
};

// A non-null field replaces the top-level dictation value for these apps.
struct DictationAppOverride {
  std::string id;
  std::vector<DictationAppRef> apps;
  std::optional<bool> cleanup_enabled;
  std::optional<std::string> cleanup_profile_id;
  std::optional<std::string> cleanup_prompt_id;
  std::optional<bool> auto_paste;
  bool operator==(const DictationAppOverride&) const = default;
};

// "streamlined" reads as Streamlined; every other string as Full.
enum class DictationPanelMode { Streamlined, Full };

std::string_view to_string(DictationPanelMode value);
DictationPanelMode dictation_panel_mode_from_string(std::string_view text);

OrderedJson text_replacements_to_json(const std::vector<TextReplacement>& value);
OrderedJson dictation_app_overrides_to_json(const std::vector<DictationAppOverride>& value);
Result<std::vector<TextReplacement>>
text_replacements_from_json(const Json& value, const LenientRead* lenient = nullptr);
Result<std::vector<DictationAppOverride>>
dictation_app_overrides_from_json(const Json& value, const LenientRead* lenient = nullptr);

} // namespace vorma::app::settings
