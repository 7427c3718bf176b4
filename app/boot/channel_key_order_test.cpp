// The key order of what the page receives: each record family's answer and
// event read back from the channel's own text, as the front end parses it,
// compared with the record's fixed key sequence. A plain (sorted) JSON value
// anywhere between a record's writer and the page shows here as byte order.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/boot/payload.h"
#include "app/boot/payload_sources.h"
#include "app/commands/dispatch.h"
#include "app/commands/testing/command_fixture.h"
#include "app/download/download_manager.h"
#include "app/download/download_state.h"
#include "app/engine/import_batch.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "app/transcript/testing/vocabulary_commands_fixture.h"
#include "platform/shell/channel.h"
#include "vorma-core/clock.h"

namespace vorma::app {
namespace {

using Keys = std::vector<std::string>;

// A key sequence written as its names separated by spaces.
Keys words(const std::string& text) {
  // Reading with >> skips any run of spaces, so pieces joined with a leading space, such as kTag +
  // " meetingCount", split cleanly and no empty name can turn up.
  Keys keys;
  std::istringstream in(text);
  for (std::string key; in >> key;)
    keys.push_back(key);
  return keys;
}

// The sequences as the records' definitions list them.
const std::string kMeeting =
    "id title startedAt endedAt state source humanNotes calendarEventId calendarSource "
    "meetingUrl micLocked systemLocked detectedApp recurringSeriesId keepAudio skipAutoRecord "
    "summaryProfileId summaryPromptId agentWorkspaceId autoSummarize contentKind sourceFilename "
    "sourceSizeBytes sourceSampleRate recordedOn calendarDescription";
// These strings are built in the order they stand here, so kMeeting has to stay above the ones
// that extend it. A key added to kMeeting reaches the library meeting and the series entry without
// a further edit.
const std::string kLibraryMeeting = kMeeting + " unassignedMinutes";
const std::string kSegment =
    "id meetingId speakerId source text startTime endTime createdAt wordTimings "
    "manualAssignment important redacted assignmentKind speakerColor embeddingWindowStartSec "
    "embeddingWindowLenSec embeddingAmbiguous language confidence runnerUp";
const std::string kSpeaker = "id label notes color";
const std::string kTag = "id name hue createdAt";
const std::string kActionPoint =
    "id sourceMeetingId description status assigneeSpeakerId assigneeNameRaw createdBy "
    "createdAt updatedAt";
// Compared in three places: the answer of settings_get, the document settings_set_agent_mode
// returns and the settings:changed event. A new setting has to be put here at the place where the
// document writes it, since position counts as much as the name.
const std::string kSettings =
    "selectedMicDeviceUID useCallAppMic selectedDictationMicDeviceUID systemAudioOutput "
    "showAllAudioDevices autoStartPolicy selectiveAppBundleIds autoStopGracePeriod "
    "autoStopEnabled asrModelVersion colorSchemePreference audioRecordingEnabled "
    "audioSplitTracksEnabled audioRetentionDays vocabularyBoostEnabled speakerNameBoostEnabled "
    "dictationVocabularyBoostEnabled knownSpeakerSuggestions micMonitorDebounce vadMinRms "
    "assumeMeOnMic autoLockSystemMaxParticipants notifications deleteUnjoinedCalls "
    "autoSummarize generateChapters generateActionPoints nameMeetingsAfterPeople llm export "
    "documentTemplates defaultTemplateId postMeetingActions onboardingCompleted onboardedBefore "
    "uiScale launchAtLogin startHidden showInDock agentWindowEnabled agentWindowKeepOnScreen "
    "agentWindowBeforeMeetings agentLeftNoticeShown agentWindowAlwaysOnTop agentVoicePackWanted "
    "agents sidebarMode insightsRange insightsTab detailPanelExpanded peopleSectionCollapsed "
    "notesSectionCollapsed preferSummaryTabWhenAvailable transcriptLayout experimental "
    "remoteAccess mcpPermissions hotkey hotkeyAudioFeedback screenshotHotkey dictationHotkey "
    "agentStopHotkey dictationCleanupEnabled dictationCleanupProfileId dictationCleanupPromptId "
    "dictationAutoPaste dictationRestoreClipboard dictationStickyTarget dictationReplacements "
    "dictationRetentionDays dictationSoundEnabled dictationMuteOutput dictationMuteMeetingMic "
    "dictationPanelMode dictationAppOverrides showRecordingTimerInTray "
    "autoLinkRecordingsToMeetings calendar callApps updater warmPolicy";

// One row of the table: call `command` with `args`, go to `pointer` in the answer and compare the
// keys found there with `keys`. Several rows use one command to look at different depths, because
// the check on an outer object says nothing about the order inside it.
struct KeyOrderCase {
  // Ends up in the test's name, so it has to be unique in the table and made of letters, digits
  // and underscores only.
  const char* name;
  const char* command;
  const char* args;    // JSON text
  const char* pointer; // where the record sits in the answer
  // A string that owns its text, because some rows build theirs by joining, as kMeeting + "
  // openActionCount participants", and that temporary is gone once the row is made.
  std::string keys;    // in order, separated by spaces
};

// GoogleTest finds this by the type's namespace, so it has to stay beside KeyOrderCase; without it
// a failing row would be shown as raw bytes.
void PrintTo(const KeyOrderCase& c, std::ostream* out) {
  *out << c.command << " " << c.args << " at \"" << c.pointer << "\"";
}

// The keys of `value` in the order the text holds them.
Keys keys_of(const OrderedJson& value) {
  // OrderedJson keeps keys in the order they were read, which a sorting JSON type would destroy
  // before the comparison. For a list, items() gives the positions "0", "1" and so on as keys, so
  // a pointer that stops at a list instead of a record fails.
  Keys keys;
  for (const auto& item : value.items())
    keys.push_back(item.key());
  return keys;
}

// A page of the main window: keeps the text of every message sent to it.
class RecordingPage final : public shell::PageConnection {
public:
  const std::string& label() const override { return label_; }
  void send(std::string text) override {
    // The answer may come from another thread than the waiting test's. Storing it under the mutex
    // that result() waits with means it is either seen at the first look or wakes the wait; it
    // cannot fall between the two.
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(text));
    changed_.notify_all();
  }

