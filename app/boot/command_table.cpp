/*
 * Holds the fixed list of commands the application answers to and finds a command's row from its
 * name. The list is written by hand, grouped by owner, and the compiler derives two index arrays
 * from it: one orders the rows by name length and then by bytes, the other marks where each length
 * begins. A lookup uses the length to pick a small range, searches that range by halving, and
 * returns a pointer into the list or null. Compile-time checks tie the list to what the search
 * relies on, so a badly formed or repeated name stops the build. Everything shared here is
 * constant, so lookups need no set-up call and no lock.
 */
#include "app/commands/command_table.h"
#include "app/activity/activity_commands.h"

#include <algorithm>
#include <array>

#include "app/agent_window/agent_commands.h"
#include "app/agent_window/commands.h"
#include "app/agent_window/commands_ear.h"
#include "app/agent_window/commands_listen.h"
#include "app/agent_window/commands_turns.h"
#include "app/agent_window/commands_window.h"
#include "app/agent_window/commands_workspaces.h"
#include "app/agent_window/voice_commands.h"
#include "app/app_commands/app_commands.h"
#include "app/app_commands/external_url.h"
#include "app/audio/storage.h"
#include "app/audio_capture/device_commands.h"
#include "app/audio_playback/commands.h"
#include "app/boot/boot_commands.h"
#include "app/boot/perf.h"
#include "app/calendar/calendar_commands.h"
#include "app/calendar/calendar_selection_commands.h"
#include "app/calendar/connect_oauth.h"
#include "app/calendar/connection_lifecycle.h"
#include "app/calendar/exclusion_commands.h"
#include "app/calendar/join_links.h"
#include "app/calendar/permission_commands.h"
#include "app/calendar/reconnect_oauth.h"
#include "app/calendar_link/link_commands.h"
#include "app/content/action_point_commands.h"
#include "app/content/note_commands.h"
#include "app/content/tag_commands.h"
#include "app/device_capabilities/capabilities_command.h"
#include "app/dictation/dictation_commands.h"
#include "app/dictation/refine_command.h"
#include "app/download/download_commands.h"
#include "app/engine/commands/preflight_command.h"
#include "app/engine/commands/start_commands.h"
#include "app/engine/engine_commands.h"
#include "app/engine/import/import_cancel.h"
#include "app/engine/import/import_commands.h"
#include "app/engine/import/import_retry.h"
#include "app/engine/import/running_import.h"
#include "app/engine/mute_command.h"
#include "app/export/batch.h"
#include "app/export/commands.h"
#include "app/export/file_commands.h"
#include "app/export/save.h"
#include "app/frame/problem_report.h"
#include "app/frame/renderer_log.h"
#include "app/frame/restart.h"
#include "app/frame/window_commands.h"
#include "app/hotkey/hotkey_commands.h"
#include "app/insights/commands/insights_commands.h"
#include "app/live_call/commands.h"
#include "app/llm/commands.h"
#include "app/meetings/delete_commands.h"
#include "app/meetings/import_commands.h"
#include "app/meetings/library_commands.h"
#include "app/meetings/lifecycle_commands.h"
#include "app/meetings/merge_split_commands.h"
#include "app/meetings/option_commands.h"
#include "app/meetings/summary_plan_commands.h"
#include "app/meetings/title_commands.h"
#include "app/notifications/notification_commands.h"
#include "app/permissions/permissions.h"
#include "app/recording/call_apps_apply.h"
#include "app/recording/call_apps_list.h"
#include "app/recording/device_commands.h"
#include "app/recording/recording_commands.h"
#include "app/remote_mcp/remote_mcp_commands.h"
#include "app/screenshot/screenshot_commands.h"
#include "app/settings/agent_identity.h"
#include "app/settings/cli_status.h"
#include "app/settings/dictation_override_commands.h"
#include "app/settings/document_template_commands.h"
#include "app/settings/keychain_webhook.h"
#include "app/settings/llm_profiles.h"
#include "app/settings/named_prompts.h"
#include "app/settings/ollama.h"
#include "app/settings/ollama_pull.h"
#include "app/settings/onboarding_choice.h"
#include "app/settings/onboarding_summaries.h"
#include "app/settings/post_meeting_action_commands.h"
#include "app/settings/settings_commands.h"
#include "app/settings/workspace_commands.h"
#include "app/settings/workspace_permissions.h"
#include "app/speaker/commands/candidates.h"
#include "app/speaker/commands/copy_people.h"
#include "app/speaker/commands/live_pick.h"
#include "app/speaker/commands/participants.h"
#include "app/speaker/commands/profile.h"
#include "app/speaker/commands/ranking.h"
#include "app/speaker/commands/reassign.h"
#include "app/speaker/commands/scan.h"
#include "app/speaker/commands/speaker_removal.h"
#include "app/speaker/commands/speakers.h"
#include "app/speaker/commands/unassigned_clips.h"
#include "app/speaker/commands/unclaimed.h"
#include "app/speaker/commands/voice_ref_review.h"
#include "app/speaker/commands/voice_refs.h"
#include "app/speaker/store/add_to_meetings.h"
#include "app/speaker/store/email_commands.h"
#include "app/speaker/store/lock_proposals.h"
#include "app/speaker/store/participant_commands.h"
#include "app/speaker/store/speaker_group_commands.h"
#include "app/speaker/user_commands.h"
#include "app/speaker/voice_refs/unclaimed.h"
#include "app/sync/commands/sync_commands.h"
#include "app/transcript/chrome_commands.h"
#include "app/transcript/correction_commands.h"
#include "app/transcript/dictation_commands.h"
#include "app/transcript/search_commands.h"
#include "app/transcript/segment_edit_commands.h"
#include "app/transcript/transcript_commands.h"
#include "app/transcript/vocabulary_commands.h"
#include "app/updater/updater_commands.h"
#include "app/webhook/webhook_commands.h"

