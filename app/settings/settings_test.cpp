/*
 * Checks how the settings document is read, filled, refused and printed at its top level. The
 * golden tests compare both printed forms with stored files and read them back; the remaining
 * tests start from a small valid document, change one key through `read_with`, and look at the
 * resulting value, the error or the printed text. Tests share no state, since each builds its own
 * document. Expectations about defaults, key order and key count are tied together, so a new
 * setting usually touches several tests and the golden files.
 */
#include "app/settings/settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "vorma-core/json.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/source_tree.h"

namespace vorma::app::settings {
namespace {

std::filesystem::path testdata(const std::string& name) {
  return vorma::testing::source_tree_path("app/settings/testdata") / name;
}

// Binary mode keeps line endings as stored, because the golden texts are compared byte for byte. A
// missing file is recorded as a failure but does not stop the test, so a mismatch against empty
// text may follow it.
std::string read_text(const std::string& name) {
  std::ifstream in(testdata(name), std::ios::binary);
  EXPECT_TRUE(in) << "missing golden file " << testdata(name);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The eight required keys, with `notifications` holding its own required keys.
Json minimal_document() {
  return Json::parse(R"({
    "autoStartPolicy": "autoStart",
    "selectiveAppBundleIds": [],
    "autoStopGracePeriod": 1,
    "colorSchemePreference": "system",
    "audioRecordingEnabled": true,
    "micMonitorDebounce": 1.0,
    "notifications": {"enabled": true, "displayDurationMs": 10000, "suppressDuringMeeting": true,
                      "types": {"recording.started": true, "update.available": true}},
    "llm": {}
  })");
}

// Replaces the key or adds it, then reads. The value is an already built `Json`, so callers can
// pass a C++ number, text or `nullptr` directly and need `Json::parse` only for structured values.
Result<Settings> read_with(const char* key, Json value) {
  Json document = minimal_document();
  document[key] = std::move(value);
  return settings_from_json(document);
}

TEST(SettingsGolden, DefaultValuePrintsBothForms) {
  Settings defaults = default_settings();
  EXPECT_EQ(settings_compact_text(defaults), read_text("default_settings.compact.json"));
  EXPECT_EQ(settings_file_text(defaults), read_text("default_settings.file.json"));
}

TEST(SettingsGolden, RichDocumentReadsAndPrintsByTheRules) {
  // Must exist before the read below, which emits the warning that the last line of the test looks
  // for.
  testing::LogCapture logs;
  auto read = settings_from_json(Json::parse(read_text("rich_input.json")));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(settings_compact_text(*read), read_text("rich_settings.compact.json"));
  EXPECT_EQ(settings_file_text(*read), read_text("rich_settings.file.json"));
  EXPECT_TRUE(logs.contains("calendar.upcomingDisplayLimit=\"8\" unparseable — defaulting"));
}

// Compares settings values, not texts, so it shows that neither printed form loses anything the
// reader needs, even though the two order their keys differently.
TEST(SettingsGolden, FileFormReadsBackToTheSameValue) {
  auto read = settings_from_json(Json::parse(read_text("rich_input.json")));
  ASSERT_TRUE(read);
  auto again = settings_from_json(Json::parse(settings_file_text(*read)));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, *read);
  auto from_compact = settings_from_json(Json::parse(settings_compact_text(*read)));
  ASSERT_TRUE(from_compact);
  EXPECT_EQ(*from_compact, *read);
}

TEST(SettingsDocument, MinimalDocumentTakesFillValues) {
  auto read = settings_from_json(minimal_document());
  ASSERT_TRUE(read) << read.error().message;
  Settings expected = default_settings();
  // A missing `audioRetentionDays` reads as no value, not as the default of a fresh installation.
  // Because the whole value is compared, the required keys in the minimal document must also match
  // the defaults; changing one of those defaults means changing the document as well.
  expected.audio_retention_days = std::nullopt; // the one fill value unlike the default
  EXPECT_EQ(*read, expected);
  EXPECT_EQ(read->document_templates.size(), 3u);
  EXPECT_EQ(read->calendar.upcoming_display_limit, 5u);
}

TEST(SettingsDocument, MissingRequiredKeysAreReportedInDeclarationOrder) {
  EXPECT_EQ(settings_from_json(Json::object()).error().message, "missing field `autoStartPolicy`");
  const char* required[] = {"autoStartPolicy",       "selectiveAppBundleIds",
                            "autoStopGracePeriod",   "colorSchemePreference",
                            "audioRecordingEnabled", "micMonitorDebounce",
                            "notifications",         "llm"};
  for (std::size_t i = 0; i < std::size(required); ++i) {
    // A fresh copy is needed each time because the inner loop erases from it. With i = 2, the
    // first two keys stay and the six from `autoStopGracePeriod` to `llm` go, so naming that key
    // proves the order of checking. Erasing just one key would prove only that it is required.
    Json document = minimal_document();
    // Removing this key and every later one reports this key.
    for (std::size_t j = i; j < std::size(required); ++j)
      document.erase(required[j]);
    auto read = settings_from_json(document);
    ASSERT_FALSE(read) << required[i];
    EXPECT_EQ(read.error().message, fmt::format("missing field `{}`", required[i]));
  }
}

// The older spelling is accepted on input but never written. Giving both is an error even though
// one could be picked, and the message names the main key whichever spelling was the second.
TEST(SettingsDocument, AliasReadsAndClashes) {
  auto read = read_with("showAllInputDevices", true);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->show_all_audio_devices);
  EXPECT_NE(settings_compact_text(*read).find("\"showAllAudioDevices\":true"), std::string::npos);
  EXPECT_EQ(settings_compact_text(*read).find("showAllInputDevices"), std::string::npos);