  // The text of the answer to call `id` (a wait bounded only against a hung test).
  std::optional<std::string> result(std::int64_t id) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    // The condition is tried before the first wait, so an answer that is already there returns at
    // once. Each wake goes through all the stored texts again, and after ten seconds without a
    // match the result is empty.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const auto& text : messages_) {
        const OrderedJson message = OrderedJson::parse(text, nullptr, false);
        // Answers and other messages share one list, so both kind and id have to match. reply()
        // counts ids from 1, so the -1 used for a missing id matches no call.
        if (message.value("t", "") == "result" && message.value("id", -1) == id) found = text;
      }
      return found.has_value();
    });
    return found;
  }

private:
  const std::string label_ = "main";
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> messages_;
};

// Sends commands the way a page does. reply() puts an invoke message as text into hub_, the hub
// passes the call to dispatch_command, and the answer comes back as text to page_, where it is
// waited for by id. Working on text at both ends matters: an answer taken as a value in memory
// would not show what the writing and parsing do to its key order. SetUp adds the state and rows
// the commands need, since an empty list holds no record to compare.
class ChannelKeyOrder : public commands::testing::LibraryCommandTest {
protected:
  void SetUp() override {
    commands::testing::LibraryCommandTest::SetUp();
    state_->media_dir = dir_.path() / "media";
    state_->session = std::make_shared<session::SessionRegistry>();
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", settings_value());
    state_->downloads = build_download_manager(dir_.path() / "models");
    // The interface is named outright so that the fake is registered under it. Left to deduction,
    // the type would be the fake's own, and a lookup by the interface would not find it.
    app_.manage<transcript::EffectiveVocabularySource>(
        std::make_shared<transcript::testing::FakeEffectiveVocabulary>());
    app_.manage<transcript::SessionVocabularySink>(
        std::make_shared<transcript::testing::FakeSessionVocabulary>());

    auto batch = std::make_shared<engine::ImportBatch>();
    {
      // The inner block ends the hold on the batch before the app gets it, so no command meets it
      // locked by this setup. One file is left in the queue because the queued_import row reads
      // "/queued/0".
      auto held = batch->lock_import_batch();
      held->total = 2;
      held->wait_reason = engine::BatchWait::Recording;
      held->queue = {{7, {.path = "/imports/call.m4a", .companion = std::nullopt, .replaces = {}}}};
    }
    app_.manage(batch);

    // Rows are chosen so that the pointers in the table lead somewhere. m0 and m1 share a series
    // and m0 starts first, 500 against 1000, so m1's history has it at "/earlier/0", with one
    // participant. s1 has a runner-up with margin 0.25, which fills "/0/runnerUp". The start of
    // soon is written as now plus 600 seconds, so that it is still ahead when the payload and the
    // upcoming list are read. The vocabulary is emptied before its one term goes in, which frees
    // id 1 and leaves that term as the first entry.
    exec(fmt::format(
        "INSERT INTO meeting (id, title, startedAt, endedAt, state, detectedApp, "
        "recurringSeriesId, calendarSource) VALUES "
        "('m1', 'Planning', 1000, 2000, 'ended', 'Zoom', 'series', 'google'),"
        "('m0', 'Planning', 500, 900, 'ended', NULL, 'series', 'google');"
        "INSERT INTO meeting (id, startedAt, state, contentKind, source) "
        "VALUES ('imp', 3, 'ended', 'import', 'imported');"
        "INSERT INTO meeting (id, startedAt, state, source) "
        "VALUES ('soon', {}, 'scheduled', 'manual');"
        "INSERT INTO speaker (id, label) VALUES ('ann', 'Ann'), ('ben', 'Ben');"
        "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
        "createdAt, runnerUpSpeakerId, runnerUpMargin) VALUES "
        "('s1', 'm1', 'ann', 'microphone', 'ann reviews the plan', 1, 2, 1000, 'ben', 0.25),"
        "('s2', 'm1', NULL, 'system', 'run cube now', 3, 4, 1001, NULL, NULL);"
        "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES ('m0', 'ann', 1);"
        "INSERT INTO note (id, meetingId, text, createdAt, updatedAt) "
        "VALUES ('n1', 'm1', 'follow up', 1, 1);"
        "INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt) "
        "VALUES ('shot', 'm1', 3, 640, 480, 1);"
        "INSERT INTO tag (id, name, hue, createdAt) VALUES ('t1', 'Work', 264, 0);"
        "INSERT INTO meeting_tag (meetingId, tagId, addedAt) VALUES ('m1', 't1', 0);"
        "INSERT INTO action_point (id, sourceMeetingId, description, status, createdBy, "
        "createdAt, updatedAt) VALUES ('a1', 'm1', 'send notes', 'open', 'user', 1, 1);"
        "INSERT INTO action_point_meeting VALUES ('a1', 'm1', 1);"
        "INSERT INTO dictation (id, text, createdAt, durationMs, wordCount) "
        "VALUES ('d1', 'hello there', 2, 500, 2);"
        "INSERT INTO activity (kind, startedAt, reason, label, durationMs, outcome) "
        "VALUES ('llm', 5, 'summary-auto', 'Summary', 10, 'ok');"
        "DELETE FROM vocabulary_term;"
        "INSERT INTO vocabulary_term (id, text, createdAt) VALUES (1, 'Kubectl', 1);"
        "INSERT INTO vocabulary_term_alias (termId, text, createdAt) VALUES (1, 'kube', 1)",
        now_seconds() + 600));

    // The boot payload as the start-up reader leaves it.
    auto slot = std::make_shared<boot::BootPayloadSlot>();
    // The slot is filled here from the library as it stands, so this has to follow the inserts;
    // before them "/meetings/0" and "/upcoming/0" would not exist.
    boot::LibraryPayloadSources sources(pool_);
    boot::fill_boot_payload(*slot, sources, state_->settings->snapshot()->calendar);
    app_.manage(slot);

    hub_.set_invoke_handler([this](shell::CommandInvocation&& call) {
      return dispatch_command(app_, std::move(call));
    });
  }

