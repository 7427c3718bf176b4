// The nested records of the settings document, read through the document
// reader and printed back as the compact form of their key.
#include <gtest/gtest.h>

#include "app/settings/merge.h"
#include "app/settings/settings.h"
#include "app/settings/settings_json_print.h"
#include "vorma-core/json.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::settings {
namespace {

// Gives a document that reads without error, so a failing case can only be blamed on the key it
// replaces. `llm` may be an empty object because its members have fill values, while
// `notifications` must carry its own required members, including two of the toggles under `types`.
// A key that becomes required in the reader has to be added here too, or the cases will report
// that key instead of their own.
Json minimal_document() {
  return Json::parse(R"({
    "autoStartPolicy": "autoStart", "selectiveAppBundleIds": [], "autoStopGracePeriod": 1,
    "colorSchemePreference": "system", "audioRecordingEnabled": true, "micMonitorDebounce": 1.0,
    "notifications": {"enabled": true, "displayDurationMs": 10000, "suppressDuringMeeting": true,
                      "types": {"recording.started": true, "update.available": true}},
    "llm": {}
  })");
}

// One row of the table. The members are borrowed pointers, so the text behind them must live until
// the tests have run. Literals do, and so do the two namespace-scope strings whose `c_str()` some
// rows use.
struct RecordCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits or underscores, as GoogleTest demands.
  const char* name;
  // A top-level key of the settings document. It selects both what is replaced before reading and
  // what is printed afterwards, so a change that a row causes under another key goes unnoticed.
  const char* key;
  // JSON text for the whole value of the key, not for a member inside it. It must be well-formed,
  // since it is parsed before the reader under test sees it. A bare scalar such as `5` is fine and
  // serves to test a value of the wrong shape.
  const char* input;
  // The key's compact form after reading, or the expected error text.
  const char* expected;
  // Left out by rows that expect a successful read. When it is true and `expected` is empty, the
  // row asserts only that reading fails and leaves the wording of the message open.
  bool fails = false;
};

// Carries no state of its own; it only binds the row type to the parameterised test, so each row
// starts from a fresh document.
class RecordReading : public ::testing::TestWithParam<RecordCase> {};

// Runs one row through the full path: parse, read into the settings value, convert back to JSON,
// print. Comparing printed text instead of parsed trees means that member order, explicit nulls
// and omitted members are checked as well as values.
TEST_P(RecordReading, ReadsAndWritesBack) {
  const RecordCase& c = GetParam();
  Json document = minimal_document();
  // Replaces the key if the minimal document has it, as with `llm`, and adds it otherwise, as with
  // `agents`. The old value is not merged: `{}` for `notifications` really loses `enabled` and the
  // rest.
  document[c.key] = Json::parse(c.input);
  auto read = settings_from_json(document);
  if (c.fails) {
    // A fatal assertion is needed here, because the next step asks for the error, which a
    // successful read does not have.
    ASSERT_FALSE(read) << "read unexpectedly";
    // Tests the first character, so an empty string skips the comparison.
    // `NotificationsFractionalDuration` uses this: 2.5 must be refused, but no text is fixed for
    // the refusal.
    if (*c.expected) {
      EXPECT_EQ(read.error().message, c.expected);
    }
    // Stops before the success path, which would dereference a result that holds no value.
    return;
  }
  ASSERT_TRUE(read) << read.error().message;
  // Only the row's own key is printed, so fill values elsewhere in the document don't have to be
  // repeated in every expectation. Members come out in the order the writer emits them, not
  // sorted: `profiles` stands before `summaryProfileId`, and that before `prompts`.
  EXPECT_EQ(json_compact_text(settings_to_json(*read)[c.key]), c.expected);
}

// A fragment, not a JSON value: it has no outer braces and no comma at either end, so the strings
// below supply those. It lists ten toggles, of which the inputs give two, `recording.started` and
// `update.available`; the other eight come from fill values. `recording.disclosure`,
// `summary.failed` and `agent.proposal` are the ones that fill as false.
constexpr const char* kToggleDefaults =
    R"("types":{"recording.started":true,"update.available":true,"update.installed":true,)"
    R"("call.inProgress":true,"meeting.starting":true,"recording.quiet":true,)"
    R"("recording.disclosure":false,"recording.autoStopped":true,"summary.failed":false,)"
    R"("agent.proposal":false})";

