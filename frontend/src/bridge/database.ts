// `window.database`: the library's meetings, transcripts, speakers, tags,
// notes, action points, dictations and insights.
import type { BridgeCore, Listener } from './core';
import type { Id } from './engine';

/** A change to an action point: a field left out stays as it is; `assigneeSpeakerId: null` clears it. */
export interface ActionPointChange {
  description?: string;
  status?: string;
  assigneeSpeakerId?: Id | null;
}

export interface SpeakerEmailBinding {
  speakerId: Id;
  email: string;
  suggestedLabel?: string | null;
  forceMove?: boolean;
}

export interface TranscriptCorrection {
  segmentId: Id;
  from: string;
  term: string;
  startUtf16: number;
  endUtf16: number;
  replaceAll: boolean;
}

/** The arguments of an action point update: clearing the assignee is said explicitly. */
export function actionPointUpdateArgs(id: Id, change: ActionPointChange): Record<string, unknown> {
  const clears = 'assigneeSpeakerId' in change && change.assigneeSpeakerId === null;
  return {
    id,
    description: change.description ?? null,
    status: change.status ?? null,
    assigneeSpeakerId: clears ? null : (change.assigneeSpeakerId ?? null),
    clearAssignee: clears,
  };
}

export function databaseNamespace(b: BridgeCore) {
  const c = b.call;
  return {
    fetchMeetings: () => c('db_fetch_meetings'),
    fetchMeeting: (id: Id) => c('db_fetch_meeting', { id }),
    fetchSeriesHistory: (meetingId: Id) => c('db_fetch_series_history', { meetingId }),
    deleteMeeting: (id: Id) => c('db_delete_meeting', { id }),
    mergeIntoPrevious: (meetingId: Id) => c('db_merge_into_previous', { meetingId }),
    mergeWithNext: (meetingId: Id) => c('db_merge_with_next', { meetingId }),
    splitMeeting: (meetingId: Id, segmentId: Id) => c('db_split_meeting', { meetingId, segmentId }),
    createManualMeeting: (
      title: string,
      startedAt: number,
      durationMinutes: number | null,
      notes: string | null,
      meetingUrl: string | null,
    ) => c('db_create_manual_meeting', { title, startedAt, durationMinutes, notes, meetingUrl }),
    fetchUpcomingMeetings: () => c('db_fetch_upcoming_meetings'),
    updateMeetingTitle: (id: Id, title: string) => c('db_update_meeting_title', { id, title }),
    updateMeetingNotes: (id: Id, notes: string) => c('db_update_meeting_notes', { id, notes }),
    setMeetingKeepAudio: (id: Id, keep: boolean) => c('db_set_meeting_keep_audio', { id, keep }),
    setMeetingSkipAutoRecord: (id: Id, skip: boolean) =>
      c('db_set_meeting_skip_auto_record', { id, skip }),
    setMeetingSummaryRecipe: (meetingId: Id, summaryProfileId: Id | null, summaryPromptId: Id | null) =>
      c('db_set_meeting_summary_recipe', { meetingId, summaryProfileId, summaryPromptId }),
    setMeetingAgentWorkspace: (meetingId: Id, agentWorkspaceId: Id | null) =>
      c('db_set_meeting_agent_workspace', { meetingId, agentWorkspaceId }),
    setMeetingSummaryPlan: (meetingId: Id, plan: unknown) =>
      c('db_set_meeting_summary_plan', { meetingId, plan }),
    paletteSearch: (query: string) => c('db_palette_search', { query }),
    searchMeetings: (query?: string | null, filters?: unknown) =>
      c('db_search_meetings', { query, filters }),
    getFormattedTranscript: (meetingId: Id, options?: unknown) =>
      c('db_get_formatted_transcript', { meetingId, options }),
    getMeetingChrome: (meetingId: Id) => c('db_get_meeting_chrome', { meetingId }),
    fetchSegments: (meetingId: Id) => c('db_fetch_segments', { meetingId }),
    fetchImports: () => c('db_fetch_imports'),
    promoteImportToMeeting: (id: Id, startedAt: number) =>
      c('db_promote_import_to_meeting', { id, startedAt }),
    demoteMeetingToImport: (id: Id) => c('db_demote_meeting_to_import', { id }),
    fetchLinkCandidates: (meetingId: Id) => c('db_fetch_link_candidates', { meetingId }),
    unlinkMeetingCalendar: (meetingId: Id) => c('calendar_unlink_meeting', { meetingId }),
    undoCalendarLinkChange: (meetingId: Id) => c('calendar_undo_link_change', { meetingId }),
    hasPendingCalendarUndo: (meetingId: Id) => c('calendar_has_pending_undo', { meetingId }),
    linkMeetingToScheduled: (meetingId: Id, scheduledMeetingId: Id) =>
      c('calendar_link_meeting', { meetingId, scheduledMeetingId }),
    moveCalendarLink: (meetingId: Id, holderId: Id, eventKey: string) =>
      c('calendar_move_link', { meetingId, holderId, eventKey }),
    insertNote: (note: unknown) => c('db_insert_note', { note }),
    updateNote: (id: Id, text: string, startTime?: number | null, segmentId?: Id | null) =>
      c('db_update_note', { id, text, startTime, segmentId }),
    deleteNote: (id: Id) => c('db_delete_note', { id }),
    listActionPointsForMeeting: (meetingId: Id) =>
      c('db_list_action_points_for_meeting', { meetingId }),
    createActionPoint: (meetingId: Id, description: string, assigneeSpeakerId?: Id | null) =>
      c('db_create_action_point', { meetingId, description, assigneeSpeakerId }),
    updateActionPoint: (id: Id, change: ActionPointChange) =>
      c('db_update_action_point', actionPointUpdateArgs(id, change)),
    deleteActionPoint: (id: Id) => c('db_delete_action_point', { id }),
    updateSegmentText: (segmentId: Id, text: string, wordTimings?: unknown) =>
      c('db_update_segment_text', { segmentId, text, wordTimings: wordTimings ?? null }),
    splitSegment: (segmentId: Id, newId: Id, textBefore: string, textAfter: string, splitOffset: number) =>
      c('db_split_segment', { segmentId, newId, textBefore, textAfter, splitOffset }),
    mergeSegments: (absorbingId: Id, deletedId: Id) => c('db_merge_segments', { absorbingId, deletedId }),
    deleteSegment: (segmentId: Id) => c('db_delete_segment', { segmentId }),
    updateSegmentAnnotations: (segmentId: Id, important: boolean, redacted: boolean) =>
      c('db_update_segment_annotations', { segmentId, important, redacted }),
    reassignSegmentSpeaker: (segmentId: Id, speakerId: Id) =>
      c('db_reassign_segment_speaker', { segmentId, speakerId }),
    previewSegmentReassignment: (segmentId: Id, speakerId: Id) =>
      c('db_preview_segment_reassignment', { segmentId, speakerId }),
    rankSpeakersForSegment: (segmentId: Id) => c('db_rank_speakers_for_segment', { segmentId }),
    unassignSegmentSpeaker: (segmentId: Id) => c('db_unassign_segment_speaker', { segmentId }),
    noteSegmentTap: (segmentId: Id) => c('db_note_segment_tap', { segmentId }),
    bulkUnassignSpeakerSegments: (meetingId: Id, speakerId: Id) =>
      c('db_bulk_unassign_speaker_segments', { meetingId, speakerId }),
    findSpeakers: (filters?: unknown) => c('db_find_speakers', { filters }),
    renameSpeaker: (speakerId: Id, label: string) => c('db_rename_speaker', { speakerId, label }),
    createSpeaker: (label: string) => c('db_create_speaker', { label }),
    getUserSpeaker: () => c('db_get_user_speaker'),
    upsertUserSpeaker: (label: string) => c('db_upsert_user_speaker', { label }),
    fetchMeetingSpeakerRoster: () => c('db_fetch_meeting_speaker_roster'),
    listSpeakers: (query?: string | null) => c('db_list_speakers', { query }),
    getSpeakerDetail: (speakerId: Id) => c('db_get_speaker_detail', { speakerId }),
    updateSpeakerNotes: (speakerId: Id, notes: string) =>
      c('db_update_speaker_notes', { speakerId, notes }),
    setSpeakerColor: (speakerId: Id, color: number | string) => c('db_set_speaker_color', { speakerId, color }),
    deleteSpeaker: (speakerId: Id, reassignTo?: Id | null) =>
      c('db_delete_speaker', { speakerId, reassignTo: reassignTo ?? null }),
    scanSpeakerMeetings: (speakerId: Id) => c('db_scan_speaker_meetings', { speakerId }),
    addSpeakerToMeetings: (speakerId: Id, meetingIds: Id[]) =>
      c('db_add_speaker_to_meetings', { speakerId, meetingIds }),
    bindSpeakerEmail: (binding: SpeakerEmailBinding) =>
      c('db_bind_speaker_email', {
        speakerId: binding.speakerId,
        email: binding.email,
        suggestedLabel: binding.suggestedLabel ?? null,
        forceMove: binding.forceMove ?? false,
      }),
    unbindSpeakerEmail: (email: string) => c('db_unbind_speaker_email', { email }),
    getSpeakerEmails: (speakerId: Id) => c('db_get_speaker_emails', { speakerId }),
    listContactEmails: () => c('db_list_contact_emails'),
    dismissCandidate: (meetingId: Id, speakerId: Id) =>
      c('db_dismiss_candidate', { meetingId, speakerId }),
    acceptCandidate: (meetingId: Id, speakerId: Id) => c('db_accept_candidate', { meetingId, speakerId }),
    listRowMaybes: () => c('db_list_row_maybes'),
    listCandidateSuggestions: (meetingId: Id) => c('db_list_candidate_suggestions', { meetingId }),
    copyCloseness: (meetingId: Id) => c('db_copy_closeness', { meetingId }),
    getLockProposal: (meetingId: Id) => c('db_get_lock_proposal', { meetingId }),
    acceptLockProposal: (meetingId: Id) => c('db_accept_lock_proposal', { meetingId }),
    dismissLockProposal: (meetingId: Id) => c('db_dismiss_lock_proposal', { meetingId }),
    listMeetingParticipantChannels: (meetingId: Id) =>
      c('db_list_meeting_participant_channels', { meetingId }),
    setMeetingParticipantChannel: (meetingId: Id, speakerId: Id, channel: string | null) =>
      c('db_set_meeting_participant_channel', { meetingId, speakerId, channel }),
    addMeetingParticipant: (meetingId: Id, speakerId: Id) =>
      c('db_add_meeting_participant', { meetingId, speakerId }),
    listMeetingParticipants: (meetingId: Id) => c('db_list_meeting_participants', { meetingId }),
    setMeetingChannelLocked: (meetingId: Id, channel: string, locked: boolean) =>
      c('db_set_meeting_channel_locked', { meetingId, channel, locked }),
    listGlobalVocabulary: () => c('db_list_global_vocabulary'),
    setGlobalVocabulary: (terms: unknown[]) => c('db_set_global_vocabulary', { terms }),
    getTranscriptCorrectionOptions: (segmentId: Id, from: string) =>
      c('db_get_transcript_correction_options', { segmentId, from }),
    correctTranscriptSpan: (request: TranscriptCorrection) =>
      c('db_correct_transcript_span', { request }),
    listTags: () => c('db_list_tags'),
    listTagsWithUsage: () => c('db_list_tags_with_usage'),
    createTag: (name: string) => c('db_create_tag', { name }),
    renameTag: (tagId: Id, name: string) => c('db_rename_tag', { tagId, name }),
    deleteTag: (tagId: Id) => c('db_delete_tag', { tagId }),
    listMeetingTags: (meetingId: Id) => c('db_list_meeting_tags', { meetingId }),
    listTagsForMeetings: (meetingIds: Id[]) => c('db_list_tags_for_meetings', { meetingIds }),
    addMeetingTag: (meetingId: Id, tagId: Id) => c('db_add_meeting_tag', { meetingId, tagId }),
    removeMeetingTag: (meetingId: Id, tagId: Id) => c('db_remove_meeting_tag', { meetingId, tagId }),
    listSpeakerGroups: () => c('db_list_speaker_groups'),
    createSpeakerGroup: (name: string, speakerId?: Id | null) =>
      c('db_create_speaker_group', { name, speakerId: speakerId ?? null }),
    renameSpeakerGroup: (groupId: Id, name: string) => c('db_rename_speaker_group', { groupId, name }),
    deleteSpeakerGroup: (groupId: Id) => c('db_delete_speaker_group', { groupId }),
    addSpeakerToGroup: (groupId: Id, speakerId: Id) =>
      c('db_add_speaker_to_group', { groupId, speakerId }),
    removeSpeakerFromGroup: (groupId: Id, speakerId: Id) =>
      c('db_remove_speaker_from_group', { groupId, speakerId }),
    listGroupVocabTerms: (groupId: Id) => c('db_list_group_vocab_terms', { groupId }),
    setGroupVocabTerms: (groupId: Id, terms: string[]) =>
      c('db_set_group_vocab_terms', { groupId, terms }),
    getVoiceReferences: (speakerId: Id) => c('db_get_voice_references', { speakerId }),
    deleteVoiceReference: (speakerId: Id, slot: number) =>
      c('db_delete_voice_reference', { speakerId, slot }),
    getVoiceReferenceAudio: (speakerId: Id, slot: number) =>
      c('db_get_voice_reference_audio', { speakerId, slot }),
    listVoiceRefCandidates: (speakerId: Id) => c('db_list_voice_ref_candidates', { speakerId }),
    addVoiceRefFromSegment: (segmentId: Id, speakerId: Id) =>
      c('db_add_voice_ref_from_segment', { segmentId, speakerId }),
    listUnreviewedVoiceRefs: () => c('db_list_unreviewed_voice_refs'),
    markVoiceRefReviewed: (speakerId: Id, slot: number) =>
      c('db_mark_voice_ref_reviewed', { speakerId, slot }),
    listUnassignedClips: () => c('db_list_unassigned_clips'),
    meetingVoices: (meetingId: Id) => c('db_meeting_voices', { meetingId }),
    identifyUnassignedClip: (segmentId: Id, speakerId: Id, reviewed: boolean) =>
      c('db_identify_unassigned_clip', { segmentId, speakerId, reviewed }),
    createSpeakerAndIdentifyClip: (label: string, segmentId: Id, reviewed: boolean) =>
      c('db_create_speaker_and_identify_clip', { label, segmentId, reviewed }),
    dismissUnassignedClip: (segmentId: Id, verdict: string) =>
      c('db_dismiss_unassigned_clip', { segmentId, verdict }),
    unclaimedLines: (meetingId: Id) => c('db_unclaimed_lines', { meetingId }),
    dismissUnclaimedLines: (meetingId: Id, channel: string, speakerId: Id | null) =>
      c('db_dismiss_unclaimed_lines', { meetingId, channel, speakerId }),
    confirmUnclaimedLines: (meetingId: Id, channel: string, speakerId: Id, segmentIds: Id[]) =>
      c('db_confirm_unclaimed_lines', { meetingId, channel, speakerId, segmentIds }),
    listDictations: () => c('db_list_dictations'),
    deleteDictation: (id: Id) => c('db_delete_dictation', { id }),
    clearDictations: () => c('db_clear_dictations'),
    fetchInsights: (range: unknown) => c('db_fetch_insights', { range }),
    fetchInsightsMeetings: (range: unknown, selection: unknown) =>
      c('db_insights_meetings', { range, selection }),
    fetchMeetingInsights: (meetingId: Id) => c('db_fetch_meeting_insights', { meetingId }),
    resetInsightsData: () => c('db_reset_insights_data'),
    // Speaker attribution as it happens, for views that show stored lines.
    onSpeakerAssigned: (cb: Listener) => b.listen('speaker:assigned', cb),
    onSpeakerBatchAssigned: (cb: Listener) => b.listen('speaker:batch_assigned', cb),
    onSpeakerUnassigned: (cb: Listener) => b.listen('speaker:unassigned', cb),
  };
}