  // Stops the runtime while hub_ and page_ still exist. They are members of this class and are
  // destroyed before the base's members, so work still running in the runtime after that could
  // reach objects already gone.
  void TearDown() override { runtime_.shutdown(); }

  // An assistant and one workspace, so that their records are written too.
  static settings::Settings settings_value() {
    settings::Settings value = settings::default_settings();
    value.agents.identity = settings::AgentIdentity{};
    value.agents.identity->voice = "alba"; // written only when there is one
    settings::AgentWorkspace workspace;
    workspace.id = "w1";
    workspace.dir = "/home/me/notes";
    value.agents.workspaces.push_back(workspace);
    return value;
  }

  // The reply text the page receives for one call, parsed as the page does.
  OrderedJson reply(const char* command, const char* args) {
    // A new id for each call keeps its answer apart from earlier ones, whose texts stay in the
    // page's list.
    const std::int64_t id = ++last_id_;
    // A braced list of pairs that each begin with a string becomes a JSON object. `args` is parsed
    // first, so the hub gets nested JSON and not a string holding JSON.
    const OrderedJson message{
        {"t", "invoke"}, {"id", id}, {"cmd", command}, {"args", OrderedJson::parse(args)}};
    hub_.receive(page_, message.dump());
    const auto text = page_->result(id);
    if (!text) {
      ADD_FAILURE() << command << " was not answered";
      return nullptr;
    }
    return OrderedJson::parse(*text);
  }