// Must stay above the table. Objects at namespace scope in one source file are initialised in
// order of definition, and the table calls `c_str()` on this string during its own initialisation.
// Static lifetime then keeps the pointer valid while the tests run.
const std::string kNotificationFilled =
    std::string(R"({"enabled":true,"displayDurationMs":10000,)") + kToggleDefaults +
    R"(,"suppressDuringMeeting":true,"meetingStartingLeadSecs":60,"position":"topRight"})";

// Differs from the string above only in the duration, 500 instead of 10000. The input that yields
// it sets `meetingstarting` to false without the dot, yet `meeting.starting` stays true here, and
// its position `centre` comes back as `topRight`.
const std::string kNotificationNoDot =
    std::string(R"({"enabled":true,"displayDurationMs":500,)") + kToggleDefaults +
    R"(,"suppressDuringMeeting":true,"meetingStartingLeadSecs":60,"position":"topRight"})";

// Many rows work in pairs that separate neighbouring rules. A missing `profiles` yields the
// built-in profile, while an empty list stays empty. A missing `upcomingWindow` gives null, the
// unknown text `fortnight` gives `sevenDays`, and the number 3 is an error. Records in `agents`
// may also be arrays, read by position: `["w","/a/b"]` sets `id` and `dir`, and the rest takes
// fill values, but `["w"]` fails because `dir` is required. An unset `voice` is left out of the
// output, whereas an unset `model` is printed as null.
const RecordCase kCases[] = {
    // Notifications.
    {"NotificationsFillValues", "notifications",
     R"({"enabled":true,"displayDurationMs":10000,"suppressDuringMeeting":true,
         "types":{"recording.started":true,"update.available":true}})",
     kNotificationFilled.c_str()},
    {"NotificationsWithoutTypes", "notifications",
     R"({"enabled":true,"displayDurationMs":1,"suppressDuringMeeting":true})",
     "missing field `types`", true},
    {"NotificationsTypesWithoutUpdateAvailable", "notifications",
     R"({"enabled":true,"displayDurationMs":1,"suppressDuringMeeting":true,
         "types":{"recording.started":true}})",
     "missing field `update.available`", true},
    {"NotificationsFirstMissingIsEnabled", "notifications", R"({})", "missing field `enabled`",
     true},
    {"NotificationsFractionalDuration", "notifications",
     R"({"enabled":true,"displayDurationMs":2.5,"suppressDuringMeeting":true,
         "types":{"recording.started":true,"update.available":true}})",
     "", true},
    {"NotificationsToggleWithoutDotIsSkipped", "notifications",
     R"({"enabled":true,"displayDurationMs":500,"suppressDuringMeeting":true,"position":"centre",
         "types":{"recording.started":true,"update.available":true,"meetingstarting":false}})",
     kNotificationNoDot.c_str()},
    // Language models.
    {"LlmEmptyObject", "llm", R"({})",
     R"({"profiles":[{"id":"local","name":"Built-in","provider":"local","model":null,)"
     R"("baseUrl":null}],"summaryProfileId":"local","prompts":[],"summaryPromptId":null})"},
    {"LlmEmptyProfilesStayEmpty", "llm", R"({"profiles":[]})",
     R"({"profiles":[],"summaryProfileId":"local","prompts":[],"summaryPromptId":null})"},
    {"LlmUnknownProviderAndOrder", "llm",
     R"({"profiles":[{"id":"b","name":"B","provider":"future"},
                     {"id":"a","name":"A","provider":"ollama","baseUrl":"http://x"}],
         "summaryProfileId":null,
         "prompts":[{"id":"p2","name":"N","body":"x","kind":"dictationCleanup"},
                    {"id":"p1","name":"M","body":"y"}]})",
     R"({"profiles":[{"id":"b","name":"B","provider":"local","model":null,"baseUrl":null},)"
     R"({"id":"a","name":"A","provider":"ollama","model":null,"baseUrl":"http://x"}],)"
     R"("summaryProfileId":null,"prompts":[{"id":"p2","name":"N","body":"x",)"
     R"("kind":"dictationCleanup"},{"id":"p1","name":"M","body":"y","kind":"summary"}],)"
     R"("summaryPromptId":null})"},
    {"LlmProfileWithoutProvider", "llm", R"({"profiles":[{"id":"a","name":"A"}]})",
     "missing field `provider`", true},
    {"LlmProfileWithoutIdAndName", "llm", R"({"profiles":[{"provider":"local"}]})",
     "missing field `id`", true},
    {"LlmProfileWithoutName", "llm", R"({"profiles":[{"id":"a","provider":"local"}]})",
     "missing field `name`", true},
    {"LlmPromptUnknownKind", "llm", R"({"prompts":[{"id":"a","name":"A","body":"","kind":"x"}]})",
     "unknown variant `x`, expected `summary` or `dictationCleanup`", true},
    // Export, templates, actions.
    {"ExportWithoutDirectory", "export", R"({})", R"({"lastSaveDirectory":null})"},
    {"DestinationBareString", "postMeetingActions",
     R"([{"id":"a","name":"n","destination":"somewhere","payload":{"format":"future","z":1,"a":[true]}}])",
     R"([{"id":"a","name":"n","enabled":false,"destination":"somewhere",)"
     R"("payload":{"a":[true],"format":"future","z":1}}])"},
    {"DestinationKindNotText", "postMeetingActions",
     R"([{"id":"a","name":"n","destination":{"kind":7},"payload":null}])",
     R"([{"id":"a","name":"n","enabled":false,"destination":{"kind":7},"payload":null}])"},
    {"DiscordAndSlack", "postMeetingActions",
     R"([{"id":"a","name":"n","destination":{"kind":"discord","extra":1},"payload":{"format":"json","dateFormat":"iso8601"}},
         {"id":"b","name":"m","destination":{"kind":"slack","url":"u"},"payload":{"format":"json","dateFormat":"rfc"}}])",
     R"([{"id":"a","name":"n","enabled":false,"destination":{"kind":"discord","url":null},)"
     R"("payload":{"format":"json","sections":{"notes":false,"summary":false,"actionPoints":false,)"
     R"("chapters":false,"transcript":true,"timestamps":true,"tags":false},"dateFormat":"iso8601"}},)"
     R"({"id":"b","name":"m","enabled":false,"destination":{"kind":"slack","url":"u"},)"
     R"("payload":{"format":"json","sections":{"notes":false,"summary":false,"actionPoints":false,)"
     R"("chapters":false,"transcript":true,"timestamps":true,"tags":false},"dateFormat":"localized"}}])"},
    {"WebhookBadMethod", "postMeetingActions",
     R"([{"id":"a","name":"n","destination":{"kind":"webhook","method":"get"},"payload":1}])",
     "unknown variant `get`, expected `put` or `post`", true},
    {"KnownVariantTypeError", "postMeetingActions",
     R"([{"id":"a","name":"n","destination":{"kind":"folder","audio":"yes"},"payload":1}])", "",
     true},
    {"ActionWithoutPayload", "postMeetingActions",
     R"([{"id":"a","name":"n","destination":{"kind":"folder"}}])", "missing field `payload`", true},
    // Calendar.
    {"CalendarOnlyPolling", "calendar", R"({"pollingIntervalSecs":60})",
     R"({"pollingIntervalSecs":60,"upcomingWindow":null,"upcomingDisplayLimit":5,)"
     R"("visibility":{"hideWithoutConferencingLink":true,"conferencingSources":null},)"
     R"("excludedAttendeePatterns":[]})"},
    {"CalendarWithoutPolling", "calendar", R"({"upcomingWindow":"today"})",
     "missing field `pollingIntervalSecs`", true},
    {"CalendarNegativePolling", "calendar", R"({"pollingIntervalSecs":-5})", "", true},
    {"CalendarWindowValues", "calendar",
     R"({"pollingIntervalSecs":300,"upcomingWindow":"todayAndTomorrow","upcomingDisplayLimit":null,
         "visibility":{"conferencingSources":["zoom","whereby"]},"excludedAttendeePatterns":["*@x"]})",
     R"({"pollingIntervalSecs":300,"upcomingWindow":"todayAndTomorrow","upcomingDisplayLimit":null,)"
     R"("visibility":{"hideWithoutConferencingLink":true,"conferencingSources":["zoom","whereby"]},)"
     R"("excludedAttendeePatterns":["*@x"]})"},
    {"CalendarUnknownWindow", "calendar",
     R"({"pollingIntervalSecs":300,"upcomingWindow":"fortnight","upcomingDisplayLimit":8})",
     R"({"pollingIntervalSecs":300,"upcomingWindow":"sevenDays","upcomingDisplayLimit":8,)"
     R"("visibility":{"hideWithoutConferencingLink":true,"conferencingSources":null},)"
     R"("excludedAttendeePatterns":[]})"},
    {"CalendarWindowNumber", "calendar", R"({"pollingIntervalSecs":300,"upcomingWindow":3})", "",
     true},
    // Call apps.
    {"CallAppsDefaultsAndOrder", "callApps",
     R"({"behaviour":{"zoom":"record","teams":"never","chrome":"ask"},"newApps":"ask",
         "apps":[{"key":"u-a","name":"A"}]})",
     R"({"apps":[{"key":"u-a","name":"A","browser":false,"ids":[]}],"additions":{},"ignored":[],)"
     R"("behaviour":{"chrome":"ask","teams":"off","zoom":"record"},"newApps":"ask"})"},
    {"CallAppWithoutName", "callApps", R"({"apps":[{"key":"u-a"}]})", "missing field `name`", true},
    {"CallAppBehaviourNotText", "callApps", R"({"behaviour":{"zoom":1}})", "", true},
    // Dictation.
    {"ReplacementWithoutTo", "dictationReplacements", R"([{"from":"a"}])", "missing field `to`",
     true},
    {"OverrideOnlyIdAndApps", "dictationAppOverrides",
     R"([{"id":"o","apps":[{"appId":"x","appName":"X"}],"autoPaste":true}])",
     R"([{"id":"o","apps":[{"appId":"x","appName":"X"}],"cleanupEnabled":null,)"
     R"("cleanupProfileId":null,"cleanupPromptId":null,"autoPaste":true}])"},
    {"OverrideAutoPasteText", "dictationAppOverrides", R"([{"id":"o","apps":[],"autoPaste":"y"}])",
     "", true},
    {"AppRefWithoutName", "dictationAppOverrides", R"([{"id":"o","apps":[{"appId":"x"}]}])",
     "missing field `appName`", true},
    // Assistant, permissions, experiments.
    {"IdentityOnlyName", "agents", R"({"identity":{"name":"Ada","voice":null}})",
     R"({"identity":{"name":"Ada","aliases":[],"backend":"claudeCode","mode":"silent",)"
     R"("speaks":true,"heardFrom":"onlyMe","readsLibrary":false,"model":null},)"
     R"("workspaces":[],"activeId":null})"},
    {"IdentityEnumerations", "agents",
     R"({"identity":{"name":"A","backend":"codex","mode":"onAddress","heardFrom":"anyoneOnTheCall",
         "voice":"v","model":"m"}})",
     R"({"identity":{"name":"A","aliases":[],"backend":"codex","mode":"onAddress",)"
     R"("speaks":true,"heardFrom":"anyoneOnTheCall","readsLibrary":false,"voice":"v","model":"m"},)"
     R"("workspaces":[],"activeId":null})"},
    {"IdentityWithoutName", "agents", R"({"identity":{}})", "missing field `name`", true},
    {"WorkspaceOnlyDir", "agents", R"({"workspaces":[{"dir":"C:\\work\\repo"}]})",
     R"({"identity":null,"workspaces":[{"id":"","dir":"C:\\work\\repo","tools":[],)"
     R"("commands":"confirm","mcpDecisions":{},"alwaysAllow":[],"alwaysAllowTools":{},)"
     R"("webSearch":true,"usedAt":null,"name":null,"displayName":"repo"}],"activeId":null})"},
    {"WorkspaceLenientFields", "agents",
     R"({"workspaces":[{"dir":"/p","name":" Mine ","tools":"bash","alwaysAllow":{},
         "mcpDecisions":[],"alwaysAllowTools":{"a":{"definition":"d","tools":[""]},
         "b":{"definition":"d","tools":"x"},"c":"x"},"webSearch":null,"commands":"justRun"}]})",
     R"({"identity":null,"workspaces":[{"id":"","dir":"/p","tools":[],"commands":"justRun",)"
     R"("mcpDecisions":{},"alwaysAllow":[],"alwaysAllowTools":{},"webSearch":false,)"
     R"("usedAt":null,"name":" Mine ","displayName":"Mine"}],"activeId":null})"},
    {"WorkspaceWithoutDir", "agents", R"({"workspaces":[{"id":"x"}]})", "missing field `dir`",
     true},
    {"WorkspaceDirNotText", "agents", R"({"workspaces":[{"dir":5}]})", "", true},
    {"IdentityChoicesAsObjects", "agents",
     R"({"identity":{"name":"Ada","backend":{"codex":null},"mode":{"onAddress":null},
         "heardFrom":{"anyoneOnTheCall":null},"readsLibrary":true}})",
     R"({"identity":{"name":"Ada","aliases":[],"backend":"codex","mode":"onAddress",)"
     R"("speaks":true,"heardFrom":"anyoneOnTheCall","readsLibrary":true,"model":null},)"
     R"("workspaces":[],"activeId":null})"},
    {"IdentityOtherNamesReadAsDefaults", "agents",
     R"({"identity":{"name":"Ada","backend":"Codex","mode":{"loud":null},"heardFrom":"all",
         "readsLibrary":"yes"}})",
     R"({"identity":{"name":"Ada","aliases":[],"backend":"claudeCode","mode":"silent",)"
     R"("speaks":true,"heardFrom":"onlyMe","readsLibrary":false,"model":null},)"
     R"("workspaces":[],"activeId":null})"},
    {"IdentityReadsLibraryNullIsOff", "agents", R"({"identity":{"name":"Ada","readsLibrary":null}})",
     R"({"identity":{"name":"Ada","aliases":[],"backend":"claudeCode","mode":"silent",)"
     R"("speaks":true,"heardFrom":"onlyMe","readsLibrary":false,"model":null},)"
     R"("workspaces":[],"activeId":null})"},
    {"IdentityBackendNumber", "agents", R"({"identity":{"name":"Ada","backend":5}})",
     "invalid type: integer `5`, expected a string or a map with one key holding null for key "
     "`backend`",
     true},
    {"IdentityChoiceObjectWithValue", "agents", R"({"identity":{"name":"Ada","mode":{"onAddress":1}}})",
     "", true},
    {"IdentityChoiceObjectWithTwoKeys", "agents",
     R"({"identity":{"name":"Ada","heardFrom":{"onlyMe":null,"anyoneOnTheCall":null}}})", "", true},
    {"IdentitySpeaksNotBoolean", "agents", R"({"identity":{"name":"Ada","speaks":"yes"}})", "",
     true},
    {"IdentityAliasNotText", "agents", R"({"identity":{"name":"Ada","aliases":["A",1]}})", "",
     true},
    {"IdentityNotARecord", "agents", R"({"identity":"Ada"})",
     "invalid type: string \"Ada\", expected struct AgentIdentity", true},
    {"IdentityAsArrayTakesTrailingDefaults", "agents",
     R"({"identity":["Ada",["Addie"],"codex"]})",
     R"({"identity":{"name":"Ada","aliases":["Addie"],"backend":"codex","mode":"silent",)"
     R"("speaks":true,"heardFrom":"onlyMe","readsLibrary":false,"model":null},)"
     R"("workspaces":[],"activeId":null})"},
    {"IdentityEmptyArray", "agents", R"({"identity":[]})",
     "invalid length 0, expected struct AgentIdentity with 9 elements", true},
    {"IdentityArrayTooLong", "agents",
     R"({"identity":["Ada",[],"codex","silent",true,"onlyMe",false,null,null,0]})",
     "invalid length 10, expected fewer elements in array", true},
    {"AgentsNotARecord", "agents", "5", "invalid type: integer `5`, expected struct AgentSettings",
     true},
    {"AgentsAsArray", "agents", R"([null,[["w","/a/b"]],"w"])",
     R"({"identity":null,"workspaces":[{"id":"w","dir":"/a/b","tools":[],"commands":"confirm",)"
     R"("mcpDecisions":{},"alwaysAllow":[],"alwaysAllowTools":{},"webSearch":true,)"
     R"("usedAt":null,"name":null,"displayName":"b"}],"activeId":"w"})"},
    {"WorkspaceArrayWithoutDir", "agents", R"({"workspaces":[["w"]]})",
     "invalid length 1, expected struct AgentWorkspace with 10 elements", true},
    {"WorkspacesNotAList", "agents", R"({"workspaces":{}})", "", true},
    {"WorkspaceToolsOnlyBash", "agents",
     R"({"workspaces":[{"dir":"/p","tools":["bash","zsh",3,{"bash":1}],"webSearch":"on"}]})",
     R"({"identity":null,"workspaces":[{"id":"","dir":"/p","tools":["bash"],"commands":"confirm",)"
     R"("mcpDecisions":{},"alwaysAllow":[],"alwaysAllowTools":{},"webSearch":false,)"
     R"("usedAt":null,"name":null,"displayName":"p"}],"activeId":null})"},
    {"WorkspaceToolAndCommandsAsObjects", "agents",
     R"({"workspaces":[{"dir":"/p","tools":[{"bash":null}],"commands":{"justRun":null}}]})",
     R"({"identity":null,"workspaces":[{"id":"","dir":"/p","tools":["bash"],"commands":"justRun",)"
     R"("mcpDecisions":{},"alwaysAllow":[],"alwaysAllowTools":{},"webSearch":true,)"
     R"("usedAt":null,"name":null,"displayName":"p"}],"activeId":null})"},
    {"WorkspaceOtherCommandsConfirm", "agents",
     R"({"workspaces":[{"dir":"/p","commands":{"askFirst":null}},{"dir":"/q","commands":"JustRun"}]})",
     R"({"identity":null,"workspaces":[{"id":"","dir":"/p","tools":[],"commands":"confirm",)"
     R"("mcpDecisions":{},"alwaysAllow":[],"alwaysAllowTools":{},"webSearch":true,)"
     R"("usedAt":null,"name":null,"displayName":"p"},{"id":"","dir":"/q","tools":[],)"
     R"("commands":"confirm","mcpDecisions":{},"alwaysAllow":[],"alwaysAllowTools":{},)"
     R"("webSearch":true,"usedAt":null,"name":null,"displayName":"q"}],"activeId":null})"},
    {"WorkspaceCommandsNumber", "agents", R"({"workspaces":[{"dir":"/p","commands":3}]})", "",
     true},
    {"WorkspaceUsedAtNegative", "agents", R"({"workspaces":[{"dir":"/p","usedAt":-1}]})", "",
     true},
    {"WorkspaceMapsInByteOrder", "agents",
     R"({"workspaces":[{"dir":"/p","mcpDecisions":{"b":{"enabled":true,"definition":"1"},
         "B":["enabled-as-array-form"],"\u00e9":[false,"2"],"a":{"enabled":false,"definition":""}},
         "alwaysAllowTools":{"z":["d",["t",5]],"Z":{"definition":"d","tools":["u"]}}}]})",
     R"({"identity":null,"workspaces":[{"id":"","dir":"/p","tools":[],"commands":"confirm",)"
     R"("mcpDecisions":{"a":{"enabled":false,"definition":""},"b":{"enabled":true,)"
     R"("definition":"1"},"é":{"enabled":false,"definition":"2"}},"alwaysAllow":[],)"
     R"("alwaysAllowTools":{"Z":{"definition":"d","tools":["u"]},"z":{"definition":"d",)"
     R"("tools":["t"]}},"webSearch":true,"usedAt":null,"name":null,"displayName":"p"}],)"
     R"("activeId":null})"},
    {"PermissionsFill", "mcpPermissions", R"({"readMeetings":false})",
     R"({"readMeetings":false,"readDictations":true,"editMeetings":true,"scheduleMeetings":true,)"
     R"("importFiles":true})"},
    {"PermissionNotBoolean", "mcpPermissions", R"({"importFiles":1})", "", true},
    {"ExperimentalFill", "experimental", R"({"assistant":true})",
     R"({"proseTranscript":false,"assistant":true,"liveCall":false})"},
    // Updater and warm policy.
    {"UpdaterEmpty", "updater", R"({})", R"({"autoCheck":true,"autoDownload":true})"},
    {"WarmPolicyEmpty", "warmPolicy", R"({})", R"({"llm":"evictOnIdle","idleThresholdSecs":120})"},
    {"WarmPolicyUnknown", "warmPolicy", R"({"llm":"lukewarm","idleThresholdSecs":4294967295})",
     R"({"llm":"unknown","idleThresholdSecs":4294967295})"},
    {"WarmPolicyNegative", "warmPolicy", R"({"idleThresholdSecs":-1})", "", true},
    {"WarmPolicyFraction", "warmPolicy", R"({"idleThresholdSecs":1.5})", "", true},
    {"WarmPolicyNotText", "warmPolicy", R"({"llm":true})", "", true},
};

