// The updater switches (`updater`), the local model server's warm policy
// (`warmPolicy`) and the front end's remembered view choices (`sidebarMode`,
// `insightsRange`, `insightsTab`, `transcriptLayout`).
//
//   if (s.updater.auto_check) schedule_update_check();
#pragma once

#include <cstdint>
#include <string_view>

#include "app/settings/settings_json_fwd.h"
#include "vorma-core/error.h"

namespace vorma::app::settings {

struct UpdaterSettings {
  bool auto_check = true;
  bool auto_download = true;
  bool operator==(const UpdaterSettings&) const = default;
};

// Unknown holds an unrecognised string until validation turns it into KeepWarm.
enum class LlmWarmPolicy { PreWarm, KeepWarm, EvictOnIdle, Unknown };

struct WarmPolicySettings {
  LlmWarmPolicy llm = LlmWarmPolicy::EvictOnIdle;
  std::uint32_t idle_threshold_secs = 120;
  bool operator==(const WarmPolicySettings&) const = default;
};

// Catch-alls: Hover, Last30Days, Overview, Rows.
enum class SidebarMode { Open, Closed, Hover };
enum class InsightsRange {
  ThisWeek,
  LastWeek,
  ThisMonth,
  LastMonth,
  Last7Days,
  Last90Days,
  Last12Months,
  AllTime,
  Last30Days
};
enum class InsightsTab { Dictation, Meetings, People, Overview };
enum class TranscriptLayout { Flow, Rows };

std::string_view to_string(LlmWarmPolicy value);
std::string_view to_string(SidebarMode value);
std::string_view to_string(InsightsRange value);
std::string_view to_string(InsightsTab value);
std::string_view to_string(TranscriptLayout value);
LlmWarmPolicy llm_warm_policy_from_string(std::string_view text);
SidebarMode sidebar_mode_from_string(std::string_view text);
InsightsRange insights_range_from_string(std::string_view text);
InsightsTab insights_tab_from_string(std::string_view text);
TranscriptLayout transcript_layout_from_string(std::string_view text);

OrderedJson updater_settings_to_json(const UpdaterSettings& value);
OrderedJson warm_policy_settings_to_json(const WarmPolicySettings& value);
Result<UpdaterSettings> updater_settings_from_json(const Json& value,
                                                   const LenientRead* lenient = nullptr);
Result<WarmPolicySettings> warm_policy_settings_from_json(const Json& value,
                                                          const LenientRead* lenient = nullptr);

} // namespace vorma::app::settings
