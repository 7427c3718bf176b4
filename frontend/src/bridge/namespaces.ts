// The smaller bridge namespaces: one method per command or event.
import type { BridgeCore, Listener } from './core';
import type { Id } from './engine';

export function themeNamespace(b: BridgeCore) {
  return {
    getResolved: () => b.call<string>('theme_get_resolved'),
    onResolved: (cb: Listener<string>) => b.listen('theme:resolved', cb),
  };
}

export function llmNamespace(b: BridgeCore) {
  const c = b.call;
  return {
    summarize: (meetingId: Id, profileId?: Id | null, promptId?: Id | null, persistRecipe?: boolean) =>
      c('llm_summarize', { meetingId, profileId, promptId, persistRecipe }),
    cancel: (meetingId: Id) => b.fire('llm_cancel', { meetingId }),
    summarySnapshot: (meetingId: Id) => c('llm_summary_snapshot', { meetingId }),
    fetchChapters: (meetingId: Id) => c('llm_fetch_chapters', { meetingId }),
    updateChapters: (meetingId: Id, chapters: unknown) => c('llm_update_chapters', { meetingId, chapters }),
    regenerateChapters: (meetingId: Id) => c('llm_regenerate_chapters', { meetingId }),
    getInFlightContent: (meetingId: Id) => c('llm_get_in_flight_content', { meetingId }),
    isSummaryQueued: (meetingId: Id) => c<boolean>('llm_is_summary_queued', { meetingId }),
    updateSummaryContent: (meetingId: Id, content: string) =>
      c('llm_update_summary_content', { meetingId, content }),
    onStarted: (cb: Listener) => b.listen('llm:started', cb),
    onToken: (cb: Listener) => b.listen('llm:token', cb),
    onComplete: (cb: Listener) => b.listen('llm:complete', cb),
    onError: (cb: Listener) => b.listen('llm:error', cb),
    onCancelled: (cb: Listener) => b.listen('llm:cancelled', cb),
    onModelProgress: (cb: Listener) => b.listen('llm:model-progress', cb),
    onAutoSummarizeStarted: (cb: Listener) => b.listen('llm:auto-summarize-started', cb),
    onSummaryQueued: (cb: Listener) => b.listen('llm:summary-queued', cb),
    onAutoSummarizeSkipped: (cb: Listener) => b.listen('llm:auto-summarize-skipped', cb),
    onTitleUpdated: (cb: Listener) => b.listen('meeting:title_updated', cb),
  };
}

export function permissionsNamespace(b: BridgeCore) {
  const c = b.call;
  return {
    requestMicAccess: () => c('permissions_request_mic_access'),
    openMicSettings: () => c('permissions_open_mic_settings'),
    openSystemAudioSettings: () => c('permissions_open_system_audio_settings'),
    requestSystemAudioAccess: () => c('permissions_request_system_audio_access'),
    requestAccessibility: () => c('permissions_request_accessibility'),
    openKeyboardSettings: () => c('permissions_open_keyboard_settings'),
    getEngineStatus: () => c('permissions_get_engine_status'),
    recheck: () => c('permissions_recheck'),
  };
}

export function updaterNamespace(b: BridgeCore) {
  return {
    onUpdateStaged: (cb: Listener) => b.listen('updater:update-staged', cb),
    installUpdate: () => b.fire('updater_install'),
    downloadAndInstall: () => b.call('updater_download_and_install'),
    checkForUpdates: () => b.call('updater_check_for_updates'),
  };
}

export interface RendererErrorArgs {
  level: string;
  message: string;
  source: string;
  componentStack: string | null;
}

export function appNamespace(b: BridgeCore) {
  const c = b.call;
  return {
    revealLogs: () => c('app_reveal_logs'),
    getEnvironment: () => c('app_get_environment'),
    setViewedMeeting: (meetingId: Id | null) => c('app_set_viewed_meeting', { meetingId }),
    drainEnrolReceipts: () => c('drain_enrol_receipts'),
    // A report that cannot be delivered is dropped.
    logRendererError: (report: RendererErrorArgs) =>
      c('app_log_renderer_error', { ...report }).then(
        () => {},
        () => {},
      ),
    getDiagnosticReport: () => c('app_get_diagnostic_report'),
  };
}