// Copies the rows, though not the text they point to, and names each test after its row, for
// example `SettingsRecords/RecordReading.ReadsAndWritesBack/LlmEmptyObject`. Without the name
// function the tests would carry only their index, which shifts whenever a row is inserted.
INSTANTIATE_TEST_SUITE_P(SettingsRecords, RecordReading, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A bad display limit must not cost the user the whole document: it falls back to 5 with a
// warning. Its neighbour `pollingIntervalSecs` is strict, and a negative number there fails the
// read. Null is not among the inputs, since it is a legal value that the calendar rows above
// expect to be kept.
TEST(SettingsRecords, DisplayLimitReadsLenientlyAndWarnsEachTime) {
  // These are JSON source texts, so the first is a string holding a digit, not the number 8.
  // 4294967296 is 2^32, one more than an unsigned 32-bit value can hold. The others cover a
  // negative number, a fraction, a boolean and an array.
  const char* inputs[] = {R"("8")", "-1", "2.5", "4294967296", "true", "[]"};
  for (const char* input : inputs) {
    // Created inside the loop so that the count below belongs to one input. A single capture
    // around the loop would hold the warnings of earlier passes as well.
    testing::LogCapture logs;
    Json document = minimal_document();
    // For the input `-1` this builds `{"pollingIntervalSecs":300,"upcomingDisplayLimit":-1}`. The
    // polling interval has to be there because a calendar without it is refused, which would end
    // the test before the limit mattered.
    document["calendar"] = Json::parse(std::string(R"({"pollingIntervalSecs":300,)") +
                                       R"("upcomingDisplayLimit":)" + input + "}");
    auto read = settings_from_json(document);
    // Fatal, because the following line dereferences the result. Streaming the input shows which
    // pass of the loop failed.
    ASSERT_TRUE(read) << input;
    EXPECT_EQ(read->calendar.upcoming_display_limit, 5u) << input;
    // Exactly one line means the warning is neither lost nor repeated, and that the rest of the
    // document reads without logging. It is fatal because the checks below index the first line.
    ASSERT_EQ(logs.lines().size(), 1u) << input;
    // The message quotes the rejected value as JSON, so the string input appears with its
    // quotation marks. The inputs are written in compact form, which lets the same text serve as
    // source and as expected quote.
    EXPECT_EQ(logs.lines()[0].message,
              fmt::format("calendar.upcomingDisplayLimit={} unparseable — defaulting", input));
    EXPECT_EQ(logs.lines()[0].level, log::Level::Warn);
  }
}

// Pins the order of choice: a name that is not blank wins, trimmed; otherwise the last component
// of the directory is used; and if the directory has no component, it is returned as it stands.
TEST(SettingsRecords, WorkspaceDisplayName) {
  // An absent name and a blank one are kept apart here because both must lead to the directory.
  // Trailing separators are ignored, so `/home/me/proj/` gives `proj`, and backslashes count as
  // separators too, so `C:\Users\me\repo\` gives `repo`. With `///` nothing is left after that,
  // and the text itself comes back. The last row uses U+3000, the ideographic space, which shows
  // that trimming goes beyond ASCII blanks.
  struct Case {
    const char* dir;
    std::optional<std::string> name;
    const char* expected;
  } cases[] = {
      {"/home/me/proj/", "   ", "proj"},
      {"/home/me/proj", " Work ", "Work"},
      {"C:\\Users\\me\\repo\\", std::nullopt, "repo"},
      {"///", std::nullopt, "///"},
      {"", std::nullopt, ""},
      {"plain", "\u3000", "plain"},
  };
  for (const auto& c : cases) {
    // Filled directly instead of through the reader, so the test depends on the naming function
    // alone and the other members keep their initial values.
    AgentWorkspace w;
    w.dir = c.dir;
    w.name = c.name;
    EXPECT_EQ(workspace_display_name(w), c.expected) << c.dir;
  }
}

// The printed form contains `displayName`, so a client that returns what it received sends it
// back. Since the value is derived, reading it as a setting would freeze a label that should
// follow `dir` and `name`.
TEST(SettingsRecords, DisplayNameSentBackIsIgnored) {
  Json document = minimal_document();
  document["agents"] = Json::parse(R"({"workspaces":[{"dir":"/a/b","displayName":"Other"}]})");
  auto read = settings_from_json(document);
  ASSERT_TRUE(read);
  // `b` is the last component of `/a/b`, worked out anew while printing, because the input gives
  // no `name`. The text `Other` is dropped without an error.
  EXPECT_EQ(settings_to_json(*read)["agents"]["workspaces"][0]["displayName"], "b");
}

// Checks the partial on its own and then in a merge. The two belong together: the merge can only
// clear old values if the partial names every member, including those that are null or empty.
TEST(SettingsRecords, AgentsPartialCarriesTheWholeRecord) {
  AgentSettings agents;
  AgentWorkspace w;
  w.id = "w1";
  w.dir = "/home/me/notes/";
  // The list stores a copy of the workspace, so later changes to `w` would not reach the record.
  agents.workspaces = {w};
  // Keys are sorted here, with `activeId` ahead of `identity`, unlike in the table above, where
  // `identity` comes first. The nulls for both are written out on purpose: a merge by key would
  // otherwise see nothing to change and keep the old assistant and the old active workspace.
  EXPECT_EQ(json_compact_text(agents_partial_json(agents)),
            R"({"agents":{"activeId":null,"identity":null,"workspaces":[{"alwaysAllow":[],)"
            R"("alwaysAllowTools":{},"commands":"confirm","dir":"/home/me/notes/",)"
            R"("displayName":"notes","id":"w1","mcpDecisions":{},"name":null,"tools":[],)"
            R"("usedAt":null,"webSearch":true}]}})");

  // Merged over a document that has an assistant and other workspaces, the
  // partial leaves nothing of the old record behind.
  Json document = minimal_document();
  // Each part of this record differs from the new one: an identity where the partial has null, two
  // workspaces where it has one, and an active id where it has none. A merge that kept or appended
  // anything would therefore show.
  document["agents"] = Json::parse(
      R"({"identity":{"name":"Ada","voice":"v"},"workspaces":[{"id":"a","dir":"/a"},
          {"id":"b","dir":"/b"}],"activeId":"b"})");
  // Merging starts from settings already read, not from raw JSON, so the old record must first
  // pass the reader. The assertion also guards the dereference in the merge call.
  auto before = settings_from_json(document);
  ASSERT_TRUE(before) << before.error().message;
  auto merged = merge_settings_partial(*before, agents_partial_json(agents));
  ASSERT_TRUE(merged) << merged.error().message;
  // Compares the whole record, so it fails if `a` or `b` survives beside `w1`, or if the identity
  // or active id is left over.
  EXPECT_EQ(merged->agents, agents);
}

} // namespace
} // namespace vorma::app::settings