  // For calls meant to succeed; a test that expects a refusal uses reply(). A failed call marks
  // the test and prints the whole message, then goes on with null when the message carries no
  // value.
  OrderedJson answer(const char* command, const char* args) {
    OrderedJson message = reply(command, args);
    EXPECT_EQ(message.value("ok", false), true) << message.dump();
    return message.value("value", OrderedJson());
  }

  // The text of the last `event` the windows were sent, parsed as the page does.
  OrderedJson last_event(std::string_view event) {
    const auto emitted = shell_.emitted();
    // Searched from the end, so an event of the same name sent earlier does not hide the latest.
    // The payload is put into the event's text and parsed back, because the order that counts is
    // the one the page would read. Nothing waits here: the event has to be out by the time this is
    // called.
    for (auto it = emitted.rbegin(); it != emitted.rend(); ++it)
      if (it->event == event)
        return OrderedJson::parse(shell::event_message(1, event, it->payload))["payload"];
    ADD_FAILURE() << "no " << event << " was sent";
    return nullptr;
  }

  shell::ChannelHub hub_{shell_};
  std::shared_ptr<RecordingPage> page_ = std::make_shared<RecordingPage>();
  std::int64_t last_id_ = 0;
};

// Adds the row to the fixture in a class of its own, so that the TEST_F cases below can use
// ChannelKeyOrder without a parameter.
class AnswerKeyOrder : public ChannelKeyOrder,
                       public ::testing::WithParamInterface<KeyOrderCase> {};

TEST_P(AnswerKeyOrder, IsTheRecordsOwn) {
  const KeyOrderCase& c = GetParam();
  const OrderedJson value = answer(c.command, c.args);
  const OrderedJson::json_pointer pointer(c.pointer);
  // Stops the test before at(), which throws on a path that is not there; the message shows the
  // whole answer, so a renamed key and an empty list can be told apart.
  ASSERT_TRUE(value.contains(pointer)) << c.pointer << " missing in " << value.dump();
  // Compares names, count and order together. For a tag the expected list is id, name, hue,
  // createdAt; a sorting step on the way would give createdAt, hue, id, name and fail, and so
  // would an added or missing key.
  EXPECT_EQ(keys_of(value.at(pointer)), words(c.keys));
}

