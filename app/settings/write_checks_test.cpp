/*
 * Feeds partial documents to check_settings_partial and compares the complete refusal message, or
 * the absence of one. The first test checks against the default settings, so its rows break a rule
 * with values the defaults do not hold. The second checks against settings altered to hold values
 * that would otherwise be refused, and shows that they pass where they are stored. Both go through
 * `refusal`, which turns the result into a text so that a row is plain data.
 */
#include "app/settings/write_checks.h"

#include <string>

#include <gtest/gtest.h>

#include "app/settings/settings.h"
#include "vorma-core/json.h"

namespace vorma::app::settings {
namespace {

// One byte over each limit, 65537 and 1048577, the smallest sizes that are refused. The letters
// are ASCII, so characters and bytes count the same.
const std::string kTooLong(kMaxSettingTextBytes + 1, 'a');
const std::string kBodyTooLong(kMaxSettingBodyBytes + 1, 'b');

// The error of checking `partial` against `current`, or "" when it passes.
std::string refusal(const Json& partial, const Settings& current = default_settings()) {
  // The check compares trees, so the settings are converted first; a stored value is recognised by
  // its JSON form and not by the C++ field.
  auto checked = check_settings_partial(partial, settings_to_value(current));
  return checked ? std::string() : checked.error().message;
}

// `name` falls under the 64 KiB limit and `body` under the 1 MiB one, so the same helper can break
// either limit on its own.
Json prompt(std::string name, std::string body) {
  return Json{
      {"id", "p1"}, {"name", std::move(name)}, {"body", std::move(body)}, {"kind", "summary"}};
}

TEST(SettingsWriteChecks, RefusesWhatWouldBeReplacedOrOversized) {
  struct Case {
    const char* name;
    Json partial;
    // Compared in full, so a new name in an enumeration or a moved bound has to be carried over to
    // the rows that list it.
    std::string error;
  };
  // A row breaks a single rule, because the check stops at its first refusal and a second one
  // would go unseen. The path expected is the concrete one: `callApps.behaviour.teams` for a map
  // member matched by "*", and `selectiveAppBundleIds[1]` for the second list element, after
  // `zoom` at index 0 has passed. Some numbers sit just past a bound, such as 151 for a maximum of
  // 150 and -1 for a minimum of 0.
  const Case cases[] = {
      {"unknown tier",
       {{"asrModelVersion", "x"}},
       "asrModelVersion=x is not a known value (expected one of: v2, fast, v3); settings "
       "unchanged"},
      // The catch-all a reader falls back to is not a value one may choose.
      {"catch-all",
       {{"autoStartPolicy", "unknown"}},
       "autoStartPolicy=unknown is not a known value (expected one of: autoStart, selective, "
       "promptFirst, manual); settings unchanged"},
      {"not a text",
       {{"colorSchemePreference", 1}},
       "colorSchemePreference=1 is not a known value (expected one of: light, dark, system); "
       "settings unchanged"},
      {"nested choice",
       {{"warmPolicy", {{"llm", "sometimes"}}}},
       "warmPolicy.llm=sometimes is not a known value (expected one of: preWarm, keepWarm, "
       "evictOnIdle); settings unchanged"},
      {"nullable choice",
       {{"calendar", {{"upcomingWindow", "fortnight"}}}},
       "calendar.upcomingWindow=fortnight is not a known value (expected one of: today, "
       "todayAndTomorrow, threeDays, sevenDays, or null); settings unchanged"},
      {"each member of a map",
       {{"callApps", {{"behaviour", {{"zoom", "record"}, {"teams", "x"}}}}}},
       "callApps.behaviour.teams=x is not a known value (expected one of: record, ask, off); "
       "settings unchanged"},
      {"long value is cut short",
       {{"sidebarMode", std::string(200, 'z')}},
       "sidebarMode=" + std::string(80, 'z') +
           "… is not a known value (expected one of: open, closed, hover); settings unchanged"},
      {"below range",
       {{"notifications", {{"displayDurationMs", 100}}}},
       "notifications.displayDurationMs=100 is out of range (expected 2000 to 15000); settings "
       "unchanged"},
      {"above range",
       {{"uiScale", 151}},
       "uiScale=151 is out of range (expected 75 to 150, or null); settings unchanged"},
      {"negative",
       {{"autoStopGracePeriod", -1}},
       "autoStopGracePeriod=-1 is out of range (expected 0 to 30); settings unchanged"},
      {"float above range",
       {{"vadMinRms", 0.05}},
       "vadMinRms=0.05 is out of range (expected 0 to 0.0316); settings unchanged"},
      {"zero where one is the least",
       {{"dictationRetentionDays", 0}},
       "dictationRetentionDays=0 is out of range (expected 1 to 3650, or null); settings "
       "unchanged"},
      {"64-bit",
       {{"calendar", {{"pollingIntervalSecs", 60}}}},
       "calendar.pollingIntervalSecs=60 is out of range (expected 300 to 3600); settings "
       "unchanged"},
      // This reader would otherwise turn any non-number into 5 without a word.
      {"not a number",
       {{"calendar", {{"upcomingDisplayLimit", "lots"}}}},
       "calendar.upcomingDisplayLimit=lots is not a number (expected 1 to 99, or null); settings "
       "unchanged"},
      {"null where not nullable",
       {{"warmPolicy", {{"idleThresholdSecs", nullptr}}}},
       "warmPolicy.idleThresholdSecs=null is not a number (expected 60 to 10800); settings "
       "unchanged"},
      {"long text",
       {{"hotkey", kTooLong}},
       "hotkey is longer than 64 KiB (65537 bytes); settings unchanged"},
      {"long text in a list",
       {{"selectiveAppBundleIds", {"zoom", kTooLong}}},
       "selectiveAppBundleIds[1] is longer than 64 KiB (65537 bytes); settings unchanged"},
      {"long name of a prompt",
       {{"llm", {{"prompts", {prompt(kTooLong, "Summarise.")}}}}},
       "llm.prompts[0].name is longer than 64 KiB (65537 bytes); settings unchanged"},
      {"long prompt body",
       {{"llm", {{"prompts", {prompt("Short", kBodyTooLong)}}}}},
       "llm.prompts[0].body is longer than 1 MiB (1048577 bytes); settings unchanged"},
      {"long template body",
       {{"documentTemplates", {{{"id", "t"}, {"name", "T"}, {"body", kBodyTooLong}}}}},
       "documentTemplates[0].body is longer than 1 MiB (1048577 bytes); settings unchanged"},
      {"long key",
       {{"callApps", {{"additions", {{kTooLong, Json::array()}}}}}},
       "a key in callApps.additions is longer than 64 KiB (65537 bytes); settings unchanged"},
      {"long key at the top",
       {{kTooLong, 1}},
       "a key in the partial is longer than 64 KiB (65537 bytes); settings unchanged"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(refusal(c.partial), c.error) << c.name;
}

TEST(SettingsWriteChecks, PassesWhatIsInRangeOrAlreadyStored) {
  Settings stored = default_settings();
  stored.auto_start_policy = AutoStartPolicy::Unknown; // read from a newer version's file
  stored.hotkey = kTooLong;                            // written before texts had a limit
  // The prompt sits at index 0, the same place as in the partial that sends it back; list elements
  // are paired by index, so at another index this body would be refused.
  stored.llm.prompts = {NamedPrompt{"p1", "Old", kBodyTooLong, PromptKind::Summary}};

  // Bounds are inclusive, so 2000, 75, 3600 and 0.0316 pass, as do texts of exactly 65536 and
  // 1048576 bytes. `somethingNew` holds an `asrModelVersion` of `x` and still passes, because
  // choice paths start at the root and do not reach a member nested under another key.
  const Json cases[] = {
      {{"asrModelVersion", "v2"}, {"warmPolicy", {{"llm", "preWarm"}}}},
      {{"calendar", {{"upcomingWindow", nullptr}, {"upcomingDisplayLimit", nullptr}}}},
      {{"uiScale", nullptr}, {"dictationRetentionDays", nullptr}},
      {{"notifications", {{"displayDurationMs", 2000}, {"meetingStartingLeadSecs", 1800}}}},
      {{"uiScale", 75}, {"autoLockSystemMaxParticipants", 1}, {"micMonitorDebounce", 10.0}},
      {{"vadMinRms", 0.0316}, {"calendar", {{"pollingIntervalSecs", 3600}}}},
      {{"callApps", {{"behaviour", {{"zoom", "ask"}}}, {"newApps", "off"}}}},
      {{"hotkey", std::string(kMaxSettingTextBytes, 'a')}},
      {{"llm", {{"prompts", {prompt("Short", std::string(kMaxSettingBodyBytes, 'b'))}}}}},
      // What the document already holds can be sent back as it is.
      {{"autoStartPolicy", "unknown"}, {"hotkey", kTooLong}},
      {{"llm", {{"prompts", {prompt("Old", kBodyTooLong)}}}}},
      // Keys the document does not have are the reader's business, not a refusal.
      {{"somethingNew", {{"asrModelVersion", "x"}}}},
  };
  for (const Json& partial : cases)
    EXPECT_EQ(refusal(partial, stored), "") << partial.dump();
  // An oversized text is let through only where it is stored, not anywhere else.
  EXPECT_NE(refusal({{"screenshotHotkey", kTooLong}}, stored), "");
}

} // namespace
} // namespace vorma::app::settings