  Json both = minimal_document();
  both["showAllAudioDevices"] = false;
  both["showAllInputDevices"] = true;
  EXPECT_EQ(settings_from_json(both).error().message, "duplicate field `showAllAudioDevices`");
}

// Values are JSON source, so text needs inner quotes. 4294967296 is one past the unsigned 32-bit
// range, and 2.0 is refused although it is whole, because the kind of number counts and not just
// its value.
TEST(SettingsDocument, RejectsValuesOfTheWrongShape) {
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"autoStopGracePeriod", "2.5"},
      {"autoStopGracePeriod", "-1"},
      {"autoStopGracePeriod", "4294967296"},
      {"autoStopGracePeriod", "2.0"},
      {"useCallAppMic", "\"yes\""},
      {"uiScale", "120.5"},
      {"micMonitorDebounce", "null"},
      {"selectiveAppBundleIds", "[1]"},
      {"colorSchemePreference", "3"},
      {"systemAudioOutput", "{\"id\":\"x\"}"},
      {"notifications", "null"},
      {"documentTemplates", "[{\"id\":\"a\",\"name\":\"b\"}]"},
      {"hotkey", "false"},
      {"calendar", "{}"},
  };
  for (const auto& c : cases) {
    auto read = read_with(c.key, Json::parse(c.value));
    EXPECT_FALSE(read) << c.key << " = " << c.value;
  }
  // The wording separates a wrong kind (a fraction) from a wrong value (a negative integer), and
  // both name the key. A missing member inside a list element is reported without its path.
  EXPECT_EQ(read_with("autoStopGracePeriod", 2.5).error().message,
            "invalid type: floating point `2.5`, expected u32 for key `autoStopGracePeriod`");
  EXPECT_EQ(read_with("autoStopGracePeriod", -1).error().message,
            "invalid value: integer `-1`, expected u32 for key `autoStopGracePeriod`");
  EXPECT_EQ(
      read_with("documentTemplates", Json::parse(R"([{"id":"a","name":"b"}])")).error().message,
      "missing field `body`");
  EXPECT_FALSE(settings_from_json(Json::array()));
}

// Unknown text falls back to a fixed choice, which may be an ordinary value: `v9` becomes `v3`.
// Rows with known text, such as `fast`, catch a reader that would always fall back. Only text gets
// this leniency; a number is refused, as the test above shows.
TEST(SettingsDocument, EnumerationsReadTheirCatchAll) {
  struct Case {
    const char* key;
    const char* text;
    const char* written;
  } cases[] = {
      {"autoStartPolicy", "sometimes", "unknown"},
      {"asrModelVersion", "v9", "v3"},
      {"asrModelVersion", "fast", "fast"},
      {"colorSchemePreference", "sepia", "system"},
      {"knownSpeakerSuggestions", "x", "unknown"},
      {"assumeMeOnMic", "x", "unknown"},
      {"sidebarMode", "wide", "hover"},
      {"insightsRange", "x", "last30Days"},
      {"insightsRange", "allTime", "allTime"},
      {"insightsTab", "x", "overview"},
      {"insightsTab", "people", "people"},
      {"transcriptLayout", "x", "rows"},
      {"transcriptLayout", "flow", "flow"},
      {"dictationPanelMode", "x", "full"},
      {"dictationPanelMode", "streamlined", "streamlined"},
  };
  for (const auto& c : cases) {
    auto read = read_with(c.key, c.text);
    ASSERT_TRUE(read) << c.key;
    EXPECT_EQ(settings_to_json(*read)[c.key], c.written) << c.key << " = " << c.text;
  }
}