// Each row runs as a test of its own with a new fixture and its own SetUp, so rows that write,
// such as created_tag, leave nothing for the next, and the two correction rows can both replace
// the same word. Their span counts from 0 and excludes its end: in "run cube now" the c is at 4
// and the space after the word at 8, so 4 to 8 is cube. The lambda at the end turns the row's name
// into the test's, as in RecordFamilies/AnswerKeyOrder.IsTheRecordsOwn/tag.
INSTANTIATE_TEST_SUITE_P(
    RecordFamilies, AnswerKeyOrder,
    ::testing::Values(
        // The settings document and its nested records, in declaration order.
        KeyOrderCase{"settings", "settings_get", "{}", "", kSettings},
        KeyOrderCase{"notifications", "settings_get", "{}", "/notifications",
                     "enabled displayDurationMs types suppressDuringMeeting "
                     "meetingStartingLeadSecs position"},
        KeyOrderCase{"notification_types", "settings_get", "{}", "/notifications/types",
                     "recording.started update.available update.installed call.inProgress "
                     "meeting.starting recording.quiet recording.disclosure recording.autoStopped "
                     "summary.failed agent.proposal"},
        KeyOrderCase{"llm", "settings_get", "{}", "/llm",
                     "profiles summaryProfileId prompts summaryPromptId"},
        KeyOrderCase{"llm_profile", "settings_get", "{}", "/llm/profiles/0",
                     "id name provider model baseUrl"},
        KeyOrderCase{"agents", "settings_get", "{}", "/agents", "identity workspaces activeId"},
        KeyOrderCase{"agent_identity", "settings_get", "{}", "/agents/identity",
                     "name aliases backend mode speaks heardFrom readsLibrary voice model"},
        KeyOrderCase{"agent_workspace", "settings_get", "{}", "/agents/workspaces/0",
                     "id dir tools commands mcpDecisions alwaysAllow alwaysAllowTools webSearch "
                     "usedAt name displayName"},
        KeyOrderCase{"mcp_permissions", "settings_get", "{}", "/mcpPermissions",
                     "readMeetings readDictations editMeetings scheduleMeetings importFiles"},
        KeyOrderCase{"experimental", "settings_get", "{}", "/experimental",
                     "proseTranscript assistant liveCall"},
        KeyOrderCase{"calendar", "settings_get", "{}", "/calendar",
                     "pollingIntervalSecs upcomingWindow upcomingDisplayLimit visibility "
                     "excludedAttendeePatterns"},
        KeyOrderCase{"calendar_visibility", "settings_get", "{}", "/calendar/visibility",
                     "hideWithoutConferencingLink conferencingSources"},
        KeyOrderCase{"call_apps", "settings_get", "{}", "/callApps",
                     "apps additions ignored behaviour newApps"},
        KeyOrderCase{"updater", "settings_get", "{}", "/updater", "autoCheck autoDownload"},
        KeyOrderCase{"warm_policy", "settings_get", "{}", "/warmPolicy", "llm idleThresholdSecs"},
        KeyOrderCase{"agent_mode_document", "settings_set_agent_mode", R"({"mode":"onAddress"})",
                     "", kSettings},

        // The boot payload and the records it carries.
        KeyOrderCase{"boot_payload", "boot_payload", "{}", "",
                     "meetings upcoming imports roster tagsByMeetingId calendarConnections"},
        KeyOrderCase{"boot_library_meeting", "boot_payload", "{}", "/meetings/0", kLibraryMeeting},
        KeyOrderCase{"boot_upcoming", "boot_payload", "{}", "/upcoming/0", kMeeting},
        KeyOrderCase{"boot_import", "boot_payload", "{}", "/imports/0", kMeeting},
        KeyOrderCase{"boot_tag", "boot_payload", "{}", "/tagsByMeetingId/m1/0", kTag},

        // Meetings.
        KeyOrderCase{"meeting", "db_fetch_meeting", R"({"id":"m1"})", "", kMeeting},
        KeyOrderCase{"library_meeting", "db_fetch_meetings", "{}", "/0", kLibraryMeeting},
        KeyOrderCase{"imports", "db_fetch_imports", "{}", "/0", kMeeting},
        KeyOrderCase{"upcoming", "db_fetch_upcoming_meetings", "{}", "/0", kMeeting},
        KeyOrderCase{"manual_meeting", "db_create_manual_meeting",
                     R"({"title":"Call","startedAt":5000})", "", kMeeting},
        KeyOrderCase{"meeting_search", "db_search_meetings", R"({"query":"Planning"})", "/0",
                     kMeeting},
        KeyOrderCase{"series_history", "db_fetch_series_history", R"({"meetingId":"m1"})", "",
                     "earlier later"},
        KeyOrderCase{"series_entry", "db_fetch_series_history", R"({"meetingId":"m1"})",
                     "/earlier/0", kMeeting + " openActionCount participants"},
        KeyOrderCase{"series_participant", "db_fetch_series_history", R"({"meetingId":"m1"})",
                     "/earlier/0/participants/0", "id label color"},

        // The transcript and what surrounds it.
        KeyOrderCase{"segment", "db_fetch_segments", R"({"meetingId":"m1"})", "/0", kSegment},
        KeyOrderCase{"segment_runner_up", "db_fetch_segments", R"({"meetingId":"m1"})",
                     "/0/runnerUp", "speakerId margin"},
        KeyOrderCase{"speaker", "db_find_speakers", "{}", "/0", kSpeaker},
        KeyOrderCase{
            "meeting_chrome", "db_get_meeting_chrome", R"({"meetingId":"m1"})", "",
            "meeting speakers notes screenshots firstSegments segmentCount talk voiceRefSpeakerIds "
            "learnedVoiceRefSpeakerIds provenance syncedFrom hintLocked"},
        KeyOrderCase{"chrome_meeting", "db_get_meeting_chrome", R"({"meetingId":"m1"})", "/meeting",
                     kMeeting},
        KeyOrderCase{"chrome_speaker", "db_get_meeting_chrome", R"({"meetingId":"m1"})",
                     "/speakers/0", kSpeaker},
        KeyOrderCase{"note", "db_get_meeting_chrome", R"({"meetingId":"m1"})", "/notes/0",
                     "id meetingId segmentId text startTime createdAt updatedAt author"},
        KeyOrderCase{"screenshot", "db_get_meeting_chrome", R"({"meetingId":"m1"})",
                     "/screenshots/0",
                     "id meetingId segmentId startTime width height createdAt path"},
        KeyOrderCase{"chrome_segment", "db_get_meeting_chrome", R"({"meetingId":"m1"})",
                     "/firstSegments/0", kSegment},
        KeyOrderCase{"talk_total", "db_get_meeting_chrome", R"({"meetingId":"m1"})", "/talk/0",
                     "speakerId source seconds"},
        KeyOrderCase{"provenance", "db_get_meeting_chrome", R"({"meetingId":"m1"})", "/provenance",
                     "startCause stopCause startApp endApp userLinkedAt"},
        KeyOrderCase{"provenance_app", "db_get_meeting_chrome", R"({"meetingId":"m1"})",
                     "/provenance/startApp", "name short browser"},
        KeyOrderCase{"palette", "db_palette_search", R"({"query":"ann"})", "",
                     "meetings people segments"},
        KeyOrderCase{"palette_meeting", "db_palette_search", R"({"query":"ann"})", "/meetings/0",
                     kMeeting},
        KeyOrderCase{"palette_person", "db_palette_search", R"({"query":"ann"})", "/people/0",
                     "id label isUser meetingCount lastSeen"},
        KeyOrderCase{
            "palette_line", "db_palette_search", R"({"query":"ann"})", "/segments/0",
            "segment meetingTitle meetingStartedAt speakerLabel contextBefore contextAfter rank"},
        KeyOrderCase{"palette_segment", "db_palette_search", R"({"query":"ann"})",
                     "/segments/0/segment", kSegment},
        KeyOrderCase{
            "dictation", "db_list_dictations", "{}", "/0",
            "id text cleanedText createdAt durationMs wordCount targetApp refinedWith syncedFrom"},
        KeyOrderCase{"vocabulary_term", "db_list_global_vocabulary", "{}", "/0", "text aliases"},
        KeyOrderCase{"correction_options", "db_get_transcript_correction_options",
                     R"({"segmentId":"s2","from":"cube"})", "", "terms additionalMatches"},
        KeyOrderCase{"correction_outcome", "db_correct_transcript_span",
                     R"({"request":{"segmentId":"s2","from":"cube","term":"Kubectl",)"
                     R"("startUtf16":4,"endUtf16":8,"replaceAll":false}})",
                     "", "changed occurrencesReplaced termCreated aliasLearned learningStatus"},
        KeyOrderCase{"corrected_line", "db_correct_transcript_span",
                     R"({"request":{"segmentId":"s2","from":"cube","term":"Kubectl",)"
                     R"("startUtf16":4,"endUtf16":8,"replaceAll":false}})",
                     "/changed/0", "segmentId text wordTimings"},

        // Meeting content.
        KeyOrderCase{"tag", "db_list_tags", "{}", "/0", kTag},
        KeyOrderCase{"created_tag", "db_create_tag", R"({"name":"Sales"})", "", kTag},
        KeyOrderCase{"meeting_tag", "db_list_meeting_tags", R"({"meetingId":"m1"})", "/0", kTag},
        KeyOrderCase{"tags_for_meetings", "db_list_tags_for_meetings", R"({"meetingIds":["m1"]})",
                     "/m1/0", kTag},
        KeyOrderCase{"tag_usage", "db_list_tags_with_usage", "{}", "/0", kTag + " meetingCount"},
        KeyOrderCase{"action_point", "db_list_action_points_for_meeting", R"({"meetingId":"m1"})",
                     "/0", kActionPoint},
        KeyOrderCase{"created_action_point", "db_create_action_point",
                     R"({"meetingId":"m1","description":"book a room"})", "", kActionPoint},
        KeyOrderCase{"activity_row", "activity_list", R"({"kind":"llm"})", "/0",
                     "id startedAt kind reason label what why durationMs outcome errorCode "
                     "meetingId meetingTitle inputChars outputChars provider model dataFlow "
                     "contextTokens clientName clientVersion details"},

        // Downloads, imports and the assistant's workspaces.
        KeyOrderCase{"download_state", "download_get_state", "{}", "",
                     "phase downloadedBytes totalBytes models"},
        KeyOrderCase{"pack_progress", "download_get_state", "{}", "/models/asr",
                     "status downloadedBytes totalBytes zipBytes"},
        // This one record is written with its keys in alphabetical order.
        KeyOrderCase{"import_batch", "engine_get_import_batch", "{}", "",
                     "position queued total waiting"},
        KeyOrderCase{"queued_import", "engine_get_import_batch", "{}", "/queued/0",
                     "fileName id title"},
        KeyOrderCase{"workspace_menu", "agent_workspace_menu", "{}", "", "current workspaces"},
        KeyOrderCase{"workspace_menu_entry", "agent_workspace_menu", "{}", "/workspaces/0",
                     "id name dir"}),
    [](const auto& info) { return std::string(info.param.name); });