namespace vorma::app {

namespace {

// These short names keep a table row compact, and the counts further down use them too. The mode
// is only stored and counted here; nothing in this code acts on it, so a wrong word in a row still
// compiles if the totals happen to stay the same.
constexpr CommandMode Sync = CommandMode::Sync;
// The chooser tests open six Async commands on a runtime with one worker and then expect
// db_fetch_meetings, also Async, to answer while they wait. An Async body that waits for the user
// must therefore give its worker up for the time of the wait. Keep that in mind before marking a
// new command Async.
constexpr CommandMode Async = CommandMode::Async;
// Three rows use this mode: calendar_connect_oauth, calendar_reconnect_oauth and
// calendar_disconnect. The last one stands among Async rows, in its alphabetical place, so look at
// the mode column and not at the position when you need to know how a command is marked.
constexpr CommandMode Blocking = CommandMode::Blocking;

// Grouped by owner; within a group the asynchronous commands first, then the
// synchronous ones, each in alphabetical order.
constexpr CommandRow kRows[] = {
    // 1. Application core and start-up
    {"boot_get_mode", 1, Async, boot::boot_get_mode_row},
    {"boot_payload", 1, Async, boot::boot_payload_row},
    {"feedback_submit", 1, Async, feedback_submit_command},
    {"app_log_renderer_error", 1, Sync, app_log_renderer_error_command},
    {"boot_show_window", 1, Sync, boot::boot_show_window_row},
    {"perf_mark", 1, Sync, boot::perf_mark_command},
    {"updater_install", 1, Sync, updater_install_command},
    // 2. IPC command surface
    {"window_close", 2, Sync, window_close_command},
    {"window_is_maximized", 2, Sync, window_is_maximized_command},
    {"window_minimize", 2, Sync, window_minimize_command},
    {"window_toggle_maximize", 2, Sync, window_toggle_maximize_command},
    // 3. Database core and meeting records
    {"db_create_manual_meeting", 3, Async, meetings::db_create_manual_meeting_command},
    {"db_delete_meeting", 3, Async, meetings::db_delete_meeting_command},
    {"db_demote_meeting_to_import", 3, Async, meetings::db_demote_meeting_to_import_command},
    {"db_fetch_imports", 3, Async, meetings::db_fetch_imports_command},
    {"db_fetch_meeting", 3, Async, meetings::db_fetch_meeting_command},
    {"db_fetch_meetings", 3, Async, meetings::db_fetch_meetings_command},
    {"db_fetch_series_history", 3, Async, meetings::db_fetch_series_history_command},
    {"db_fetch_upcoming_meetings", 3, Async, meetings::db_fetch_upcoming_meetings_command},
    {"db_promote_import_to_meeting", 3, Async, meetings::db_promote_import_to_meeting_command},
    {"db_set_meeting_agent_workspace", 3, Async, meetings::db_set_meeting_agent_workspace_command},
    {"db_set_meeting_keep_audio", 3, Async, meetings::db_set_meeting_keep_audio_command},
    {"db_set_meeting_skip_auto_record", 3, Async,
     meetings::db_set_meeting_skip_auto_record_command},
    {"db_set_meeting_summary_plan", 3, Async, meetings::db_set_meeting_summary_plan_command},
    {"db_set_meeting_summary_recipe", 3, Async, meetings::db_set_meeting_summary_recipe_command},
    {"db_update_meeting_notes", 3, Async, meetings::db_update_meeting_notes_command},
    {"db_update_meeting_title", 3, Async, meetings::db_update_meeting_title_command},
    // 4. Settings store and data model
    {"settings_check_claude_cli", 4, Async, settings::settings_check_claude_cli_command},
    {"settings_check_codex_cli", 4, Async, settings::settings_check_codex_cli_command},
    {"settings_check_ollama", 4, Async, settings::settings_check_ollama_command},
    {"settings_list_ollama_models", 4, Async, settings::settings_list_ollama_models_command},
    {"settings_get", 4, Sync, settings::settings_get_command},
    {"settings_get_api_key", 4, Sync, settings::settings_get_api_key_command},
    {"settings_get_diagnostics", 4, Sync, settings::settings_get_diagnostics_command},
    {"settings_get_effective_ui_scale", 4, Sync, settings::settings_get_effective_ui_scale_command},
    {"settings_has_api_key", 4, Sync, settings::settings_has_api_key_command},
    {"settings_open", 4, Sync, settings::settings_open_command},
    {"settings_reset", 4, Sync, settings::settings_reset_command},
    {"settings_set", 4, Sync, settings::settings_set_command},
    {"settings_set_assistant_available", 4, Sync,
     settings::settings_set_assistant_available_command},
    {"theme_get_resolved", 4, Sync, settings::theme_get_resolved_command},
    // 8. Audio capture pipeline
    {"audio_clear_device_selection", 8, Sync, audio_capture::audio_clear_device_selection_command},
    {"audio_list_input_devices", 8, Sync, audio_capture::audio_list_input_devices_command},
    {"audio_list_output_devices", 8, Sync, audio_capture::audio_list_output_devices_command},
    // 9. Engine host and live transcript dispatch
    {"engine_retry_import", 9, Async, engine::engine_retry_import_command},
    {"engine_cancel_import_batch", 9, Sync, engine::engine_cancel_import_batch_command},
    {"engine_get_import_batch", 9, Sync, engine::engine_get_import_batch_command},
    {"engine_get_models_ready", 9, Sync, engine::engine_get_models_ready_command},
    {"engine_get_running_import", 9, Sync, engine::engine_get_running_import_command},
    {"engine_remove_queued_import", 9, Sync, engine::engine_remove_queued_import_command},
    // 10. Recording sessions and control
    {"call_apps_list", 10, Async, recording::call_apps_list_command},
    {"call_apps_pick", 10, Async, recording::call_apps_pick_command},
    {"engine_import_paths", 10, Async, engine::engine_import_paths_command},
    {"engine_pick_import_files", 10, Async, engine::engine_pick_import_files_command},
    {"engine_pick_import_folder", 10, Async, engine::engine_pick_import_folder_command},
    {"engine_record_preflight", 10, Async, engine::engine_record_preflight_command},
    {"engine_start_session", 10, Async, engine::engine_start_session_command},
    {"engine_stop_session", 10, Async, engine::engine_stop_session_command},
    {"live_call_agenda", 10, Async, live_call::live_call_agenda_command},
    {"live_call_start", 10, Async, live_call::live_call_start_command},
    {"call_apps_apply", 10, Sync, recording::call_apps_apply_command},
    {"engine_get_model_statuses", 10, Sync, engine::engine_get_model_statuses_command},
    {"engine_set_muted", 10, Sync, engine::engine_set_muted_command},
    {"get_pending_recording_meeting", 10, Sync, recording::get_pending_recording_meeting_command},
    {"recording_cancel_pending", 10, Sync, recording::recording_cancel_pending_command},
    {"recording_set_link", 10, Sync, recording::recording_set_link_command},
    {"recording_set_mic", 10, Sync, recording::recording_set_mic_command},
    {"recording_set_system_output", 10, Sync, recording::recording_set_system_output_command},
    // 11. Model downloads
    {"download_alternate_asr", 11, Sync, download_alternate_asr_command},
    {"download_get_state", 11, Sync, download_get_state_command},
    {"download_retry", 11, Sync, download_retry_command},
    {"onboarding_select_language", 11, Sync, onboarding_select_language_command},
    // 12. Transcript store and search
    {"db_clear_dictations", 12, Async, transcript::db_clear_dictations_command},
    {"db_correct_transcript_span", 12, Async, transcript::db_correct_transcript_span_command},
    {"db_delete_dictation", 12, Async, transcript::db_delete_dictation_command},
    {"db_delete_segment", 12, Async, transcript::db_delete_segment_command},
    {"db_fetch_segments", 12, Async, transcript::db_fetch_segments_command},
    {"db_find_speakers", 12, Async, transcript::db_find_speakers_command},
    {"db_get_formatted_transcript", 12, Async, transcript::db_get_formatted_transcript_command},
    {"db_get_meeting_chrome", 12, Async, transcript::db_get_meeting_chrome_command},
    {"db_get_transcript_correction_options", 12, Async,
     transcript::db_get_transcript_correction_options_command},
    {"db_list_dictations", 12, Async, transcript::db_list_dictations_command},
    {"db_list_global_vocabulary", 12, Async, transcript::db_list_global_vocabulary_command},
    {"db_merge_into_previous", 12, Async, meetings::db_merge_into_previous_command},
    {"db_merge_segments", 12, Async, transcript::db_merge_segments_command},
    {"db_merge_with_next", 12, Async, meetings::db_merge_with_next_command},
    {"db_palette_search", 12, Async, transcript::db_palette_search_command},
    {"db_search_meetings", 12, Async, transcript::db_search_meetings_command},
    {"db_set_global_vocabulary", 12, Async, transcript::db_set_global_vocabulary_command},
    {"db_split_meeting", 12, Async, meetings::db_split_meeting_command},
    {"db_split_segment", 12, Async, transcript::db_split_segment_command},
    {"db_update_segment_annotations", 12, Async, transcript::db_update_segment_annotations_command},
    {"db_update_segment_text", 12, Async, transcript::db_update_segment_text_command},
    // 13. Speaker identification
    {"db_get_user_speaker", 13, Async, speaker::db_get_user_speaker_command},
    {"db_upsert_user_speaker", 13, Async, speaker::db_upsert_user_speaker_command},
    {"db_dismiss_unclaimed_lines", 13, Sync, speaker::dismiss_unclaimed_lines_command},
    // 14. Speaker attribution store
    {"db_accept_lock_proposal", 14, Async, speaker::store::db_accept_lock_proposal_command},
    {"db_add_speaker_to_group", 14, Async, speaker::store::db_add_speaker_to_group_command},
    {"db_add_speaker_to_meetings", 14, Async, speaker::store::db_add_speaker_to_meetings_command},
    {"db_bind_speaker_email", 14, Async, speaker::store::db_bind_speaker_email_command},
    {"db_create_speaker_group", 14, Async, speaker::store::db_create_speaker_group_command},
    {"db_delete_speaker_group", 14, Async, speaker::store::db_delete_speaker_group_command},
    {"db_dismiss_lock_proposal", 14, Async, speaker::store::db_dismiss_lock_proposal_command},
    {"db_get_lock_proposal", 14, Async, speaker::store::db_get_lock_proposal_command},
    {"db_get_speaker_emails", 14, Async, speaker::store::db_get_speaker_emails_command},
    {"db_list_contact_emails", 14, Async, speaker::store::db_list_contact_emails_command},
    {"db_list_group_vocab_terms", 14, Async, speaker::store::db_list_group_vocab_terms_command},
    {"db_list_meeting_participant_channels", 14, Async,
     speaker::store::db_list_meeting_participant_channels_command},
    {"db_list_meeting_participants", 14, Async,
     speaker::store::db_list_meeting_participants_command},
    {"db_list_speaker_groups", 14, Async, speaker::store::db_list_speaker_groups_command},
    {"db_remove_speaker_from_group", 14, Async,
     speaker::store::db_remove_speaker_from_group_command},
    {"db_rename_speaker_group", 14, Async, speaker::store::db_rename_speaker_group_command},
    {"db_set_group_vocab_terms", 14, Async, speaker::store::db_set_group_vocab_terms_command},
    {"db_set_meeting_channel_locked", 14, Async,
     speaker::store::db_set_meeting_channel_locked_command},
    {"db_set_meeting_participant_channel", 14, Async,
     speaker::store::db_set_meeting_participant_channel_command},
    {"db_unbind_speaker_email", 14, Async, speaker::store::db_unbind_speaker_email_command},
    // 15. Speaker management commands
    {"db_accept_candidate", 15, Async, speaker::commands::db_accept_candidate_command},
    {"db_add_meeting_participant", 15, Async,
     speaker::commands::db_add_meeting_participant_command},
    {"db_add_voice_ref_from_segment", 15, Async,
     speaker::commands::db_add_voice_ref_from_segment_command},
    {"db_bulk_unassign_speaker_segments", 15, Async,
     speaker::commands::db_bulk_unassign_speaker_segments_command},
    {"db_confirm_unclaimed_lines", 15, Async,
     speaker::commands::db_confirm_unclaimed_lines_command},
    {"db_copy_closeness", 15, Async, speaker::commands::db_copy_closeness_command},
    {"db_create_speaker", 15, Async, speaker::commands::db_create_speaker_command},
    {"db_create_speaker_and_identify_clip", 15, Async,
     speaker::commands::db_create_speaker_and_identify_clip_command},
    {"db_delete_speaker", 15, Async, speaker::commands::db_delete_speaker_command},
    {"db_delete_voice_reference", 15, Async, speaker::commands::db_delete_voice_reference_command},
    {"db_dismiss_candidate", 15, Async, speaker::commands::db_dismiss_candidate_command},
    {"db_dismiss_unassigned_clip", 15, Async,
     speaker::commands::db_dismiss_unassigned_clip_command},
    {"db_fetch_meeting_speaker_roster", 15, Async,
     speaker::commands::db_fetch_meeting_speaker_roster_command},
    {"db_get_speaker_detail", 15, Async, speaker::commands::db_get_speaker_detail_command},
    {"db_get_voice_reference_audio", 15, Async,
     speaker::commands::db_get_voice_reference_audio_command},
    {"db_get_voice_references", 15, Async, speaker::commands::db_get_voice_references_command},
    {"db_identify_unassigned_clip", 15, Async,
     speaker::commands::db_identify_unassigned_clip_command},
    {"db_list_candidate_suggestions", 15, Async,
     speaker::commands::db_list_candidate_suggestions_command},
    {"db_list_row_maybes", 15, Async, speaker::commands::db_list_row_maybes_command},
    {"db_list_speakers", 15, Async, speaker::commands::db_list_speakers_command},
    {"db_list_unassigned_clips", 15, Async, speaker::commands::db_list_unassigned_clips_command},
    {"db_list_unreviewed_voice_refs", 15, Async,
     speaker::commands::db_list_unreviewed_voice_refs_command},
    {"db_list_voice_ref_candidates", 15, Async,
     speaker::commands::db_list_voice_ref_candidates_command},
    {"db_mark_voice_ref_reviewed", 15, Async,
     speaker::commands::db_mark_voice_ref_reviewed_command},
    {"db_meeting_voices", 15, Async, speaker::commands::db_meeting_voices_command},
    {"db_note_segment_tap", 15, Async, speaker::commands::db_note_segment_tap_command},
    {"db_preview_segment_reassignment", 15, Async,
     speaker::commands::db_preview_segment_reassignment_command},
    {"db_rank_speakers_for_segment", 15, Async,
     speaker::commands::db_rank_speakers_for_segment_command},
    {"db_reassign_segment_speaker", 15, Async,
     speaker::commands::db_reassign_segment_speaker_command},
    {"db_rename_speaker", 15, Async, speaker::commands::db_rename_speaker_command},
    {"db_scan_speaker_meetings", 15, Async, speaker::commands::db_scan_speaker_meetings_command},
    {"db_set_speaker_color", 15, Async, speaker::commands::db_set_speaker_color_command},
    {"db_unassign_segment_speaker", 15, Async,
     speaker::commands::db_unassign_segment_speaker_command},
    {"db_unclaimed_lines", 15, Async, speaker::commands::db_unclaimed_lines_command},
    {"db_update_speaker_notes", 15, Async, speaker::commands::db_update_speaker_notes_command},
    {"drain_enrol_receipts", 15, Async, speaker::commands::drain_enrol_receipts_command},
    // 16. Meeting media
    {"audio_delete_audio", 16, Async, audio::audio_delete_audio_command},
    {"audio_has_audio", 16, Async, audio::audio_has_audio_command},
    {"audio_is_processing", 16, Async, audio::audio_is_processing_command},
    {"audio_open_folder", 16, Async, audio::audio_open_folder_command},
    {"audio_playback_cancel", 16, Async, audio_playback::audio_playback_cancel_command},
    {"audio_playback_load_meeting", 16, Async, audio_playback::audio_playback_load_meeting_command},
    {"audio_playback_pause", 16, Async, audio_playback::audio_playback_pause_command},
    {"audio_playback_play", 16, Async, audio_playback::audio_playback_play_command},
    {"audio_playback_play_candidate", 16, Async,
     audio_playback::audio_playback_play_candidate_command},
    {"audio_playback_play_voice_reference", 16, Async,
     audio_playback::audio_playback_play_voice_reference_command},
    {"audio_playback_seek", 16, Async, audio_playback::audio_playback_seek_command},
    {"audio_playback_seek_meeting_time", 16, Async,
     audio_playback::audio_playback_seek_meeting_time_command},
    {"audio_playback_stop", 16, Async, audio_playback::audio_playback_stop_command},
    {"media_open_folder", 16, Async, screenshot::media_open_folder_command},
    {"screenshot_begin_capture", 16, Async, screenshot::screenshot_begin_capture_command},
    {"screenshot_delete", 16, Async, screenshot::screenshot_delete_command},
    {"screenshot_finalize_region", 16, Async, screenshot::screenshot_finalize_region_command},
    {"screenshot_persist_from_bytes", 16, Async, screenshot::screenshot_persist_from_bytes_command},
    {"audio_playback_token_floor", 16, Sync, audio_playback::audio_playback_token_floor_command},
    {"screenshot_cancel_region", 16, Sync, screenshot::screenshot_cancel_region_command},
    // 17. Meeting content store
    {"activity_clear", 17, Async, activity::activity_clear_command},
    {"activity_list", 17, Async, activity::activity_list_command},
    {"db_add_meeting_tag", 17, Async, content::db_add_meeting_tag_command},
    {"db_create_action_point", 17, Async, content::db_create_action_point_command},
    {"db_create_tag", 17, Async, content::db_create_tag_command},
    {"db_delete_action_point", 17, Async, content::db_delete_action_point_command},
    {"db_delete_note", 17, Async, content::db_delete_note_command},
    {"db_delete_tag", 17, Async, content::db_delete_tag_command},
    {"db_insert_note", 17, Async, content::db_insert_note_command},
    {"db_list_action_points_for_meeting", 17, Async,
     content::db_list_action_points_for_meeting_command},
    {"db_list_meeting_tags", 17, Async, content::db_list_meeting_tags_command},
    {"db_list_tags", 17, Async, content::db_list_tags_command},
    {"db_list_tags_for_meetings", 17, Async, content::db_list_tags_for_meetings_command},
    {"db_list_tags_with_usage", 17, Async, content::db_list_tags_with_usage_command},
    {"db_remove_meeting_tag", 17, Async, content::db_remove_meeting_tag_command},
    {"db_rename_tag", 17, Async, content::db_rename_tag_command},
    {"db_update_action_point", 17, Async, content::db_update_action_point_command},
    {"db_update_note", 17, Async, content::db_update_note_command},
    // 19. Language-model back ends
    {"agent_mcp_servers", 19, Async, agent_window::agent_mcp_servers_command},
    {"settings_open_cli_fix", 19, Async, settings::settings_open_cli_fix_command},
    {"download_agent_voice_pack", 19, Sync, download_agent_voice_pack_command},
    {"download_local_llm", 19, Sync, download_local_llm_command},
    // 20. Meeting summaries
    {"llm_fetch_chapters", 20, Async, llm::llm_fetch_chapters_command},
    {"llm_regenerate_chapters", 20, Async, llm::llm_regenerate_chapters_command},
    {"llm_summarize", 20, Async, llm::llm_summarize_command},
    {"llm_summary_snapshot", 20, Async, llm::llm_summary_snapshot_command},
    {"llm_update_chapters", 20, Async, llm::llm_update_chapters_command},
    {"llm_update_summary_content", 20, Async, llm::llm_update_summary_content_command},
    {"llm_cancel", 20, Sync, llm::llm_cancel_command},
    {"llm_get_in_flight_content", 20, Sync, llm::llm_get_in_flight_content_command},
    {"llm_is_summary_queued", 20, Sync, llm::llm_is_summary_queued_command},
    // 21. Calendar providers and OAuth accounts
    {"calendar_connect_oauth", 21, Blocking, calendar::calendar_connect_oauth_command},
    {"calendar_reconnect_oauth", 21, Blocking, calendar::calendar_reconnect_oauth_command},
    // 22. Calendar sync and meeting linkage
    {"calendar_connect_apple", 22, Async, calendar::calendar_connect_apple_command},
    {"calendar_copy_join_link", 22, Async, calendar::calendar_copy_join_link_command},
    {"calendar_delete_excluded", 22, Async, calendar::calendar_delete_excluded_command},
    {"calendar_disconnect", 22, Blocking, calendar::calendar_disconnect_command},
    {"calendar_get_permission", 22, Async, calendar::calendar_get_permission_command},
    {"calendar_join_and_record", 22, Async, calendar::calendar_join_and_record_command},
    {"calendar_link_meeting", 22, Async, calendar_link::calendar_link_meeting_command},
    {"calendar_list_connection_calendars", 22, Async,
     calendar::calendar_list_connection_calendars_command},
    {"calendar_list_connections", 22, Async, calendar::calendar_list_connections_command},
    {"calendar_move_link", 22, Async, calendar_link::calendar_move_link_command},
    {"calendar_recheck_permission", 22, Async, calendar::calendar_recheck_permission_command},
    {"calendar_refresh_connection_calendars", 22, Async,
     calendar::calendar_refresh_connection_calendars_command},
    {"calendar_request_access", 22, Async, calendar::calendar_request_access_command},
    {"calendar_scan_excluded", 22, Async, calendar::calendar_scan_excluded_command},
    {"calendar_set_calendar_selected", 22, Async, calendar::calendar_set_calendar_selected_command},
    {"calendar_undo_link_change", 22, Async, calendar_link::calendar_undo_link_change_command},
    {"calendar_unlink_meeting", 22, Async, calendar_link::calendar_unlink_meeting_command},
    {"db_fetch_link_candidates", 22, Async, calendar_link::db_fetch_link_candidates_command},
    {"calendar_has_pending_undo", 22, Sync, calendar_link::calendar_has_pending_undo_command},
    {"calendar_list_conferencing_providers", 22, Sync,
     calendar::calendar_list_conferencing_providers_command},
    // 23. Settings collections and onboarding
    {"settings_delete_ollama_model", 23, Async, settings::settings_delete_ollama_model_command},
    {"settings_onboarding_summary_options", 23, Async,
     settings::settings_onboarding_summary_options_command},
    {"settings_pull_ollama_model", 23, Async, settings::settings_pull_ollama_model_command},
    {"settings_add_agent_workspace", 23, Sync, settings::settings_add_agent_workspace_command},
    {"settings_add_dictation_override", 23, Sync,
     settings::settings_add_dictation_override_command},
    {"settings_add_document_template", 23, Sync, settings::settings_add_document_template_command},
    {"settings_add_llm_profile", 23, Sync, settings::settings_add_llm_profile_command},
    {"settings_add_post_meeting_action", 23, Sync,
     settings::settings_add_post_meeting_action_command},
    {"settings_add_prompt", 23, Sync, settings::settings_add_prompt_command},
    {"settings_cancel_ollama_pull", 23, Sync, settings::settings_cancel_ollama_pull_command},
    {"settings_decide_workspace_mcp_server", 23, Sync,
     settings::settings_decide_workspace_mcp_server_command},
    {"settings_delete_agent_identity", 23, Sync, settings::settings_delete_agent_identity_command},
    {"settings_delete_agent_workspace", 23, Sync,
     settings::settings_delete_agent_workspace_command},
    {"settings_delete_document_template", 23, Sync,
     settings::settings_delete_document_template_command},
    {"settings_delete_llm_profile", 23, Sync, settings::settings_delete_llm_profile_command},
    {"settings_delete_post_meeting_action", 23, Sync,
     settings::settings_delete_post_meeting_action_command},
    {"settings_delete_prompt", 23, Sync, settings::settings_delete_prompt_command},
    {"settings_forget_workspace_allowed_program", 23, Sync,
     settings::settings_forget_workspace_allowed_program_command},
    {"settings_forget_workspace_allowed_tool", 23, Sync,
     settings::settings_forget_workspace_allowed_tool_command},
    {"settings_get_default_cleanup_prompt", 23, Sync,
     settings::settings_get_default_cleanup_prompt_command},
    {"settings_get_default_prompt", 23, Sync, settings::settings_get_default_prompt_command},
    {"settings_patch_agent_identity", 23, Sync, settings::settings_patch_agent_identity_command},
    {"settings_remove_dictation_override", 23, Sync,
     settings::settings_remove_dictation_override_command},
    {"settings_reorder_post_meeting_actions", 23, Sync,
     settings::settings_reorder_post_meeting_actions_command},
    {"settings_select_agent_workspace", 23, Sync,
     settings::settings_select_agent_workspace_command},
    {"settings_set_agent_mode", 23, Sync, settings::settings_set_agent_mode_command},
    {"settings_set_agent_speaks", 23, Sync, settings::settings_set_agent_speaks_command},
    {"settings_set_api_key", 23, Sync, settings::settings_set_api_key_command},
    {"settings_set_onboarding_summarization", 23, Sync,
     settings::settings_set_onboarding_summarization_command},
    {"settings_set_workspace_commands", 23, Sync,
     settings::settings_set_workspace_commands_command},
    {"settings_set_workspace_name", 23, Sync, settings::settings_set_workspace_name_command},
    {"settings_set_workspace_web_search", 23, Sync,
     settings::settings_set_workspace_web_search_command},
    {"settings_update_dictation_override", 23, Sync,
     settings::settings_update_dictation_override_command},
    {"settings_update_document_template", 23, Sync,
     settings::settings_update_document_template_command},
    {"settings_update_llm_profile", 23, Sync, settings::settings_update_llm_profile_command},
    {"settings_update_post_meeting_action", 23, Sync,
     settings::settings_update_post_meeting_action_command},
    {"settings_update_prompt", 23, Sync, settings::settings_update_prompt_command},
    // 24. Dictation
    {"refine_dictation", 24, Async, dictation::refine_dictation_command},
    {"dictation_active_controls", 24, Sync, dictation::dictation_active_controls_command},
    {"dictation_blocked", 24, Sync, dictation::dictation_blocked_command},
    {"dictation_cancel", 24, Sync, dictation::dictation_cancel_command},
    {"dictation_list_running_apps", 24, Sync, dictation::dictation_list_running_apps_command},
    {"dictation_reveal_panel", 24, Sync, dictation::dictation_reveal_panel_command},
    {"dictation_set_destination", 24, Sync, dictation::dictation_set_destination_command},
    {"dictation_set_variant", 24, Sync, dictation::dictation_set_variant_command},
    {"dictation_toggle", 24, Sync, dictation::dictation_toggle_command},
    // 26. Assistant core
    {"agent_add_workspace", 26, Async, agent_window::agent_add_workspace_command},
    {"agent_ask", 26, Async, agent_window::agent_ask_command},
    {"agent_ask_again", 26, Async, agent_window::agent_ask_again_command},
    {"agent_confirm_switch", 26, Async, agent_window::agent_confirm_switch_command},
    {"agent_do_next_step", 26, Async, agent_window::agent_do_next_step_command},
    {"agent_listen_stop", 26, Async, agent_window::agent_listen_stop_command},
    {"agent_next_steps", 26, Async, agent_window::agent_next_steps_command},
    {"agent_pick_folder", 26, Async, agent_window::agent_pick_folder_command},
    {"agent_say_again", 26, Async, agent_window::agent_say_again_command},
    {"agent_skip_next_step", 26, Async, agent_window::agent_skip_next_step_command},
    {"agent_use_workspace", 26, Async, agent_window::agent_use_workspace_command},
    {"agent_bubble_height", 26, Sync, agent_window::agent_bubble_height_command},
    {"agent_bubble_hide", 26, Sync, agent_window::agent_bubble_hide_command},
    {"agent_can_listen", 26, Sync, agent_window::agent_can_listen_command},
    {"agent_copy", 26, Sync, agent_window::agent_copy_command},
    {"agent_decide", 26, Sync, agent_window::agent_decide_command},
    {"agent_ear_click", 26, Sync, agent_window::agent_ear_click_command},
    {"agent_ear_drag", 26, Sync, agent_window::agent_ear_drag_command},
    {"agent_ear_look", 26, Sync, agent_window::agent_ear_look_command},
    {"agent_ear_open", 26, Sync, agent_window::agent_ear_open_command},
    {"agent_hear", 26, Sync, agent_window::agent_hear_command},
    {"agent_latch_stop", 26, Sync, agent_window::agent_latch_stop_command},
    {"agent_listen_start", 26, Sync, agent_window::agent_listen_start_command},
    {"agent_profile", 26, Sync, agent_window::agent_profile_command},
    {"agent_start_over", 26, Sync, agent_window::agent_start_over_command},
    {"agent_stop", 26, Sync, agent_window::agent_stop_command},
    {"agent_stop_speaking", 26, Sync, agent_window::agent_stop_speaking_command},
    {"agent_turn_state", 26, Sync, agent_window::agent_turn_state_command},
    {"agent_voices", 26, Sync, agent_window::agent_voices_command},
    {"agent_waiting_consent", 26, Sync, agent_window::agent_waiting_consent_command},
    {"agent_workspace_menu", 26, Sync, agent_window::agent_workspace_menu_command},
    // 27. Assistant windows and voice
    {"agent_voice_preview", 27, Async, agent_window::agent_voice_preview_command},
    {"agent_ear_fit", 27, Sync, agent_window::agent_ear_fit_command},
    // 28. MCP server surface and remote relay
    {"mcp_server_path", 28, Sync, remote_mcp::mcp_server_path_command},
    {"remote_mcp_request_code", 28, Sync, remote_mcp::remote_mcp_request_code_command},
    {"remote_mcp_revoke", 28, Sync, remote_mcp::remote_mcp_revoke_command},
    {"remote_mcp_status", 28, Sync, remote_mcp::remote_mcp_status_command},
    // 31. Export and post-meeting actions
    {"export_action_points_markdown", 31, Async, exports::export_action_points_markdown_command},
    {"export_batch", 31, Async, exports::export_batch_command},
    {"export_compose_meeting", 31, Async, exports::export_compose_meeting_command},
    {"export_open_file", 31, Async, exports::export_open_file_command},
    {"export_pick_directory", 31, Async, exports::export_pick_directory_command},
    {"export_reveal_file", 31, Async, exports::export_reveal_file_command},
    {"export_run_action", 31, Async, exports::export_run_action_command},
    {"export_save_meeting", 31, Async, exports::export_save_meeting_command},
    {"webhook_test", 31, Async, webhook::webhook_test_command},
    {"export_preview_subfolder", 31, Sync, exports::export_preview_subfolder_command},
    {"export_preview_template", 31, Sync, exports::export_preview_template_command},
    {"settings_get_default_template_body", 31, Sync,
     exports::settings_get_default_template_body_command},
    {"settings_get_webhook_auth", 31, Sync, settings::settings_get_webhook_auth_command},
    {"settings_get_webhook_headers", 31, Sync, settings::settings_get_webhook_headers_command},
    {"settings_has_webhook_auth", 31, Sync, settings::settings_has_webhook_auth_command},
    {"settings_set_webhook_auth", 31, Sync, settings::settings_set_webhook_auth_command},
    {"settings_set_webhook_headers", 31, Sync, settings::settings_set_webhook_headers_command},
    // 34. Sync group lifecycle, status and commands
    {"sync_confirm_pairing", 34, Async, sync::sync_confirm_pairing_command},
    {"sync_enable", 34, Async, sync::sync_enable_command},
    {"sync_join", 34, Async, sync::sync_join_command},
    {"sync_leave", 34, Async, sync::sync_leave_command},
    {"sync_notices_seen", 34, Async, sync::sync_notices_seen_command},
    {"sync_remove_device", 34, Async, sync::sync_remove_device_command},
    {"sync_resend_meeting", 34, Async, sync::sync_resend_meeting_command},
    {"sync_reset", 34, Async, sync::sync_reset_command},
    {"sync_start_pairing", 34, Async, sync::sync_start_pairing_command},
    {"sync_start_phone_pairing", 34, Async, sync::sync_start_phone_pairing_command},
    {"sync_status", 34, Async, sync::sync_status_command},
    {"sync_turn_on", 34, Async, sync::sync_turn_on_command},
    {"sync_available", 34, Sync, sync::sync_available_command},
    {"sync_cancel_pairing", 34, Sync, sync::sync_cancel_pairing_command},
    // 35. Desktop integration, notifications and updates
    {"device_capabilities_get", 35, Async, device::device_capabilities_get_command},
    {"notification_show_test", 35, Async, notifications::notification_show_test_command},
    {"updater_download_and_install", 35, Async, updater::updater_download_and_install_command},
    {"app_get_diagnostic_report", 35, Sync, app_commands::app_get_diagnostic_report_command},
    {"app_get_environment", 35, Sync, app_get_environment_command},
    {"app_reveal_logs", 35, Sync, app_commands::app_reveal_logs_command},
    {"app_set_viewed_meeting", 35, Sync, app_commands::app_set_viewed_meeting_command},
    {"hotkey_pause", 35, Sync, hotkey::hotkey_pause_command},
    {"hotkey_resume", 35, Sync, hotkey::hotkey_resume_command},
    {"hotkey_status", 35, Sync, hotkey::hotkey_status_command},
    {"notification_get_data", 35, Sync, notifications::notification_get_data_command},
    {"notification_slot_assignment", 35, Sync, notifications::notification_slot_assignment_command},
    {"open_external_url", 35, Sync, app_commands::open_external_url_command},
    {"permissions_get_engine_status", 35, Sync, permissions::permissions_get_engine_status_command},
    {"permissions_open_keyboard_settings", 35, Sync, permissions_open_keyboard_settings_command},
    {"permissions_open_mic_settings", 35, Sync, permissions::permissions_open_mic_settings_command},
    {"permissions_open_screen_recording_settings", 35, Sync,
     permissions::permissions_open_screen_recording_settings_command},
    {"permissions_open_system_audio_settings", 35, Sync,
     permissions::permissions_open_system_audio_settings_command},
    {"permissions_recheck", 35, Sync, permissions::permissions_recheck_command},
    {"permissions_request_accessibility", 35, Sync, permissions_request_accessibility_command},
    {"permissions_request_mic_access", 35, Sync,
     permissions::permissions_request_mic_access_command},
    {"permissions_request_system_audio_access", 35, Sync,
     permissions::permissions_request_system_audio_access_command},
    {"updater_check_for_updates", 35, Sync, updater::updater_check_for_updates_command},
    // 36. Insights
    {"db_fetch_insights", 36, Async, insights::db_fetch_insights_command},
    {"db_fetch_meeting_insights", 36, Async, insights::db_fetch_meeting_insights_command},
    {"db_insights_meetings", 36, Async, insights::db_insights_meetings_command},
    {"db_reset_insights_data", 36, Async, insights::db_reset_insights_data_command},
};

// Taken from the array itself, so adding a row resizes the index arrays and the loops below
// without further edits. Row positions are stored in 16 bits, which leaves ample room for the
// present 366 rows but would cut off positions above 65535.
constexpr std::size_t kRowCount = std::size(kRows);

// Decides at compile time whether a name may stand in the table. The lookup refuses names outside
// the same two length limits before it searches, so a row that broke them would be listed by
// command_table() and yet could not be found by find_command().
constexpr bool valid_name(std::string_view name) {
  // Both limits are inclusive. This test must stay beside the one below, because all_of is true
  // for an empty sequence: only the length can turn an empty name away.
  if (name.size() < kMinCommandName || name.size() > kMaxCommandName) return false;
  // Lower-case ASCII letters and the underscore pass, so a digit, a capital, a hyphen or a space
  // fails the build: db_get_tag would do, db_getTag or db_get_tag2 would not. The range is spelled
  // out because the character tests of the C library depend on the locale and cannot run in a
  // constant expression.
  return std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

// Ordering for the sort of kByLength. It takes row positions rather than rows, since positions are
// what gets sorted, and reads the names through kRows. Length decides first: sync_join, with 9
// bytes, comes before agent_copy, with 10, although a precedes s. For two equal names it is false
// both ways round, as a sort requires.
constexpr bool shorter_or_before(std::uint16_t a, std::uint16_t b) {
  // The views are copies of a pointer and a length, not of the text, so a compare costs no
  // allocation. Both positions must be below kRowCount; there is no check here, and the sort
  // passes only values that the filling loop wrote.
  const std::string_view x = kRows[a].name, y = kRows[b].name;
  // Bytes are compared only when the lengths are equal, as with settings_get and settings_set,
  // both 12 long, where g before s decides. The search in find_command() compares by bytes alone
  // within one length, so it depends on this second rule: change one and the other must change
  // with it.
  return x.size() != y.size() ? x.size() < y.size() : x < y;
}

// Row indices ordered by name length, then bytes: a lookup reads only the
// names of its own length and halves that group at each compare.
constexpr std::array<std::uint16_t, kRowCount> kByLength = [] {
  // The initialiser runs in the compiler, so the finished order is part of the program's constant
  // data. No other object's start-up code can see it half built.
  std::array<std::uint16_t, kRowCount> order{};
  // Begins with each row at its own position, so that the sort only has to rearrange the values.
  // Every position occurs exactly once, before and after, which is why no row can drop out of the
  // index or appear in it twice.
  for (std::size_t i = 0; i < kRowCount; ++i)
    order[i] = static_cast<std::uint16_t>(i);
  // Rearranges positions and leaves kRows as written, so the grouping by owner survives for
  // readers of the table. Two examples: boot_get_mode is row 0 and boot_payload row 1, but the
  // latter is one byte shorter and ends up ahead. perf_mark, row 5, lands in second place, so
  // kByLength[1] is 5. The sort is not stable, which makes no difference while no two names are
  // equal.
  std::ranges::sort(order, shorter_or_before);
  // The result is a permutation of the row positions. Use it by going through two steps,
  // kRows[kByLength[i]]; a place in this array is not itself a row number.
  return order;
}();

// kLengthStart[n] is the position in kByLength of the first name of n bytes or longer.
constexpr std::array<std::uint16_t, kMaxCommandName + 2> kLengthStart = [] {
  // The size has two slots more than the greatest length. One is there because lengths count from
  // 0, the other because the end of a group is read from the slot of the next length. For a name
  // of the greatest length that is slot kMaxCommandName + 1, which must exist.
  std::array<std::uint16_t, kMaxCommandName + 2> start{};
  // Kept outside the loop so that it only moves forward: each length carries on where the previous
  // one stopped. The names are already in order of length, so one pass over them fills every slot.
  std::size_t at = 0;
  // Runs through the extra last slot as well. Since no name in the table is longer than the limit,
  // that slot receives kRowCount, the end of the whole index, and so closes the group of the
  // longest names.
  for (std::size_t length = 0; length < start.size(); ++length) {
    // The bound is tested before the name is read; the other way round, the last slot would read
    // past the end of kByLength. The shortest names have 9 bytes and there are three of them:
    // agent_ask, perf_mark and sync_join. So the position stays 0 up to length 9, moves to 3 at
    // length 10, and to 9 at length 11, after the six names of 10 bytes.
    while (at < kRowCount && kRows[kByLength[at]].name.size() < length)
      ++at;
    // A length that no name has receives the same position as the length after it, which makes its
    // group empty instead of needing a special mark. The value may equal kRowCount, one past the
    // last valid position, so it may be used as an end but not read through without a check.
    start[length] = static_cast<std::uint16_t>(at);
  }
  // The values never decrease from one slot to the next. This is what lets find_command() treat
  // two neighbouring slots as the start and end of a range without comparing them first.
  return start;
}();

// Compares neighbours only, which is enough because kByLength is sorted: two equal names have
// equal length and equal bytes, so nothing can stand between them. This takes one pass instead of
// a comparison of every pair. The check is valid only on the sorted index; in kRows two equal
// names could lie far apart in different groups.
constexpr bool names_unique() {
  // Starts at 1 because each step looks back at the place before it. A table of one row would run
  // no step and count as unique.
  for (std::size_t i = 1; i < kRowCount; ++i)
    if (kRows[kByLength[i - 1]].name == kRows[kByLength[i]].name) return false;
  // Uniqueness matters to the lookup: with a repeated name, find_command() would return whichever
  // of the two rows the sort had put first, and the other body could not be reached by name.
  return true;
}

// Counts by a full pass over the table. It is used in the compile-time checks below, where it
// turns the mode column into totals that a reader can compare with the table.
constexpr std::size_t count_mode(CommandMode mode) {
  // count_if returns a signed difference type. The cast makes the totals the same unsigned type as
  // kRowCount; a count cannot be negative, so nothing is lost.
  return static_cast<std::size_t>(
      std::ranges::count_if(kRows, [mode](const CommandRow& row) { return row.mode == mode; }));
}

// Written as a literal on purpose in the sense that it does not follow the table: adding or
// removing a row fails here until the number is changed too. A row lost in a merge is thus noticed
// at build time rather than when a page calls the command.
static_assert(kRowCount == 366);
// The three totals add up to the row count: 218 + 3 + 145 = 366. Together they catch a change of
// mode that leaves the number of rows alone. Turning one Sync row into an Async one, for instance,
// needs 219 and 144 here. Two opposite changes would cancel out, so the totals do not replace a
// look at the rows.
static_assert(count_mode(Async) == 218 && count_mode(Blocking) == 3 && count_mode(Sync) == 145);
// Makes the length limits a fact about the table and not just a habit. The group borders depend on
// it: with a name longer than the limit, the last slot of kLengthStart would not be the end of the
// index.
static_assert(std::ranges::all_of(kRows,
                                  [](const CommandRow& row) { return valid_name(row.name); }));
// Comes after the index is built, since names_unique() reads it. With this check passed, a name
// leads to at most one row, and the first match of the search is the only one.
static_assert(names_unique());

} // namespace

// The span refers to the constant array itself and copies no rows, so it stays valid for as long
// as the program runs and several threads may read it together. Rows come in the order they are
// written, grouped by owner, not in the order of the lookup index.
std::span<const CommandRow> command_table() { return kRows; }

// Finds a row by exact name, case included, and returns null for an unknown one, so a caller must
// test the result before using it. It allocates nothing and changes nothing. For perf_mark the
// length 9 selects places 0 to 2 of the index; the search meets perf_mark, then agent_ask, and
// settles on place 1, which holds row 5.
const CommandRow* find_command(std::string_view name) {
  // The length in bytes comes from the view, so the name need not end in a zero byte. It serves
  // both as a first filter and as the key into kLengthStart.
  const std::size_t length = name.size();
  // Must come before the index is used. A longer name would read kLengthStart past its end, as the
  // length is the subscript and one more is added to it below. No row is missed by returning
  // early, because the table holds no name outside these limits.
  if (length < kMinCommandName || length > kMaxCommandName) return nullptr;
  // Only a position is worked out here; nothing is read through the pointer yet. For a length that
  // no name has, it may already point to the first longer name, or to the end of the index.
  const auto* first = kByLength.data() + kLengthStart[length];
  // One past the last name of this length, so the range is half open. For 9 bytes it is place 3,
  // for 10 bytes place 9. Where no name has the length, both pointers are equal and the search
  // below ends at once without a compare.
  const auto* last = kByLength.data() + kLengthStart[length + 1];
  // Every name in [first, last) has `length` bytes, so ordering is plain byte order.
  const auto* it = std::lower_bound(first, last, name, [](std::uint16_t row, std::string_view key) {
    // The parameters differ in type, and their order is fixed by lower_bound, which passes the
    // element first and the sought value second. The element is a row position and must be turned
    // into a name through kRows. No length test is needed as in shorter_or_before(), since the
    // range holds a single length.
    return kRows[row].name < key;
  });
  // lower_bound gives the first name not less than the key, which need not be equal to it. For
  // perf_none it stops at sync_join, and the second test rejects that; for sync_quit it runs to
  // the end of the range. The end must be tested first, because there the pointer may lie beyond
  // the index or on a name of the next length.
  if (it == last || kRows[*it].name != name) return nullptr;
  // Two steps again: the iterator yields a row position, and that selects the row. The address
  // lies in the constant table, so it remains valid after the call, and the caller must not free
  // it.
  return &kRows[*it];
}

// Lists the commands whose row has a null body. Such a row still counts in the totals above and
// find_command() still returns it, so finding a row does not by itself prove that there is a
// function to call.
std::vector<std::string_view> pending_commands() {
  // Holds views, not copies of the text. They point at the names in the constant table, so they
  // outlive both this vector and the call.
  std::vector<std::string_view> names;
  // Goes through the table as written, so the result follows the grouping by owner rather than the
  // alphabet or the name length. Each row is visited once, so no name appears twice.
  for (const CommandRow& row : kRows)
    if (row.body == nullptr) names.push_back(row.name);
  // An empty result means that no row has a null body. The vector belongs to the caller and is
  // built afresh by a full pass on each call, unlike the span from command_table().
  return names;
}

} // namespace vorma::app