export function fileExportNamespace(b: BridgeCore) {
  const c = b.call;
  return {
    actionPointsMarkdown: (meetingId: Id) => c<string>('export_action_points_markdown', { meetingId }),
    composeMeeting: (meetingId: Id, templateId: Id | null = null) =>
      c('export_compose_meeting', { meetingId, templateId }),
    previewTemplate: (body: string) => c('export_preview_template', { body }),
    previewSubfolder: (template: string, startedAt: number) =>
      c('export_preview_subfolder', { template, startedAt }),
    saveMeeting: (meetingId: Id, templateId: Id | null, format: string) =>
      c('export_save_meeting', { meetingId, templateId, format }),
    pickDirectory: () => c('export_pick_directory'),
    openFile: (filePath: string) => c('export_open_file', { filePath }),
    revealFile: (filePath: string) => c('export_reveal_file', { filePath }),
    runBatch: (actionId: Id) => c('export_batch', { actionId }),
    onBatchProgress: (cb: Listener) => b.listen('export:batch-progress', cb),
    runAction: (meetingId: Id, actionId: Id) => c('export_run_action', { meetingId, actionId }),
    onActionFailed: (cb: Listener) => b.listen('actions:failed', cb),
  };
}

export function notificationsNamespace(b: BridgeCore) {
  const c = b.call;
  const emit = (event: string, payload: unknown) => {
    try {
      b.emit(event, payload);
    } catch (error) {
      console.error(`[bridge] ${event} failed:`, error);
    }
  };
  return {
    getData: (id: Id) => c('notification_get_data', { id }),
    slotAssignment: (slot: number) => c('notification_slot_assignment', { slot }),
    showTest: () => c('notification_show_test'),
    ready: (id: Id) => emit('notification:ready', { id }),
    click: (id: Id, actionId: Id | null = null) => emit('notification:click', { id, actionId }),
    dismiss: (id: Id) => emit('notification:dismiss', { id }),
  };
}

export function audioNamespace(b: BridgeCore) {
  const c = b.call;
  return {
    listInputDevices: (showAll?: boolean) => c('audio_list_input_devices', { showAll }),
    listOutputDevices: () => c('audio_list_output_devices'),
    clearDeviceSelection: (selections: unknown) => c('audio_clear_device_selection', { selections }),
    isProcessing: (meetingId: Id) => c<boolean>('audio_is_processing', { meetingId }),
    hasAudio: (meetingId: Id) => c<boolean>('audio_has_audio', { meetingId }),
    deleteAudio: (meetingId: Id) => c('audio_delete_audio', { meetingId }),
    openFolder: (meetingId: Id) => c('audio_open_folder', { meetingId }),
    onAudioAvailable: (cb: Listener) => b.listen('audio:available', cb),
    onAudioProcessed: (cb: Listener) => b.listen('audio:processed', cb),
    onAudioDeleted: (cb: Listener) => b.listen('audio:deleted', cb),
  };
}

export function webhookNamespace(b: BridgeCore) {
  const c = b.call;
  return {
    test: (
      url: string,
      method: string,
      authHeader: string | null,
      headers: unknown,
      body: string | null,
      contentType: string | null,
      tlsVerification: unknown,
    ) => c('webhook_test', { url, method, authHeader, headers, body, contentType, tlsVerification }),
    getAuthHeader: (actionId: Id) => c('settings_get_webhook_auth', { actionId }),
    hasAuthHeader: (actionId: Id) => c<boolean>('settings_has_webhook_auth', { actionId }),
    setAuthHeader: (actionId: Id, value: string | null) =>
      c('settings_set_webhook_auth', { actionId, value }),
    getHeaders: (actionId: Id) => c('settings_get_webhook_headers', { actionId }),
    setHeaders: (actionId: Id, headers: unknown) => c('settings_set_webhook_headers', { actionId, headers }),
  };
}

export function feedbackNamespace(b: BridgeCore) {
  return { submit: (input: unknown) => b.call('feedback_submit', { input }) };
}

export function callAppsNamespace(b: BridgeCore) {
  return {
    list: () => b.call('call_apps_list'),
    apply: (change: unknown, linkGeneration: number | null = null) =>
      b.call('call_apps_apply', { change, linkGeneration }),
    pick: () => b.call('call_apps_pick'),
  };
}

export function hotkeyNamespace(b: BridgeCore) {
  return {
    pause: () => b.call('hotkey_pause'),
    resume: () => b.call('hotkey_resume'),
    status: () => b.call('hotkey_status'),
  };
}