// Uses reply() because the second call is meant to fail: db_fetch_meeting without an id is
// refused, and then `error` takes the place of `value` after the same three keys.
TEST_F(ChannelKeyOrder, TheAnswerEnvelopeLeadsWithItsKind) {
  EXPECT_EQ(keys_of(reply("settings_get", "{}")), words("t id ok value"));
  EXPECT_EQ(keys_of(reply("db_fetch_meeting", "{}")), words("t id ok error"));
}

TEST_F(ChannelKeyOrder, SettingsChangedCarriesTheDocumentInDeclarationOrder) {
  // The new scale matters only as a change that makes the event go out; the answer has come by the
  // time the event is looked for.
  answer("settings_set", R"({"partial":{"uiScale":110}})");
  const OrderedJson payload = last_event("settings:changed");
  EXPECT_EQ(keys_of(payload), words(kSettings));
  EXPECT_EQ(keys_of(payload["notifications"]),
            words("enabled displayDurationMs types suppressDuringMeeting "
                  "meetingStartingLeadSecs position"));
  // The file keeps every object's keys in byte order.
  const std::string file = settings::settings_file_text(*state_->settings->snapshot());
  // The document begins with selectedMicDeviceUID and has agentLeftNoticeShown much later. Sorting
  // by bytes turns the pair round, a before s, so a file written in declaration order would fail
  // here.
  EXPECT_LT(file.find("\"agentLeftNoticeShown\""), file.find("\"selectedMicDeviceUID\""));
}

TEST_F(ChannelKeyOrder, DownloadProgressCarriesTheStateInItsOrder) {
  // Sends the event straight from the current state, so no download has to run.
  emit_download_progress(app_, state_->downloads->state()->snapshot());
  const OrderedJson payload = last_event("download:progress");
  EXPECT_EQ(keys_of(payload), words("phase downloadedBytes totalBytes models"));
  EXPECT_EQ(keys_of(payload["models"]["vad"]), words("status downloadedBytes totalBytes zipBytes"));
}

} // namespace
} // namespace vorma::app
