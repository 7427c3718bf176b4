/*
 * Corrects a settings value in place and reports whether a counted rule altered it.
 * validate_settings drives the work: numbers go through the clamp helpers with the bounds in
 * setting_range, unknown choices fall back to a fixed value, and lists are rebuilt from the
 * entries that pass, then compared with the old ones. Call apps depend on order, since user apps
 * claim process ids before the built-in apps' additions do, and behaviour entries are checked
 * against the user apps that survived. Nothing is carried from one call to the next.
 */
#include "app/settings/validation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "app/recording/known_call_apps.h"
#include "app/settings/llm_defaults.h"
#include "app/text/unicode.h"
#include "vorma-core/log.h"

namespace vorma::app::settings {

using text::unicode_lower;
using text::unicode_prefix;
using text::unicode_trim;
using text::unicode_trim_end;

namespace {

constexpr std::string_view kTarget = "vorma_app::settings";
constexpr std::size_t kMaxCallAppNameChars = 60;

// The bounds are inclusive, so a value equal to low or high is left alone and not logged. With 75
// to 150, a uiScale of 200 becomes 150 and the result is true.
template <class T> bool clamp_integer(T& field, T low, T high, std::string_view name) {
  T clamped = std::clamp(field, low, high);
  if (clamped == field) return false;
  log::warn(kTarget, "{}={} clamped to {}", name, field, clamped);
  field = clamped;
  return true;
}

// The table holds its bounds as doubles; they are cast to the field's own type so that the
// comparison is done in integers.
template <class T> bool clamp_integer(T& field, const SettingRange& range) {
  return clamp_integer<T>(field, static_cast<T>(range.low), static_cast<T>(range.high), range.name);
}

// Only the upper bound is passed on, because clamp_f64_setting has a fixed floor of 0. A range
// used here must therefore have a low of 0.
bool clamp_float(double& field, const SettingRange& range) {
  return clamp_f64_setting(field, range.high, range.name);
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

bool is_generic_host(std::string_view id) { return contains(generic_host_processes(), id); }

// Keeps ids not yet claimed by an earlier app, claiming them.
std::vector<std::string> claim(std::vector<std::string> ids, std::set<std::string>& claimed) {
  // Ids must already be normalised, because both lookups compare exactly. The first claimant wins:
  // if one app holds "a" and a later one lists "a" and "b", the later one keeps only "b".
  std::vector<std::string> kept;
  for (auto& id : ids) {
    if (is_generic_host(id) || claimed.contains(id)) continue;
    claimed.insert(id);
    kept.push_back(std::move(id));
  }
  return kept;
}

// Gives the cleaned app, or nothing when its key or name is unusable or its key is already in
// `kept`. An app whose ids are all taken is still kept, with an empty id list.
std::optional<UserCallApp> normalize_user_call_app(const UserCallApp& app,
                                                   const std::vector<UserCallApp>& kept,
                                                   std::set<std::string>& claimed) {
  std::string_view key = unicode_trim(app.key);
  // The size test turns away a bare "u-", which has the prefix but nothing after it.
  if (key.size() <= 2 || !key.starts_with("u-")) return std::nullopt;
  // Trimming comes before the cut so that leading white space uses up none of the 60 characters.
  // The end is trimmed again because the cut may fall just after a space inside the name.
  std::string_view name =
      unicode_trim_end(unicode_prefix(unicode_trim(app.name), kMaxCallAppNameChars));
  if (name.empty()) return std::nullopt;
  for (const auto& other : kept)
    if (other.key == key) return std::nullopt;
  // Ids are claimed only once every check has passed, so a rejected app takes none away from later
  // apps.
  return UserCallApp{std::string(key), std::string(name), app.browser,
                     claim(normalize_process_ids(app.ids), claimed)};
}

// Rebuilds the call-app record; true when it differs from the old one.
bool normalize_call_apps(CallAppsSettings& call_apps) {
  CallAppsSettings out;
  out.ignored = normalize_process_ids(call_apps.ignored);
  std::set<std::string> claimed;
  for (const auto& app : call_apps.apps) {
    // The limit counts apps kept, not apps read, so rejected entries use up no places.
    if (out.apps.size() == kMaxUserCallApps) break;
    if (auto kept = normalize_user_call_app(app, out.apps, claimed))
      out.apps.push_back(std::move(*kept));
  }
  // Runs after the user apps, so an id claimed by one of them is no longer available as an
  // addition to a built-in app.
  for (const auto& [key, ids] : call_apps.additions) { // ascending key order
    if (!recording::is_builtin_call_app(key)) continue;
    std::vector<std::string> extra;
    for (const auto& id : ids)
      if (recording::known_app_for_process(unicode_lower(unicode_trim(id))) != key)
        extra.push_back(id);
    auto kept = claim(normalize_process_ids(extra), claimed);
    if (!kept.empty()) out.additions.emplace(key, std::move(kept));
  }
  // Needs the finished out.apps: behaviour stored for a user app that was dropped above goes with
  // it.
  for (const auto& [key, behaviour] : call_apps.behaviour)
    if (is_known_call_app(key, out.apps)) out.behaviour.emplace(key, behaviour);
  out.new_apps = call_apps.new_apps;
  // The comparison has to come before the move below, which replaces the old record. new_apps is
  // copied as it is and so needs no comparison.
  bool changed = out.apps != call_apps.apps || out.additions != call_apps.additions ||
                 out.ignored != call_apps.ignored || out.behaviour != call_apps.behaviour;
  call_apps = std::move(out);
  return changed;
}

bool normalize_conferencing_sources(std::optional<std::vector<std::string>>& sources) {
  // No list means no filter, which is valid; a list that is present but empty is cleared below and
  // counts as a change.
  if (!sources) return false;
  std::vector<std::string> kept;
  for (const auto& id : *sources)
    if (contains(user_facing_conferencing_providers(), id)) kept.push_back(id);
  if (kept.empty()) {
    sources.reset();
    log::warn(kTarget,
              "calendar.visibility.conferencingSources is empty or contained no user-facing "
              "provider ids; clearing the filter");
    return true;
  }
  // `kept` holds the passing ids in their old order, so it equals the source exactly when nothing
  // was dropped.
  if (kept == *sources) return false;
  sources = std::move(kept);
  log::warn(kTarget,
            "calendar.visibility.conferencingSources contained non-user-facing provider ids; "
            "dropping unsupported values");
  return true;
}

// Stores the cleaned text (none when empty); true when that changed the field.
bool store_cleaned(std::optional<std::string>& field, std::string cleaned) {
  // The field must hold a value on entry, since it is dereferenced here. A stored empty string
  // does not count as unchanged: it is reset to none and reported.
  if (!cleaned.empty() && cleaned == *field) return false;
  if (cleaned.empty())
    field.reset();
  else
    *field = std::move(cleaned);
  return true;
}

// Not counted: a cleaned model or base address alone does not report a change.
void clean_llm_profiles(LlmSettings& llm) {
  // Each field is tested for a value first, as store_cleaned requires. The warnings name the
  // profile but not the text that was cleaned.
  for (auto& profile : llm.profiles) {
    if (profile.model && store_cleaned(profile.model, std::string(unicode_trim(*profile.model))))
      log::warn(kTarget, "llm profile {}: model cleaned", profile.id);
    if (profile.base_url &&
        store_cleaned(profile.base_url, normalize_llm_base_url(*profile.base_url)))
      log::warn(kTarget, "llm profile {}: baseUrl cleaned", profile.id);
  }
}

} // namespace

std::span<const SettingRange> clamped_setting_ranges() {
  using namespace setting_range;
  // Static, so the returned span stays valid after the call. The list is kept by hand: a range
  // newly used in validate_settings has to be added here too.
  static constexpr SettingRange kRanges[] = {kAutoLockSystemMaxParticipants,
                                             kDisplayDurationMs,
                                             kMeetingStartingLeadSecs,
                                             kUiScale,
                                             kAutoStopGracePeriod,
                                             kMicMonitorDebounce,
                                             kVadMinRms,
                                             kDictationRetentionDays,
                                             kPollingIntervalSecs,
                                             kUpcomingDisplayLimit,
                                             kIdleThresholdSecs};
  return kRanges;
}

// Entries must be lower case, because they are compared exactly with ids that have been
// lower-cased.
const std::vector<std::string>& generic_host_processes() {
  // The hosts other desktop systems report, each followed by what stands for
  // it here: Electron and Java runtimes, and the engines behind embedded web
  // views (WebView2 there; WebKitGTK's and Qt's web processes here).
  static const std::vector<std::string> kHosts = {
      "electron.exe", "electron",           "java.exe",         "javaw.exe",
      "java",         "msedgewebview2.exe", "webkitwebprocess", "qtwebengineprocess"};
  return kHosts;
}

bool clamp_u32_setting(std::uint32_t& field, std::uint32_t low, std::uint32_t high,
                       std::string_view name) {
  return clamp_integer(field, low, high, name);
}

bool clamp_f64_setting(double& field, double high, std::string_view name) {
  // NaN cannot come from JSON, but one set in code would print as null and make
  // the written file unreadable; it counts as below the range.
  double clamped = (field < 0.0 || std::isnan(field)) ? 0.0 : field;
  if (clamped > high) clamped = high;
  // NaN needs its own test, as any comparison with it is false. The tolerance leaves tiny
  // overshoots in place: -1e-17 stays as it is, while a vadMinRms of 0.05 is stored as 0.0316.
  bool differs =
      std::isnan(field) || std::abs(clamped - field) > std::numeric_limits<double>::epsilon();
  if (!differs) return false;
  log::warn(kTarget, "{}={} clamped to {}", name, field, clamped);
  field = clamped;
  return true;
}

// Cleaning comes before the duplicate check, so spellings that differ only in case or outer white
// space merge into the first: " Zoom ", "zoom" and "" give just "zoom".
std::vector<std::string> normalize_process_ids(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids) {
    std::string cleaned = unicode_lower(unicode_trim(id));
    if (cleaned.empty() || contains(out, cleaned)) continue;
    out.push_back(std::move(cleaned));
  }
  return out;
}

bool is_known_call_app(std::string_view key, const std::vector<UserCallApp>& user_apps) {
  if (recording::is_builtin_call_app(key)) return true;
  return std::any_of(user_apps.begin(), user_apps.end(),
                     [&](const UserCallApp& app) { return app.key == key; });
}

bool validate_settings(Settings& s) {
  bool changed = false;
  if (s.known_speaker_suggestions == KnownSpeakerSuggestions::Unknown) {
    log::warn(kTarget,
              "knownSpeakerSuggestions=unknown (likely a retired tier or typo) — normalising to "
              "off");
    s.known_speaker_suggestions = KnownSpeakerSuggestions::Off;
    changed = true;
  }
  if (s.assume_me_on_mic == AssumeMeOnMic::Unknown) {
    log::warn(kTarget,
              "assumeMeOnMic=unknown (likely a future value or typo) — normalising to off");
    s.assume_me_on_mic = AssumeMeOnMic::Off;
    changed = true;
  }
  using namespace setting_range;
  // `|=` evaluates its right side even when `changed` is already true; a short-circuiting `||`
  // would skip the remaining corrections after the first change.
  changed |= clamp_integer(s.auto_lock_system_max_participants, kAutoLockSystemMaxParticipants);
  changed |= clamp_integer(s.notifications.display_duration_ms, kDisplayDurationMs);
  changed |= clamp_integer(s.notifications.meeting_starting_lead_secs, kMeetingStartingLeadSecs);
  if (s.ui_scale) changed |= clamp_integer(*s.ui_scale, kUiScale);
  changed |= clamp_integer(s.auto_stop_grace_period, kAutoStopGracePeriod);
  changed |= clamp_float(s.mic_monitor_debounce, kMicMonitorDebounce);
  changed |= clamp_float(s.vad_min_rms, kVadMinRms);
  if (s.dictation_retention_days)
    changed |= clamp_integer(*s.dictation_retention_days, kDictationRetentionDays);
  changed |= clamp_integer(s.calendar.polling_interval_secs, kPollingIntervalSecs);
  // Filling in an absent window counts as a change, although no stored value was wrong.
  if (!s.calendar.upcoming_window) {
    log::info(kTarget, "calendar.upcomingWindow absent — defaulting to SevenDays");
    s.calendar.upcoming_window = UpcomingWindow::SevenDays;
    changed = true;
  }
  if (s.calendar.upcoming_display_limit)
    changed |= clamp_integer(*s.calendar.upcoming_display_limit, kUpcomingDisplayLimit);
  changed |= normalize_conferencing_sources(s.calendar.visibility.conferencing_sources);
  changed |= normalize_call_apps(s.call_apps);
  if (s.warm_policy.llm == LlmWarmPolicy::Unknown) {
    log::warn(kTarget,
              "warmPolicy.llm=unknown (likely a future value or typo) — normalising to keepWarm");
    s.warm_policy.llm = LlmWarmPolicy::KeepWarm;
    changed = true;
  }
  changed |= clamp_integer(s.warm_policy.idle_threshold_secs, kIdleThresholdSecs);
  // The flow layout is valid only while its experimental switch is on; otherwise rows replace it.
  // The agent window below depends on the assistant switch in the same way.
  if (s.transcript_layout == TranscriptLayout::Flow && !s.experimental.prose_transcript) {
    s.transcript_layout = TranscriptLayout::Rows;
    changed = true;
  }
  if (s.agent_window_enabled && !s.experimental.assistant) {
    s.agent_window_enabled = false;
    changed = true;
  }
  clean_llm_profiles(s.llm);
  return changed;
}

} // namespace vorma::app::settings
