/*
 * Runs validate_settings over a table of small edits to the default settings. A row pairs its edit
 * with three expectations: the state left behind, the returned flag and the log output. EveryRule
 * walks the table, then validates each result a second time to show that nothing more changes. A
 * few helpers with their own return values are called directly in the second test. The log texts
 * are compared whole, so a new wording in the validation has to be repeated in the table.
 */
#include "app/settings/validation.h"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"

namespace vorma::app::settings {
namespace {

using Strings = std::vector<std::string>;

// One validation case. The flag and the log line are separate expectations: the language-model
// profile rows log a line while the flag stays false, and the call-app rows that change something
// set the flag without logging.
struct Row {
  const char* name;
  // Runs on a fresh default document, so it states only what differs from the defaults.
  std::function<void(Settings&)> set;
  // Sees the document after validation. It returns void, as gtest's ASSERT macros require, and a
  // failed ASSERT in it leaves this callback alone: the log checks and later rows still run.
  std::function<void(const Settings&)> check;
  bool counted;    // validate_settings reports a change
  // Must not be null, because the test reads its first character to tell "" from a message.
  const char* log; // the one line logged, or "" for none
  // Compared only when a line is expected. UpcomingWindowNull is the one row that overrides it,
  // since filling in an absent window is logged at Info.
  log::Level level = log::Level::Warn;
};

// Builds a user-defined call app. The ids default to none, for the rows that are only about the
// key or the name.
UserCallApp app(std::string key, std::string name, Strings ids = {}) {
  return UserCallApp{std::move(key), std::move(name), false, std::move(ids)};
}

// The number rows use values beyond a limit and, for uiScale, the limit itself: 74 becomes 75, 400
// becomes 150, and 150 passes with no change or log line. NaN compares false with both limits, so
// comparisons alone would let it through; it has to end as 0. A vadMinRms of 0.0316 + 1e-17
// exceeds the limit by rounding only and does not count. Null is kept for uiScale, the retention
// days and the display limit, but an absent upcoming window becomes SevenDays.
std::vector<Row> rows() {
  return {
      // Enumerations that hold an unrecognised string.
      {"KnownSpeakerUnknown",
       [](Settings& s) { s.known_speaker_suggestions = KnownSpeakerSuggestions::Unknown; },
       [](const Settings& s) {
         // Unknown turns into Off here and for assume_me_on_mic, but auto_start_policy keeps its
         // Unknown and counts as unchanged. Code that reads validated settings must still handle
         // Unknown there.
         EXPECT_EQ(s.known_speaker_suggestions, KnownSpeakerSuggestions::Off);
       },
       true,
       "knownSpeakerSuggestions=unknown (likely a retired tier or typo) — normalising to off"},
      {"AssumeMeOnMicUnknown", [](Settings& s) { s.assume_me_on_mic = AssumeMeOnMic::Unknown; },
       [](const Settings& s) { EXPECT_EQ(s.assume_me_on_mic, AssumeMeOnMic::Off); }, true,
       "assumeMeOnMic=unknown (likely a future value or typo) — normalising to off"},
      {"AutoStartPolicyUnknownIsKept",
       [](Settings& s) { s.auto_start_policy = AutoStartPolicy::Unknown; },
       [](const Settings& s) { EXPECT_EQ(s.auto_start_policy, AutoStartPolicy::Unknown); }, false,
       ""},
      // Integer clamps.
      {"AutoLockAboveOne", [](Settings& s) { s.auto_lock_system_max_participants = 5; },
       [](const Settings& s) { EXPECT_EQ(s.auto_lock_system_max_participants, 1u); }, true,
       "autoLockSystemMaxParticipants=5 clamped to 1"},
      {"DisplayDurationLow", [](Settings& s) { s.notifications.display_duration_ms = 100; },
       [](const Settings& s) { EXPECT_EQ(s.notifications.display_duration_ms, 2000u); }, true,
       "notifications.displayDurationMs=100 clamped to 2000"},
      {"DisplayDurationHigh", [](Settings& s) { s.notifications.display_duration_ms = 60000; },
       [](const Settings& s) { EXPECT_EQ(s.notifications.display_duration_ms, 15000u); }, true,
       "notifications.displayDurationMs=60000 clamped to 15000"},
      {"LeadSecsLow", [](Settings& s) { s.notifications.meeting_starting_lead_secs = 0; },
       [](const Settings& s) { EXPECT_EQ(s.notifications.meeting_starting_lead_secs, 30u); }, true,
       "notifications.meetingStartingLeadSecs=0 clamped to 30"},
      {"LeadSecsHigh", [](Settings& s) { s.notifications.meeting_starting_lead_secs = 1801; },
       [](const Settings& s) { EXPECT_EQ(s.notifications.meeting_starting_lead_secs, 1800u); },
       true, "notifications.meetingStartingLeadSecs=1801 clamped to 1800"},
      {"UiScaleLow", [](Settings& s) { s.ui_scale = 74; },
       [](const Settings& s) { EXPECT_EQ(s.ui_scale, 75u); }, true, "uiScale=74 clamped to 75"},
      {"UiScaleHigh", [](Settings& s) { s.ui_scale = 400; },
       [](const Settings& s) { EXPECT_EQ(s.ui_scale, 150u); }, true, "uiScale=400 clamped to 150"},
      {"UiScaleAtBound", [](Settings& s) { s.ui_scale = 150; },
       [](const Settings& s) { EXPECT_EQ(s.ui_scale, 150u); }, false, ""},
      {"UiScaleNull", [](Settings& s) { s.ui_scale.reset(); },
       [](const Settings& s) { EXPECT_EQ(s.ui_scale, std::nullopt); }, false, ""},
      {"GracePeriodHigh", [](Settings& s) { s.auto_stop_grace_period = 31; },
       [](const Settings& s) { EXPECT_EQ(s.auto_stop_grace_period, 30u); }, true,
       "autoStopGracePeriod=31 clamped to 30"},
      // Float clamps.
      {"DebounceNegative", [](Settings& s) { s.mic_monitor_debounce = -1.0; },
       [](const Settings& s) { EXPECT_EQ(s.mic_monitor_debounce, 0.0); }, true,
       "micMonitorDebounce=-1 clamped to 0"},
      {"DebounceHigh", [](Settings& s) { s.mic_monitor_debounce = 12.5; },
       [](const Settings& s) { EXPECT_EQ(s.mic_monitor_debounce, 10.0); }, true,
       "micMonitorDebounce=12.5 clamped to 10"},
      {"DebounceNaN", [](Settings& s) { s.mic_monitor_debounce = std::nan(""); },
       [](const Settings& s) { EXPECT_EQ(s.mic_monitor_debounce, 0.0); }, true,
       "micMonitorDebounce=nan clamped to 0"},
      {"VadMinRmsHigh", [](Settings& s) { s.vad_min_rms = 0.05; },
       [](const Settings& s) { EXPECT_EQ(s.vad_min_rms, 0.0316); }, true,
       "vadMinRms=0.05 clamped to 0.0316"},
      {"VadMinRmsWithinEpsilon", [](Settings& s) { s.vad_min_rms = 0.0316 + 1e-17; },
       [](const Settings& s) { EXPECT_LE(s.vad_min_rms, 0.0316 + 1e-16); }, false, ""},
      // Optional day counts and the calendar.
      {"DictationRetentionZero", [](Settings& s) { s.dictation_retention_days = 0; },
       [](const Settings& s) { EXPECT_EQ(s.dictation_retention_days, 1u); }, true,
       "dictationRetentionDays=0 clamped to 1"},
      {"DictationRetentionHigh", [](Settings& s) { s.dictation_retention_days = 4000; },
       [](const Settings& s) { EXPECT_EQ(s.dictation_retention_days, 3650u); }, true,
       "dictationRetentionDays=4000 clamped to 3650"},
      {"DictationRetentionNull", [](Settings& s) { s.dictation_retention_days.reset(); },
       [](const Settings& s) { EXPECT_EQ(s.dictation_retention_days, std::nullopt); }, false, ""},
      {"PollingLow", [](Settings& s) { s.calendar.polling_interval_secs = 60; },
       [](const Settings& s) { EXPECT_EQ(s.calendar.polling_interval_secs, 300u); }, true,
       "calendar.pollingIntervalSecs=60 clamped to 300"},
      {"PollingHigh", [](Settings& s) { s.calendar.polling_interval_secs = 7200; },
       [](const Settings& s) { EXPECT_EQ(s.calendar.polling_interval_secs, 3600u); }, true,
       "calendar.pollingIntervalSecs=7200 clamped to 3600"},
      {"UpcomingWindowNull", [](Settings& s) { s.calendar.upcoming_window.reset(); },
       [](const Settings& s) { EXPECT_EQ(s.calendar.upcoming_window, UpcomingWindow::SevenDays); },
       true, "calendar.upcomingWindow absent — defaulting to SevenDays", log::Level::Info},
      {"DisplayLimitZero", [](Settings& s) { s.calendar.upcoming_display_limit = 0; },
       [](const Settings& s) { EXPECT_EQ(s.calendar.upcoming_display_limit, 1u); }, true,
       "calendar.upcomingDisplayLimit=0 clamped to 1"},
      {"DisplayLimitHigh", [](Settings& s) { s.calendar.upcoming_display_limit = 250; },
       [](const Settings& s) { EXPECT_EQ(s.calendar.upcoming_display_limit, 99u); }, true,
       "calendar.upcomingDisplayLimit=250 clamped to 99"},
      {"DisplayLimitNull", [](Settings& s) { s.calendar.upcoming_display_limit.reset(); },
       [](const Settings& s) { EXPECT_EQ(s.calendar.upcoming_display_limit, std::nullopt); }, false,
       ""},
      {"ConferencingDropsUnsupported",
       [](Settings& s) {
         // One supported and one unsupported id: "zoom" stays, "whereby" goes, and the single
         // message does not name the value dropped.
         s.calendar.visibility.conferencing_sources = Strings{"zoom", "whereby"};
       },
       [](const Settings& s) {
         EXPECT_EQ(s.calendar.visibility.conferencing_sources, Strings{"zoom"});
       },
       true,
       "calendar.visibility.conferencingSources contained non-user-facing provider ids; "
       "dropping unsupported values"},
      {"ConferencingOnlyWrongCase",
       [](Settings& s) { s.calendar.visibility.conferencing_sources = Strings{"Zoom"}; },
       [](const Settings& s) {
         // The match is case-sensitive, so "Zoom" is not "zoom" and nothing remains. The filter is
         // then reset to absent, not left as an empty list, and only the clearing message is
         // logged, without the one about dropped values.
         EXPECT_EQ(s.calendar.visibility.conferencing_sources, std::nullopt);
       },
       true,
       "calendar.visibility.conferencingSources is empty or contained no user-facing provider "
       "ids; clearing the filter"},
      {"ConferencingEmpty",
       [](Settings& s) { s.calendar.visibility.conferencing_sources = Strings{}; },
       [](const Settings& s) {
         // An empty list ends exactly like a list with no supported id: absent, with the same
         // message.
         EXPECT_EQ(s.calendar.visibility.conferencing_sources, std::nullopt);
       },
       true,
       "calendar.visibility.conferencingSources is empty or contained no user-facing provider "
       "ids; clearing the filter"},
      {"ConferencingAlreadyClean",
       [](Settings& s) {
         s.calendar.visibility.conferencing_sources = Strings{"teams", "meet"};
       },
       [](const Settings& s) {
         // The order given is kept. The parentheses stop the macro from splitting its arguments at
         // the comma inside the braces; the lists of one above need none.
         EXPECT_EQ(s.calendar.visibility.conferencing_sources, (Strings{"teams", "meet"}));
       },
       false, ""},
      // Call apps.
      {"IgnoredNormalised",
       [](Settings& s) {
         // Four entries become two. " Zoom.EXE " is trimmed and lowercased to "zoom.exe", which
         // makes the second entry a duplicate, and the blank one is dropped. The last loses its
         // no-break space and its capital Ä, so both trimming and lowercasing must reach beyond
         // ASCII.
         s.call_apps.ignored = {" Zoom.EXE ", "zoom.exe", "  ", "\u00A0Ärger"};
       },
       [](const Settings& s) {
         EXPECT_EQ(s.call_apps.ignored, (Strings{"zoom.exe", "ärger"}));
       },
       true, ""},
      {"UserAppKeyTrimmed", [](Settings& s) { s.call_apps.apps = {app(" u-notes ", "Notes")}; },
       [](const Settings& s) {
         // Has to be an ASSERT: with an empty list the index below would be out of range.
         ASSERT_EQ(s.call_apps.apps.size(), 1u);
         EXPECT_EQ(s.call_apps.apps[0].key, "u-notes");
       },
       true, ""},
      {"UserAppBadKeys",
       [](Settings& s) {
         // Only the fourth app survives. "u-" has nothing after the prefix, "x-notes" has the
         // wrong prefix, and the first "u-ok" has a blank name. That rejected app does not reserve
         // its key, so "Kept" may use it, and "Again" is then the duplicate.
         s.call_apps.apps = {app("u-", "Two bytes"), app("x-notes", "Other prefix"),
                             app("u-ok", "   "), app("u-ok", "Kept"), app("u-ok", "Again")};
       },
       [](const Settings& s) {
         ASSERT_EQ(s.call_apps.apps.size(), 1u);
         // Three of the five apps share the key "u-ok", so only the name tells which one was kept.
         EXPECT_EQ(s.call_apps.apps[0].name, "Kept");
       },
       true, ""},
      {"UserAppNameCut",
       [](Settings& s) {
         std::string name;
         // Makes 79 characters, all "é" but for a space at index 59; the "x" added below brings
         // the name to 80. Cutting at 60 leaves the space last, which shows that the trim also has
         // to follow the cut.
         for (int i = 0; i < 79; ++i)
           name += i == 59 ? " " : "é";
         s.call_apps.apps = {app("u-long", name + "x")};
       },
       [](const Settings& s) {
         // The 59 letters take 118 bytes in UTF-8, so this also fails if the limit of 60 is
         // counted in bytes: that would leave 30 letters.
         std::string expected;
         for (int i = 0; i < 59; ++i)
           expected += "é";
         EXPECT_EQ(s.call_apps.apps.at(0).name, expected); // cut to 60, then trimmed
       },
       true, ""},
      {"UserAppsShareAnId",
       [](Settings& s) {
         // Ids are compared after lowercasing, and the earlier app wins: "u-a" claims "zoom.exe",
         // so "u-b" keeps only "b". Swapping the two apps would swap the outcome.
         s.call_apps.apps = {app("u-a", "A", {"Zoom.exe"}), app("u-b", "B", {"zoom.exe", "b"})};
       },
       [](const Settings& s) {
         // Unlike an index, at() throws when the app is missing. The exception would end the whole
         // test, with the remaining rows not run.
         EXPECT_EQ(s.call_apps.apps.at(0).ids, Strings{"zoom.exe"});
         EXPECT_EQ(s.call_apps.apps.at(1).ids, Strings{"b"});
       },
       true, ""},
      {"UserAppGenericHostsDropped",
       [](Settings& s) {
         // These three are refused as ids in lower and mixed case alike.
         s.call_apps.apps = {app("u-e", "E", {"electron.exe", "Electron", "WebKitWebProcess"})};
       },
       [](const Settings& s) {
         // Losing all its ids does not remove an app; it stays in the list with none.
         ASSERT_EQ(s.call_apps.apps.size(), 1u);
         EXPECT_TRUE(s.call_apps.apps[0].ids.empty());
       },
       true, ""},
      {"UserAppsFirst48",
       [](Settings& s) {
         // Makes the apps "u-0" to "u-48", one more than the 48 that are kept. Each has an id of
         // its own, so no app loses an id to another.
         for (int i = 0; i < 49; ++i)
           s.call_apps.apps.push_back(app(fmt::format("u-{}", i), "N", {fmt::format("p{}", i)}));
         s.call_apps.additions["zoom"] = {"p48"}; // the 49th app never claimed it
       },
       [](const Settings& s) {
         ASSERT_EQ(s.call_apps.apps.size(), 48u);
         // The first 48 stay in order, so the last is "u-47" and the one cut is "u-48".
         EXPECT_EQ(s.call_apps.apps.back().key, "u-47");
         // This holds only if the list of apps is cut before the additions are compared with the
         // ids those apps claim.
         EXPECT_EQ(s.call_apps.additions.at("zoom"), Strings{"p48"});
       },
       true, ""},
      {"AdditionsUnderUserKeyDropped",
       [](Settings& s) {
         // The app exists, so its key is known, and the addition still goes: additions are not
         // accepted under a user app's key.
         s.call_apps.apps = {app("u-a", "A")};
         s.call_apps.additions["u-a"] = {"x"};
       },
       [](const Settings& s) { EXPECT_TRUE(s.call_apps.additions.empty()); }, true, ""},
      {"AdditionsShippedIdsDropped",
       [](Settings& s) {
         // None of the three is kept under "zoom", the first being trimmed and lowercased before
         // it is compared. An addition left without ids loses its key as well, so the map ends up
         // empty.
         s.call_apps.additions["zoom"] = {" Zoom.exe", "zoom", "us.zoom.xos"};
       },
       [](const Settings& s) { EXPECT_TRUE(s.call_apps.additions.empty()); }, true, ""},
      {"AdditionsKeepOwnAndUnclaimed",
       [](Settings& s) {
         // Claims "shared" for the user app, which takes it from the additions below.
         s.call_apps.apps = {app("u-a", "A", {"shared"})};
         // Of these four only "chrome.exe" stays. "Shared" becomes "shared", which "u-a" holds; "
         // MyTeams " becomes "myteams", which goes to "chrome"; and "java" is dropped although
         // nothing else in this row claims it.
         s.call_apps.additions["teams"] = {"Shared", "chrome.exe", " MyTeams ", "java"};
         // Added after "teams" on purpose: if the order of insertion decided, "teams" would win
         // "myteams" instead.
         s.call_apps.additions["chrome"] = {"myteams"};
       },
       [](const Settings& s) {
         // chrome.exe belongs to Chrome, not Teams, so it stays; "chrome" comes
         // first in key order and claims "myteams".
         EXPECT_EQ(s.call_apps.additions.at("chrome"), Strings{"myteams"});
         EXPECT_EQ(s.call_apps.additions.at("teams"), Strings{"chrome.exe"});
       },
       true, ""},
      {"BehaviourUnknownKeysDropped",
       [](Settings& s) {
         s.call_apps.apps = {app("u-a", "A")};
         // Two of the four keys name a known app: "zoom" and the "u-a" added above. "u-gone"
         // matches no app, and "Zoom" is dropped for its capital, not merged, so "zoom" keeps Ask
         // and does not take over Record.
         s.call_apps.behaviour = {{"zoom", CallAppBehaviour::Ask},
                                  {"u-a", CallAppBehaviour::Off},
                                  {"u-gone", CallAppBehaviour::Record},
                                  {"Zoom", CallAppBehaviour::Record}};
       },
       [](const Settings& s) {
         // The parentheses and the spelled-out map type are needed because the commas would
         // otherwise split the macro's arguments.
         EXPECT_EQ(s.call_apps.behaviour,
                   (std::map<std::string, CallAppBehaviour>{{"u-a", CallAppBehaviour::Off},
                                                            {"zoom", CallAppBehaviour::Ask}}));
       },
       true, ""},
      {"CallAppsAlreadyClean",
       [](Settings& s) {
         // The id is already trimmed, lowercase and claimed once, and the behaviour below belongs
         // to an app that exists, so there is nothing to count as a change.
         s.call_apps.apps = {app("u-a", "A", {"a"})};
         s.call_apps.behaviour = {{"u-a", CallAppBehaviour::Ask}};
         s.call_apps.new_apps = CallAppBehaviour::Off;
       },
       [](const Settings& s) { EXPECT_EQ(s.call_apps.new_apps, CallAppBehaviour::Off); }, false,
       ""},
      // Warm policy, layout and assistant.
      {"WarmPolicyUnknown", [](Settings& s) { s.warm_policy.llm = LlmWarmPolicy::Unknown; },
       [](const Settings& s) { EXPECT_EQ(s.warm_policy.llm, LlmWarmPolicy::KeepWarm); }, true,
       "warmPolicy.llm=unknown (likely a future value or typo) — normalising to keepWarm"},
      {"IdleThresholdLow", [](Settings& s) { s.warm_policy.idle_threshold_secs = 10; },
       [](const Settings& s) { EXPECT_EQ(s.warm_policy.idle_threshold_secs, 60u); }, true,
       "warmPolicy.idleThresholdSecs=10 clamped to 60"},
      {"IdleThresholdHigh", [](Settings& s) { s.warm_policy.idle_threshold_secs = 4294967295u; },
       [](const Settings& s) { EXPECT_EQ(s.warm_policy.idle_threshold_secs, 10800u); }, true,
       "warmPolicy.idleThresholdSecs=4294967295 clamped to 10800"},
      {"FlowWithoutProse", [](Settings& s) { s.transcript_layout = TranscriptLayout::Flow; },
       [](const Settings& s) { EXPECT_EQ(s.transcript_layout, TranscriptLayout::Rows); }, true, ""},
      {"FlowWithProse",
       [](Settings& s) {
         // Flow survives only together with the prose flag set below. The row above leaves that
         // flag at its default and gets Rows back, counted but not logged.
         s.transcript_layout = TranscriptLayout::Flow;
         s.experimental.prose_transcript = true;
       },
       [](const Settings& s) { EXPECT_EQ(s.transcript_layout, TranscriptLayout::Flow); }, false,
       ""},
      {"AgentWindowWithoutAssistant", [](Settings& s) { s.agent_window_enabled = true; },
       [](const Settings& s) { EXPECT_FALSE(s.agent_window_enabled); }, true, ""},
      {"AgentWindowWithAssistant",
       [](Settings& s) {
         // The window needs the assistant flag just as Flow needs the prose flag: in the row above
         // it is switched off again without a log line.
         s.agent_window_enabled = true;
         s.experimental.assistant = true;
       },
       [](const Settings& s) { EXPECT_TRUE(s.agent_window_enabled); }, false, ""},
      // Language-model profiles: cleaned, not counted.
      {"ProfileModelOnlySpaces", [](Settings& s) { s.llm.profiles[0].model = "   "; },
       [](const Settings& s) { EXPECT_EQ(s.llm.profiles[0].model, std::nullopt); }, false,
       "llm profile local: model cleaned"},
      {"ProfileModelTrimmed", [](Settings& s) { s.llm.profiles[0].model = " gpt "; },
       [](const Settings& s) { EXPECT_EQ(s.llm.profiles[0].model, "gpt"); }, false,
       "llm profile local: model cleaned"},
      {"ProfileBaseUrlEndpoint",
       [](Settings& s) { s.llm.profiles[0].base_url = "https://h/v1/chat/completions/"; },
       [](const Settings& s) { EXPECT_EQ(s.llm.profiles[0].base_url, "https://h/v1"); }, false,
       "llm profile local: baseUrl cleaned"},
      {"ProfileBaseUrlOnlySlashes", [](Settings& s) { s.llm.profiles[0].base_url = "///"; },
       [](const Settings& s) { EXPECT_EQ(s.llm.profiles[0].base_url, std::nullopt); }, false,
       "llm profile local: baseUrl cleaned"},
      {"ProfileAlreadyClean",
       [](Settings& s) {
         // Both values are results that the profile rows above end with, so cleaning its own
         // output must log nothing. These rows write to profiles[0], so the defaults must hold at
         // least one profile, and the messages expect it to be called local.
         s.llm.profiles[0].model = "gpt";
         s.llm.profiles[0].base_url = "https://h/v1";
       },
       [](const Settings& s) { EXPECT_EQ(s.llm.profiles[0].base_url, "https://h/v1"); }, false, ""},
      {"DefaultsUnchanged", [](Settings&) {},
       [](const Settings& s) { EXPECT_EQ(s, default_settings()); }, false, ""},
  };
}

TEST(ValidateSettings, EveryRule) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    // A new document for each row, so no edit reaches the next one.
    Settings s = default_settings();
    row.set(s);
    // Starts after the edit and before the validation, so the lines it holds come from the
    // validation.
    testing::LogCapture logs;
    // An EXPECT, so that a wrong flag still lets the state and the log be checked for the same
    // row.
    EXPECT_EQ(validate_settings(s), row.counted);
    row.check(s);
    auto lines = logs.lines();
    if (*row.log == '\0') {
      // gtest evaluates the streamed text only when the check fails, which is when the list has a
      // first line to show.
      EXPECT_TRUE(lines.empty()) << lines.front().message;
    } else {
      // Guards the indexes below. In the test body a failed ASSERT ends the test, so the rows
      // after this one would not run.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].message, row.log);
      EXPECT_EQ(lines[0].level, row.level);
      EXPECT_EQ(lines[0].target, "vorma_app::settings");
    }
    // A validated value is a fixed point.
    testing::LogCapture again;
    // The second pass works on a copy so that the first result is still there to compare with. For
    // example, 4000 retention days become 3650, and 3650 must then pass untouched.
    Settings copy = s;
    EXPECT_FALSE(validate_settings(copy));
    // Needed besides the flag, because profile changes are never counted: for those rows only this
    // comparison shows that the cleaning is stable. It would also catch a NaN left in the
    // document, since NaN is unequal to itself.
    EXPECT_EQ(copy, s);
  }
}

// Calls the helpers without a settings document, so their return values are tested apart from the
// rules that use them.
TEST(ValidateSettings, HelpersKeepTheirPromises) {
  std::uint32_t v = 7;
  // 7 lies inside 0 to 10, so the helper reports no change.
  EXPECT_FALSE(clamp_u32_setting(v, 0, 10, "v"));
  double d = 0.5;
  // This clamp is given an upper limit only, while the integer one takes both.
  EXPECT_FALSE(clamp_f64_setting(d, 1.0, "d"));
  // "comet" is known even with an empty list of user apps; "u-x" is known only when the list
  // passed in contains it.
  EXPECT_TRUE(is_known_call_app("comet", {}));
  EXPECT_FALSE(is_known_call_app("u-x", {}));
  EXPECT_TRUE(is_known_call_app("u-x", {app("u-x", "X")}));
  // "B" and "b " both become "b", and the empty id is dropped. The result keeps the order of first
  // appearance and is not sorted, so "b" comes before "a".
  EXPECT_EQ(normalize_process_ids({"B", "b ", "a", ""}), (Strings{"b", "a"}));
}

} // namespace
} // namespace vorma::app::settings
