// The settings document: one plain value type, `Settings`, with the user's
// preferences (81 keys of settings.json, nested records by group), its fresh
// defaults, its reader and its two printed forms. The store (store.h) owns the
// live value; this header only describes and converts it.
//
//   auto read = settings_from_json(vorma::Json::parse(text));
//   if (!read) log::error(target, "{}", read.error().message);
//   std::string file = settings_file_text(*read);      // what settings.json holds
//   std::string payload = settings_compact_text(*read); // what the front end receives
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/settings/document_templates.h"
#include "app/settings/settings_agents.h"
#include "app/settings/settings_basics.h"
#include "app/settings/settings_calendar.h"
#include "app/settings/settings_call_apps.h"
#include "app/settings/settings_dictation.h"
#include "app/settings/settings_export.h"
#include "app/settings/settings_json_fwd.h"
#include "app/settings/settings_json_print.h"
#include "app/settings/settings_llm.h"
#include "app/settings/settings_notifications.h"
#include "app/settings/settings_view_state.h"
#include "vorma-core/error.h"

namespace vorma::app::settings {

// Fields in the document's fixed declaration order; each comment gives the
// JSON key. A default-constructed value is the fresh installation's value.
struct Settings {
  std::optional<std::string> selected_mic_device_uid;           // selectedMicDeviceUID
  bool use_call_app_mic = true;                                 // useCallAppMic
  std::optional<std::string> selected_dictation_mic_device_uid; // selectedDictationMicDeviceUID
  std::optional<SystemAudioOutput> system_audio_output;         // systemAudioOutput
  bool show_all_audio_devices = false; // showAllAudioDevices (alias showAllInputDevices)
  AutoStartPolicy auto_start_policy = AutoStartPolicy::AutoStart; // autoStartPolicy *
  std::vector<std::string> selective_app_bundle_ids;              // selectiveAppBundleIds *
  std::uint32_t auto_stop_grace_period = 1;                       // autoStopGracePeriod *
  bool auto_stop_enabled = true;                                  // autoStopEnabled
  AsrModelVersion asr_model_version = AsrModelVersion::V3;        // asrModelVersion
  ColorSchemePreference color_scheme_preference =
      ColorSchemePreference::System;                      // colorSchemePreference *
  bool audio_recording_enabled = true;                    // audioRecordingEnabled *
  bool audio_split_tracks_enabled = false;                // audioSplitTracksEnabled
  std::optional<std::uint32_t> audio_retention_days = 30; // audioRetentionDays (absent: null)
  bool vocabulary_boost_enabled = true;                   // vocabularyBoostEnabled
  bool speaker_name_boost_enabled = true;                 // speakerNameBoostEnabled
  bool dictation_vocabulary_boost_enabled = true;         // dictationVocabularyBoostEnabled
  KnownSpeakerSuggestions known_speaker_suggestions = KnownSpeakerSuggestions::SuggestOnly;
  double mic_monitor_debounce = 1.0;                   // micMonitorDebounce *
  double vad_min_rms = 0.0;                            // vadMinRms
  AssumeMeOnMic assume_me_on_mic = AssumeMeOnMic::Off; // assumeMeOnMic
  std::uint32_t auto_lock_system_max_participants = 0; // autoLockSystemMaxParticipants
  NotificationSettings notifications;                  // notifications *
  bool delete_unjoined_calls = true;                   // deleteUnjoinedCalls
  bool auto_summarize = true;                          // autoSummarize
  bool generate_chapters = true;                       // generateChapters
  bool generate_action_points = true;                  // generateActionPoints
  bool name_meetings_after_people = true;              // nameMeetingsAfterPeople
  LlmSettings llm;                                     // llm *
  ExportSettings export_settings;                      // export
  std::vector<DocumentTemplate> document_templates = builtin_document_templates();
  std::string default_template_id = "builtin-default"; // defaultTemplateId
  std::vector<PostMeetingAction> post_meeting_actions; // postMeetingActions
  // Positions 34 to 81: start-up, interface, assistant, views, access, shortcuts,
  // dictation and integrations. None is required.
  bool onboarding_completed = false;             // onboardingCompleted
  bool onboarded_before = false;                 // onboardedBefore
  std::optional<std::uint32_t> ui_scale;         // uiScale (percent; null stands for 100)
  bool launch_at_login = false;                  // launchAtLogin
  bool start_hidden = false;                     // startHidden
  bool show_in_dock = true;                      // showInDock
  bool agent_window_enabled = false;             // agentWindowEnabled
  bool agent_window_keep_on_screen = false;      // agentWindowKeepOnScreen
  bool agent_window_before_meetings = true;      // agentWindowBeforeMeetings
  bool agent_left_notice_shown = false;          // agentLeftNoticeShown
  bool agent_window_always_on_top = true;        // agentWindowAlwaysOnTop
  bool agent_voice_pack_wanted = false;          // agentVoicePackWanted
  AgentSettings agents;                          // agents
  SidebarMode sidebar_mode = SidebarMode::Hover; // sidebarMode
  InsightsRange insights_range = InsightsRange::Last30Days;    // insightsRange
  InsightsTab insights_tab = InsightsTab::Overview;            // insightsTab
  bool detail_panel_expanded = true;                           // detailPanelExpanded
  bool people_section_collapsed = false;                       // peopleSectionCollapsed
  bool notes_section_collapsed = false;                        // notesSectionCollapsed
  bool prefer_summary_tab_when_available = false;              // preferSummaryTabWhenAvailable
  TranscriptLayout transcript_layout = TranscriptLayout::Rows; // transcriptLayout
  ExperimentalSettings experimental;                           // experimental
  bool remote_access = false;                                  // remoteAccess
  McpPermissions mcp_permissions;                              // mcpPermissions
  std::optional<std::string> hotkey;                           // hotkey
  bool hotkey_audio_feedback = false;                          // hotkeyAudioFeedback
  std::optional<std::string> screenshot_hotkey;                // screenshotHotkey
  std::optional<std::string> dictation_hotkey;                 // dictationHotkey
  std::optional<std::string> agent_stop_hotkey;                // agentStopHotkey
  bool dictation_cleanup_enabled = false;                      // dictationCleanupEnabled
  std::optional<std::string> dictation_cleanup_profile_id;     // dictationCleanupProfileId
  std::optional<std::string> dictation_cleanup_prompt_id;      // dictationCleanupPromptId
  bool dictation_auto_paste = false;                           // dictationAutoPaste
  bool dictation_restore_clipboard = false;                    // dictationRestoreClipboard
  bool dictation_sticky_target = false;                        // dictationStickyTarget
  std::vector<TextReplacement> dictation_replacements;         // dictationReplacements
  std::optional<std::uint32_t> dictation_retention_days;       // dictationRetentionDays
  bool dictation_sound_enabled = false;                        // dictationSoundEnabled
  bool dictation_mute_output = false;                          // dictationMuteOutput
  bool dictation_mute_meeting_mic = true;                      // dictationMuteMeetingMic
  DictationPanelMode dictation_panel_mode = DictationPanelMode::Full; // dictationPanelMode
  std::vector<DictationAppOverride> dictation_app_overrides;          // dictationAppOverrides
  bool show_recording_timer_in_tray = false;                          // showRecordingTimerInTray
  bool auto_link_recordings_to_meetings = true; // autoLinkRecordingsToMeetings
  CalendarSettings calendar;                    // calendar
  CallAppsSettings call_apps;                   // callApps
  UpdaterSettings updater;                      // updater
  WarmPolicySettings warm_policy;               // warmPolicy