export function dictationNamespace(b: BridgeCore) {
  const c = b.call;
  return {
    toggle: () => c('dictation_toggle'),
    cancel: () => c('dictation_cancel'),
    setVariant: (variant: string) => c('dictation_set_variant', { variant }),
    setDestination: (destination: string) => c('dictation_set_destination', { destination }),
    activeControls: () => c('dictation_active_controls'),
    blocked: () => c('dictation_blocked'),
    revealPanel: (epoch: number) => c('dictation_reveal_panel', { epoch }),
    refine: (id: Id, source: string, profileId: Id | null) => c('refine_dictation', { id, source, profileId }),
    listRunningApps: () => c('dictation_list_running_apps'),
  };
}

export function calendarNamespace(b: BridgeCore) {
  const c = b.call;
  return {
    requestAccess: () => c('calendar_request_access'),
    listConferencingProviders: () => c<string[]>('calendar_list_conferencing_providers'),
    getPermission: () => c('calendar_get_permission'),
    recheckPermission: () => c('calendar_recheck_permission'),
    listConnections: () => c<unknown[]>('calendar_list_connections'),
    connectOAuth: (kind: string) => c('calendar_connect_oauth', { kind }),
    reconnectOAuth: (connectionId: Id) => c('calendar_reconnect_oauth', { connectionId }),
    connectApple: () => c('calendar_connect_apple'),
    disconnect: (connectionId: Id) => c('calendar_disconnect', { connectionId }),
    setCalendarSelected: (connectionId: Id, calendarId: Id, selected: boolean) =>
      c('calendar_set_calendar_selected', { connectionId, calendarId, selected }),
    listConnectionCalendars: (connectionId: Id) =>
      c('calendar_list_connection_calendars', { connectionId }),
    refreshConnectionCalendars: (connectionId: Id) =>
      c('calendar_refresh_connection_calendars', { connectionId }),
    onStatus: (cb: Listener) => b.listen('calendar:status', cb),
    onPermission: (cb: Listener) => b.listen('calendar:permission', cb),
    joinAndRecord: (meetingId: Id) => c('calendar_join_and_record', { meetingId }),
    copyJoinLink: (meetingId: Id) => c('calendar_copy_join_link', { meetingId }),
    scanExcluded: (patterns: string[]) => c('calendar_scan_excluded', { patterns }),
    deleteExcluded: (patterns: string[]) => c('calendar_delete_excluded', { patterns }),
  };
}

export function mcpNamespace(b: BridgeCore) {
  return {
    serverPath: () => b.call('mcp_server_path'),
    remoteStatus: () => b.call('remote_mcp_status'),
    requestCode: () => b.call('remote_mcp_request_code'),
    revoke: (id: Id) => b.call('remote_mcp_revoke', { id }),
    onRemoteStatus: (cb: Listener) => b.listen('remote-mcp:status', cb),
  };
}

export function syncNamespace(b: BridgeCore) {
  const c = b.call;
  return {
    available: () => c<boolean>('sync_available'),
    status: () => c('sync_status'),
    onStatus: (cb: Listener) => b.listen('sync:status', cb),
    turnOn: (deviceName: string) => c('sync_turn_on', { deviceName }),
    enable: (deviceName: string) => c('sync_enable', { deviceName }),
    startPairing: () => c('sync_start_pairing'),
    startPhonePairing: () => c('sync_start_phone_pairing'),
    confirmPairing: () => c('sync_confirm_pairing'),
    cancelPairing: () => c('sync_cancel_pairing'),
    join: (label: string, code: string, deviceName: string) => c('sync_join', { label, code, deviceName }),
    removeDevice: (id: Id) => c('sync_remove_device', { id }),
    reset: () => c('sync_reset'),
    leave: () => c('sync_leave'),
    noticesSeen: () => c('sync_notices_seen'),
    resendMeeting: (meetingId: Id) => c('sync_resend_meeting', { meetingId }),
  };
}

export function liveCallNamespace(b: BridgeCore) {
  return {
    start: (meetingId: Id | null = null) => b.call('live_call_start', { meetingId }),
    agenda: (meetingId: Id) => b.call('live_call_agenda', { meetingId }),
  };
}

export function linksNamespace(b: BridgeCore) {
  return { openUrl: (url: string) => b.call('open_external_url', { url }) };
}

export function windowControlsNamespace(b: BridgeCore) {
  return {
    minimize: () => b.call('window_minimize'),
    toggleMaximize: () => b.call('window_toggle_maximize'),
    close: () => b.call('window_close'),
    isMaximized: () => b.call<boolean>('window_is_maximized'),
    onMaximizedChanged: (cb: Listener<boolean>) => b.listen('window:maximized', cb),
  };
}
