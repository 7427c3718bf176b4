/*
 * Turns the view and policy enums into the strings kept in the settings document and back, and
 * converts the updater and warm-policy records to and from JSON. Each enum has one table of names
 * that serves both directions, so writing and reading cannot drift apart. The record readers hand
 * a default record, a field table and the caller's lenient argument to the shared read_record.
 */
#include "app/settings/settings_view_state.h"

#include "app/settings/settings_json_read.h"

namespace vorma::app::settings {

using namespace internal;

namespace {
// The names in each of these tables stand in the order of the enumerators in the header, so a name
// and its enumerator must be added or moved together.
constexpr std::string_view kWarmPolicy[] = {"preWarm", "keepWarm", "evictOnIdle", "unknown"};
constexpr std::string_view kSidebar[] = {"open", "closed", "hover"};
// last30Days comes after allTime because Last30Days is the last enumerator; sorting the ranges by
// length would break the match.
constexpr std::string_view kRange[] = {"thisWeek",     "lastWeek",  "thisMonth",
                                       "lastMonth",    "last7Days", "last90Days",
                                       "last12Months", "allTime",   "last30Days"};
constexpr std::string_view kTab[] = {"dictation", "meetings", "people", "overview"};
constexpr std::string_view kLayout[] = {"flow", "rows"};
} // namespace

std::string_view to_string(LlmWarmPolicy v) { return enum_text(v, kWarmPolicy); }
std::string_view to_string(SidebarMode v) { return enum_text(v, kSidebar); }
std::string_view to_string(InsightsRange v) { return enum_text(v, kRange); }
std::string_view to_string(InsightsTab v) { return enum_text(v, kTab); }
std::string_view to_string(TranscriptLayout v) { return enum_text(v, kLayout); }

LlmWarmPolicy llm_warm_policy_from_string(std::string_view text) {
  // Text outside the table gives Unknown instead of a usable policy, which leaves the choice of a
  // replacement to validation.
  return enum_from_text(text, kWarmPolicy, LlmWarmPolicy::Unknown);
}
SidebarMode sidebar_mode_from_string(std::string_view text) {
  return enum_from_text(text, kSidebar, SidebarMode::Hover);
}
InsightsRange insights_range_from_string(std::string_view text) {
  return enum_from_text(text, kRange, InsightsRange::Last30Days);
}
InsightsTab insights_tab_from_string(std::string_view text) {
  return enum_from_text(text, kTab, InsightsTab::Overview);
}
TranscriptLayout transcript_layout_from_string(std::string_view text) {
  return enum_from_text(text, kLayout, TranscriptLayout::Rows);
}

OrderedJson updater_settings_to_json(const UpdaterSettings& u) {
  OrderedJson out = OrderedJson::object();
  out["autoCheck"] = u.auto_check;
  out["autoDownload"] = u.auto_download;
  return out;
}

OrderedJson warm_policy_settings_to_json(const WarmPolicySettings& w) {
  OrderedJson out = OrderedJson::object();
  out["llm"] = to_string(w.llm);
  out["idleThresholdSecs"] = w.idle_threshold_secs;
  return out;
}

Result<UpdaterSettings> updater_settings_from_json(const Json& value, const LenientRead* lenient) {
  using T = UpdaterSettings;
  static const Field<T> kFields[] = {
      {"autoCheck", kOptional, &set<&T::auto_check, read_bool>},
      {"autoDownload", kOptional, &set<&T::auto_download, read_bool>},
  };
  // T{} supplies the starting values, so both switches begin as true before the optional keys are
  // read.
  return read_record(value, "struct UpdaterSettings", T{}, kFields, lenient);
}

Result<WarmPolicySettings> warm_policy_settings_from_json(const Json& value,
                                                          const LenientRead* lenient) {
  using T = WarmPolicySettings;
  static const Field<T> kFields[] = {
      {"llm", kOptional, &set<&T::llm, read_enum<llm_warm_policy_from_string>>},
      {"idleThresholdSecs", kOptional, &set<&T::idle_threshold_secs, read_u32>},
  };
  return read_record(value, "struct WarmPolicySettings", T{}, kFields, lenient);
}

} // namespace vorma::app::settings