TEST(SettingsDocument, OptionalValuesAndUnknownKeys) {
  auto scale = read_with("uiScale", 120);
  ASSERT_TRUE(scale);
  EXPECT_EQ(scale->ui_scale, 120u);
  auto no_scale = read_with("uiScale", nullptr);
  ASSERT_TRUE(no_scale);
  EXPECT_EQ(no_scale->ui_scale, std::nullopt);
  EXPECT_TRUE(settings_to_json(*no_scale)["uiScale"].is_null());

  auto retention = read_with("audioRetentionDays", nullptr);
  ASSERT_TRUE(retention);
  EXPECT_EQ(retention->audio_retention_days, std::nullopt);

  // The reader does not check that the id names an existing profile, so code that uses the
  // reference must cope with one that leads nowhere.
  auto reference = read_with("dictationCleanupProfileId", "no-such-profile");
  ASSERT_TRUE(reference);
  EXPECT_EQ(reference->dictation_cleanup_profile_id, "no-such-profile");

  // Unknown keys don't fail the read, but they are not kept either: saving the settings drops
  // them.
  auto unknown = read_with("somethingNew", Json::parse(R"({"deep": [1]})"));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(settings_file_text(*unknown).find("somethingNew"), std::string::npos);
}

TEST(SettingsDocument, CompactFormStartsAndEndsAsTheRulesSay) {
  std::string compact = settings_compact_text(default_settings());
  EXPECT_TRUE(compact.starts_with(R"({"selectedMicDeviceUID":null,"useCallAppMic":true,)"));
  EXPECT_TRUE(compact.ends_with(R"("warmPolicy":{"llm":"evictOnIdle","idleThresholdSecs":120}})"));
  std::string file = settings_file_text(default_settings());
  EXPECT_TRUE(file.starts_with("{\n  \"agentLeftNoticeShown\": false,"));
  EXPECT_TRUE(file.ends_with("\"warmPolicy\": {\n    \"idleThresholdSecs\": 120,\n"
                             "    \"llm\": \"evictOnIdle\"\n  }\n}"));
  // Counts top-level keys, so adding or removing a setting must change this number.
  EXPECT_EQ(settings_to_json(default_settings()).size(), 81u);
}

// The tree must keep 1.0 as a float and the grace period as an unsigned integer, since the reader
// refuses `2.0` for the latter. Its first key also shows that this tree is sorted, as the file
// form is.
TEST(SettingsDocument, TreeKeepsNumberKinds) {
  Json tree = settings_to_value(default_settings());
  EXPECT_TRUE(tree["micMonitorDebounce"].is_number_float());
  EXPECT_TRUE(tree["autoStopGracePeriod"].is_number_unsigned());
  EXPECT_EQ(tree.begin().key(), "agentLeftNoticeShown");
}

TEST(SettingsDocument, WritableCheckRefusesInvalidText) {
  Settings s = default_settings();
  EXPECT_TRUE(check_settings_writable(s));
  AgentWorkspace workspace;
  // The byte 0xFF can't occur in UTF-8 at all, while the 0xC3 used below opens a two-byte sequence
  // that never ends. The workspace list is cleared in between so that the second error can only
  // come from the hotkey.
  workspace.dir = "/home/\xff";
  s.agents.workspaces.push_back(workspace);
  EXPECT_EQ(check_settings_writable(s).error().message, "path contains invalid UTF-8 characters");
  s.agents.workspaces.clear();
  s.hotkey = "Ctrl+\xc3";
  EXPECT_EQ(check_settings_writable(s).error().message, "text contains invalid UTF-8 characters");
  // The printers still give text that parses.
  EXPECT_FALSE(Json::parse(settings_compact_text(s), nullptr, false).is_discarded());
}

} // namespace
} // namespace vorma::app::settings
