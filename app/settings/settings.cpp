/*
 * Converts the Settings record to and from JSON. Reading is driven by the kFields table, which
 * ties each key to a member and a reader; the strict and the lenient read share that table and the
 * same starting values for absent keys. Writing is done by hand in settings_to_json, in the
 * table's order, and the value, compact and file forms are all derived from it. A setting
 * therefore has to be kept in step in the record, the table and the writer.
 * check_settings_writable looks through that same output for text that is not valid UTF-8.
 */
#include "app/settings/settings.h"

#include <fmt/core.h>

#include "app/settings/settings_json_read.h"
#include "app/settings/settings_lenient_read.h"
#include "vorma-core/json.h"

namespace vorma::app::settings {

using namespace internal;

namespace {

using S = Settings;

// Keyless readers of the nested records, adapted to field readers.
Result<std::optional<SystemAudioOutput>> read_system_audio_output(const Json& value,
                                                                  std::string_view) {
  // A null is a successful read of "no output chosen", not an error. It is the counterpart of the
  // null that settings_to_json writes when the member is empty, so an empty choice survives a save
  // and a load.
  if (value.is_null()) return std::optional<SystemAudioOutput>();
  // A failure of the nested reader is handed on from here, so a malformed record is not mistaken
  // for an empty choice.
  VORMA_ASSIGN_OR_RETURN(auto read, system_audio_output_from_json(value));
  return std::optional<SystemAudioOutput>(std::move(read));
}

// Declaration order; also the order in which missing required keys are reported.
const Field<S> kFields[] = {
    {"selectedMicDeviceUID", kOptional, &set<&S::selected_mic_device_uid, read_opt_string>},
    {"useCallAppMic", kOptional, &set<&S::use_call_app_mic, read_bool>},
    {"selectedDictationMicDeviceUID", kOptional,
     &set<&S::selected_dictation_mic_device_uid, read_opt_string>},
    {"systemAudioOutput", kOptional, &set<&S::system_audio_output, read_system_audio_output>},
    {"showAllAudioDevices", kOptional, &set<&S::show_all_audio_devices, read_bool>},
    {"showAllInputDevices", kOptional, &set<&S::show_all_audio_devices, read_bool>,
     "showAllAudioDevices"},
    {"autoStartPolicy", kRequired,
     &set<&S::auto_start_policy, read_enum<auto_start_policy_from_string>>},
    {"selectiveAppBundleIds", kRequired, &set<&S::selective_app_bundle_ids, read_string_list>},
    {"autoStopGracePeriod", kRequired, &set<&S::auto_stop_grace_period, read_u32>},
    {"autoStopEnabled", kOptional, &set<&S::auto_stop_enabled, read_bool>},
    {"asrModelVersion", kOptional,
     &set<&S::asr_model_version, read_enum<asr_model_version_from_string>>},
    {"colorSchemePreference", kRequired,
     &set<&S::color_scheme_preference, read_enum<color_scheme_preference_from_string>>},
    {"audioRecordingEnabled", kRequired, &set<&S::audio_recording_enabled, read_bool>},
    {"audioSplitTracksEnabled", kOptional, &set<&S::audio_split_tracks_enabled, read_bool>},
    {"audioRetentionDays", kOptional, &set<&S::audio_retention_days, read_opt_u32>},
    {"vocabularyBoostEnabled", kOptional, &set<&S::vocabulary_boost_enabled, read_bool>},
    {"speakerNameBoostEnabled", kOptional, &set<&S::speaker_name_boost_enabled, read_bool>},
    {"dictationVocabularyBoostEnabled", kOptional,
     &set<&S::dictation_vocabulary_boost_enabled, read_bool>},
    {"knownSpeakerSuggestions", kOptional,
     &set<&S::known_speaker_suggestions, read_enum<known_speaker_suggestions_from_string>>},
    {"micMonitorDebounce", kRequired, &set<&S::mic_monitor_debounce, read_f64>},
    {"vadMinRms", kOptional, &set<&S::vad_min_rms, read_f64>},
    {"assumeMeOnMic", kOptional,
     &set<&S::assume_me_on_mic, read_enum<assume_me_on_mic_from_string>>},
    {"autoLockSystemMaxParticipants", kOptional,
     &set<&S::auto_lock_system_max_participants, read_u32>},
    {"notifications", kRequired, &set<&S::notifications, keyless<notification_settings_from_json>>},
    {"deleteUnjoinedCalls", kOptional, &set<&S::delete_unjoined_calls, read_bool>},
    {"autoSummarize", kOptional, &set<&S::auto_summarize, read_bool>},
    {"generateChapters", kOptional, &set<&S::generate_chapters, read_bool>},
    {"generateActionPoints", kOptional, &set<&S::generate_action_points, read_bool>},
    {"nameMeetingsAfterPeople", kOptional, &set<&S::name_meetings_after_people, read_bool>},
    {"llm", kRequired, &set<&S::llm, keyless<llm_settings_from_json>>},
    {"export", kOptional, &set<&S::export_settings, keyless<deserialize_export_settings>>},
    {"documentTemplates", kOptional,
     &set<&S::document_templates, keyless<deserialize_document_templates>>},
    {"defaultTemplateId", kOptional, &set<&S::default_template_id, read_string>},
    {"postMeetingActions", kOptional,
     &set<&S::post_meeting_actions, keyless<deserialize_post_meeting_actions>>},
    // Positions 34 to 81.
    {"onboardingCompleted", kOptional, &set<&S::onboarding_completed, read_bool>},
    {"onboardedBefore", kOptional, &set<&S::onboarded_before, read_bool>},
    {"uiScale", kOptional, &set<&S::ui_scale, read_opt_u32>},
    {"launchAtLogin", kOptional, &set<&S::launch_at_login, read_bool>},
    {"startHidden", kOptional, &set<&S::start_hidden, read_bool>},
    {"showInDock", kOptional, &set<&S::show_in_dock, read_bool>},
    {"agentWindowEnabled", kOptional, &set<&S::agent_window_enabled, read_bool>},
    {"agentWindowKeepOnScreen", kOptional, &set<&S::agent_window_keep_on_screen, read_bool>},
    {"agentWindowBeforeMeetings", kOptional, &set<&S::agent_window_before_meetings, read_bool>},
    {"agentLeftNoticeShown", kOptional, &set<&S::agent_left_notice_shown, read_bool>},
    {"agentWindowAlwaysOnTop", kOptional, &set<&S::agent_window_always_on_top, read_bool>},
    {"agentVoicePackWanted", kOptional, &set<&S::agent_voice_pack_wanted, read_bool>},
    {"agents", kOptional, &set<&S::agents, keyless<deserialize_agent_settings>>},
    {"sidebarMode", kOptional, &set<&S::sidebar_mode, read_enum<sidebar_mode_from_string>>},
    {"insightsRange", kOptional, &set<&S::insights_range, read_enum<insights_range_from_string>>},
    {"insightsTab", kOptional, &set<&S::insights_tab, read_enum<insights_tab_from_string>>},
    {"detailPanelExpanded", kOptional, &set<&S::detail_panel_expanded, read_bool>},
    {"peopleSectionCollapsed", kOptional, &set<&S::people_section_collapsed, read_bool>},
    {"notesSectionCollapsed", kOptional, &set<&S::notes_section_collapsed, read_bool>},
    {"preferSummaryTabWhenAvailable", kOptional,
     &set<&S::prefer_summary_tab_when_available, read_bool>},
    {"transcriptLayout", kOptional,
     &set<&S::transcript_layout, read_enum<transcript_layout_from_string>>},
    {"experimental", kOptional, &set<&S::experimental, keyless<experimental_settings_from_json>>},
    {"remoteAccess", kOptional, &set<&S::remote_access, read_bool>},
    {"mcpPermissions", kOptional, &set<&S::mcp_permissions, keyless<mcp_permissions_from_json>>},
    {"hotkey", kOptional, &set<&S::hotkey, read_opt_string>},
    {"hotkeyAudioFeedback", kOptional, &set<&S::hotkey_audio_feedback, read_bool>},
    {"screenshotHotkey", kOptional, &set<&S::screenshot_hotkey, read_opt_string>},
    {"dictationHotkey", kOptional, &set<&S::dictation_hotkey, read_opt_string>},
    {"agentStopHotkey", kOptional, &set<&S::agent_stop_hotkey, read_opt_string>},
    {"dictationCleanupEnabled", kOptional, &set<&S::dictation_cleanup_enabled, read_bool>},
    {"dictationCleanupProfileId", kOptional,
     &set<&S::dictation_cleanup_profile_id, read_opt_string>},
    {"dictationCleanupPromptId", kOptional, &set<&S::dictation_cleanup_prompt_id, read_opt_string>},
    {"dictationAutoPaste", kOptional, &set<&S::dictation_auto_paste, read_bool>},
    {"dictationRestoreClipboard", kOptional, &set<&S::dictation_restore_clipboard, read_bool>},
    {"dictationStickyTarget", kOptional, &set<&S::dictation_sticky_target, read_bool>},
    {"dictationReplacements", kOptional,
     &set<&S::dictation_replacements, keyless<text_replacements_from_json>>},
    {"dictationRetentionDays", kOptional, &set<&S::dictation_retention_days, read_opt_u32>},
    {"dictationSoundEnabled", kOptional, &set<&S::dictation_sound_enabled, read_bool>},
    {"dictationMuteOutput", kOptional, &set<&S::dictation_mute_output, read_bool>},
    {"dictationMuteMeetingMic", kOptional, &set<&S::dictation_mute_meeting_mic, read_bool>},
    {"dictationPanelMode", kOptional,
     &set<&S::dictation_panel_mode, read_enum<dictation_panel_mode_from_string>>},
    {"dictationAppOverrides", kOptional,
     &set<&S::dictation_app_overrides, keyless<dictation_app_overrides_from_json>>},
    {"showRecordingTimerInTray", kOptional, &set<&S::show_recording_timer_in_tray, read_bool>},
    {"autoLinkRecordingsToMeetings", kOptional,
     &set<&S::auto_link_recordings_to_meetings, read_bool>},
    {"calendar", kOptional, &set<&S::calendar, keyless<calendar_settings_from_json>>},
    {"callApps", kOptional, &set<&S::call_apps, keyless<call_apps_settings_from_json>>},
    {"updater", kOptional, &set<&S::updater, keyless<updater_settings_from_json>>},
    {"warmPolicy", kOptional, &set<&S::warm_policy, keyless<warm_policy_settings_from_json>>},
};

// Writes an empty optional as null instead of leaving its key out. The difference matters where
// absence has its own meaning: an absent key takes its value from absent_key_fill, while null says
// outright that there is none.
template <class T> OrderedJson optional_value(const std::optional<T>& v) {
  return v ? OrderedJson(*v) : OrderedJson(nullptr);
}

} // namespace

// Takes the values from the member defaults of Settings. This is not the same as reading an empty
// document: the table marks some keys as required, beginning with autoStartPolicy, and
// audioRetentionDays differs when it is absent.
Settings default_settings() { return Settings{}; }

namespace {

// What an absent key reads as: the fresh value, except `audioRetentionDays`,
// which a document without it holds as "never".
Settings absent_key_fill() {
  Settings fill;
  // Without this line, a document that lacks the key would pick up the retention period of fresh
  // settings, and recordings the user expected to keep would fall under it. Once read and written
  // again, such a document holds an explicit null.
  fill.audio_retention_days = std::nullopt;
  return fill;
}

} // namespace

// The strict read: no LenientRead is passed, so a field that does not read fails the whole
// document. Keys that are optional and absent keep the value they have in absent_key_fill.
Result<Settings> settings_from_json(const Json& document) {
  return read_record(document, "struct Settings", absent_key_fill(), kFields);
}

Result<LenientSettings> settings_from_json_leniently(const Json& document) {
  // Leniency is for single fields. A document that is not an object, such as a list or a number,
  // has no fields to rescue and is refused before the tolerant read begins.
  if (!document.is_object()) return invalid_type(document, "struct Settings", {});
  LenientSettings out;
  // Built on out.unread, which nothing else in this function fills, so `out` has to be declared
  // first and must not be replaced while the read is running.
  const LenientRead lenient(out.unread);
  // Uses the same table and fill as the strict read, so a key, alias or absent value changed there
  // applies to both. The call can still return an error in spite of the leniency, and the macro
  // passes that on to the caller.
  VORMA_ASSIGN_OR_RETURN(
      out.settings, read_record(document, "struct Settings", absent_key_fill(), kFields, &lenient));
  return out;
}

// Writes the complete record, defaults included, so a reader of the document need not know the
// defaults. The insertion order is the order of kFields. A setting left out here is lost at the
// next save, and one left out of the table is written but not read back.
OrderedJson settings_to_json(const Settings& s) {
  OrderedJson o = OrderedJson::object();
  o["selectedMicDeviceUID"] = optional_value(s.selected_mic_device_uid);
  o["useCallAppMic"] = s.use_call_app_mic;
  o["selectedDictationMicDeviceUID"] = optional_value(s.selected_dictation_mic_device_uid);
  // The record is optional and has its own writer, so optional_value cannot be used. Both branches
  // are OrderedJson because the conditional operator needs a common type.
  o["systemAudioOutput"] = s.system_audio_output
                               ? system_audio_output_to_json(*s.system_audio_output)
                               : OrderedJson(nullptr);
  // The table also accepts showAllInputDevices for this member. Only this key is written, so a
  // document using the other name changes over when it is saved.
  o["showAllAudioDevices"] = s.show_all_audio_devices;
  // Enums are stored as text. Each to_string result has to be accepted by the matching
  // *_from_string reader in the table; otherwise a saved document would not load, and this key is
  // required.
  o["autoStartPolicy"] = to_string(s.auto_start_policy);
  o["selectiveAppBundleIds"] = s.selective_app_bundle_ids;
  // One of the keys marked required in the table. Dropping or renaming such a line produces a
  // document that settings_from_json refuses, whereas a missing optional key merely falls back to
  // its absent value.
  o["autoStopGracePeriod"] = s.auto_stop_grace_period;
  o["autoStopEnabled"] = s.auto_stop_enabled;
  o["asrModelVersion"] = to_string(s.asr_model_version);
  o["colorSchemePreference"] = to_string(s.color_scheme_preference);
  o["audioRecordingEnabled"] = s.audio_recording_enabled;
  o["audioSplitTracksEnabled"] = s.audio_split_tracks_enabled;
  // Null means "never", the same as an absent key. A number is therefore the only way to express a
  // limit in the document.
  o["audioRetentionDays"] = optional_value(s.audio_retention_days);
  o["vocabularyBoostEnabled"] = s.vocabulary_boost_enabled;
  o["speakerNameBoostEnabled"] = s.speaker_name_boost_enabled;
  o["dictationVocabularyBoostEnabled"] = s.dictation_vocabulary_boost_enabled;
  o["knownSpeakerSuggestions"] = to_string(s.known_speaker_suggestions);
  o["micMonitorDebounce"] = s.mic_monitor_debounce;
  o["vadMinRms"] = s.vad_min_rms;
  o["assumeMeOnMic"] = to_string(s.assume_me_on_mic);
  o["autoLockSystemMaxParticipants"] = s.auto_lock_system_max_participants;
  // Nested records are written by their own functions, paired with the reader named in the table:
  // here notification_settings_from_json. A change to one side of a pair needs the other side
  // changed as well.
  o["notifications"] = notification_settings_to_json(s.notifications);
  o["deleteUnjoinedCalls"] = s.delete_unjoined_calls;
  o["autoSummarize"] = s.auto_summarize;
  o["generateChapters"] = s.generate_chapters;
  o["generateActionPoints"] = s.generate_action_points;
  o["nameMeetingsAfterPeople"] = s.name_meetings_after_people;
  o["llm"] = llm_settings_to_json(s.llm);
  o["export"] = export_settings_to_json(s.export_settings);
  o["documentTemplates"] = document_templates_to_json(s.document_templates);
  o["defaultTemplateId"] = s.default_template_id;
  // Written as an array, so the saved order is the list order that the reorder command sets. A
  // destination of an unknown kind also passes through here: one with the kind "teams" keeps its
  // `channel` and `retries` keys.
  o["postMeetingActions"] = post_meeting_actions_to_json(s.post_meeting_actions);
  o["onboardingCompleted"] = s.onboarding_completed;
  o["onboardedBefore"] = s.onboarded_before;
  o["uiScale"] = optional_value(s.ui_scale);
  o["launchAtLogin"] = s.launch_at_login;
  o["startHidden"] = s.start_hidden;
  o["showInDock"] = s.show_in_dock;
  o["agentWindowEnabled"] = s.agent_window_enabled;
  o["agentWindowKeepOnScreen"] = s.agent_window_keep_on_screen;
  o["agentWindowBeforeMeetings"] = s.agent_window_before_meetings;
  o["agentLeftNoticeShown"] = s.agent_left_notice_shown;
  o["agentWindowAlwaysOnTop"] = s.agent_window_always_on_top;
  o["agentVoicePackWanted"] = s.agent_voice_pack_wanted;
  o["agents"] = agent_settings_to_json(s.agents);
  o["sidebarMode"] = to_string(s.sidebar_mode);
  o["insightsRange"] = to_string(s.insights_range);
  o["insightsTab"] = to_string(s.insights_tab);
  o["detailPanelExpanded"] = s.detail_panel_expanded;
  o["peopleSectionCollapsed"] = s.people_section_collapsed;
  o["notesSectionCollapsed"] = s.notes_section_collapsed;
  o["preferSummaryTabWhenAvailable"] = s.prefer_summary_tab_when_available;
  o["transcriptLayout"] = to_string(s.transcript_layout);
  o["experimental"] = experimental_settings_to_json(s.experimental);
  o["remoteAccess"] = s.remote_access;
  o["mcpPermissions"] = mcp_permissions_to_json(s.mcp_permissions);
  // Null stands for no hotkey and is read back by read_opt_string as an empty optional. The
  // screenshot, dictation and agent stop hotkeys below follow the same rule.
  o["hotkey"] = optional_value(s.hotkey);
  o["hotkeyAudioFeedback"] = s.hotkey_audio_feedback;
  o["screenshotHotkey"] = optional_value(s.screenshot_hotkey);
  o["dictationHotkey"] = optional_value(s.dictation_hotkey);
  o["agentStopHotkey"] = optional_value(s.agent_stop_hotkey);
  o["dictationCleanupEnabled"] = s.dictation_cleanup_enabled;
  o["dictationCleanupProfileId"] = optional_value(s.dictation_cleanup_profile_id);
  o["dictationCleanupPromptId"] = optional_value(s.dictation_cleanup_prompt_id);
  o["dictationAutoPaste"] = s.dictation_auto_paste;
  o["dictationRestoreClipboard"] = s.dictation_restore_clipboard;
  o["dictationStickyTarget"] = s.dictation_sticky_target;
  o["dictationReplacements"] = text_replacements_to_json(s.dictation_replacements);
  // Unlike audioRetentionDays, this member is not overridden in absent_key_fill. An absent key
  // therefore reads as the fresh default, and only an explicit null is sure to read as no value.
  o["dictationRetentionDays"] = optional_value(s.dictation_retention_days);
  o["dictationSoundEnabled"] = s.dictation_sound_enabled;
  o["dictationMuteOutput"] = s.dictation_mute_output;
  o["dictationMuteMeetingMic"] = s.dictation_mute_meeting_mic;
  o["dictationPanelMode"] = to_string(s.dictation_panel_mode);
  o["dictationAppOverrides"] = dictation_app_overrides_to_json(s.dictation_app_overrides);
  o["showRecordingTimerInTray"] = s.show_recording_timer_in_tray;
  o["autoLinkRecordingsToMeetings"] = s.auto_link_recordings_to_meetings;
  o["calendar"] = calendar_settings_to_json(s.calendar);
  o["callApps"] = call_apps_settings_to_json(s.call_apps);
  o["updater"] = updater_settings_to_json(s.updater);
  o["warmPolicy"] = warm_policy_settings_to_json(s.warm_policy);
  return o;
}

// Converts to the plain Json type that settings_from_json takes. That type sorts object keys by
// name, so the declaration order of settings_to_json is not kept.
Json settings_to_value(const Settings& settings) { return Json(settings_to_json(settings)); }

// Starts from the ordered form, so the keys stay in declaration order, unlike in
// settings_file_text.
std::string settings_compact_text(const Settings& settings) {
  return json_compact_text(settings_to_json(settings));
}

// Goes through the plain Json value rather than the ordered one. The command tests compare the
// file on disk with this text character by character, so a change in layout or key order here
// changes the saved file too.
std::string settings_file_text(const Settings& settings) {
  return json_file_text(settings_to_value(settings));
}

namespace {
// Walks every text of a tree: values and keys.
bool all_text_valid(const OrderedJson& value) {
  // get_ref looks at the stored string in place, which avoids copying each text of the document.
  if (value.is_string()) return is_valid_utf8(value.get_ref<const std::string&>());
  if (value.is_array()) {
    for (const auto& e : value)
      if (!all_text_valid(e)) return false;
  } else if (value.is_object()) {
    // Uses iterators because the key is needed as well as the value. Keys have to be checked too,
    // since some come from outside the program: an unknown destination is kept with whatever keys
    // it was sent with.
    for (auto it = value.begin(); it != value.end(); ++it)
      if (!is_valid_utf8(it.key()) || !all_text_valid(*it)) return false;
  }
  // Reached by numbers, booleans and null, which hold no text, and by empty or fully checked lists
  // and objects.
  return true;
}
} // namespace

// Tells the caller in a Status, before any text is produced, whether the settings can be written
// as JSON. By default nlohmann's dump throws on invalid UTF-8, which would be far harder to handle
// in the middle of a save.
Status check_settings_writable(const Settings& settings) {
  // Workspace directories are checked first so that a bad one is reported as a path. File names on
  // Linux may hold arbitrary bytes, which makes this a case that can really occur.
  for (const auto& workspace : settings.agents.workspaces)
    if (!is_valid_utf8(workspace.dir)) return fail("path contains invalid UTF-8 characters");
  // Builds the whole document and walks it, so a text field added to settings_to_json is covered
  // without a change here. The message does not say which field was bad.
  if (!all_text_valid(settings_to_json(settings)))
    return fail("text contains invalid UTF-8 characters");
  return {};
}

} // namespace vorma::app::settings