  bool operator==(const Settings&) const = default;
};
// (* = required when a document is read.)

// The fresh installation's value.
Settings default_settings();

// Reads a parsed document. Unknown keys are skipped; unknown enumeration
// strings read as each enumeration's catch-all; absent keys take their fill
// values; an absent required key gives "missing field `{}`"; a document with
// both `showAllAudioDevices` and its alias `showAllInputDevices` gives
// "duplicate field `showAllAudioDevices`"; any other misfit gives a type error
// naming the key. Never gives a partial value.
Result<Settings> settings_from_json(const Json& document);

// The document as a JSON tree with every object's keys in declaration order
// (raw action values and the maps keep ascending key order): what the
// settings commands answer and settings:changed carries.
OrderedJson settings_to_json(const Settings& settings);

// The same tree with every object's keys in ascending byte order: the tree
// that the store merges partial updates into and writes to settings.json.
Json settings_to_value(const Settings& settings);

// The compact form the front end receives (`settings:changed`, settings
// commands): keys in declaration order, no whitespace.
std::string settings_compact_text(const Settings& settings);

// The exact bytes of settings.json: keys of every object in ascending byte
// order, two-space indentation, no line break after the last brace.
std::string settings_file_text(const Settings& settings);

// The printers behind these (json_compact_text, json_file_text) are in
// settings_json_print.h, for callers that edit the tree before printing.

// Whether the value can be written: every text must be valid UTF-8. A
// workspace folder that is not gives "path contains invalid UTF-8 characters";
// any other text "text contains invalid UTF-8 characters". The printers never
// fail (they replace bad bytes); writers call this first and refuse on error.
Status check_settings_writable(const Settings& settings);

} // namespace vorma::app::settings
