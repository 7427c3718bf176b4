// Records for meeting-view tests, each with plain defaults that a test
// overrides field by field, so a case names only what it is about.
import { vi } from 'vitest';
import type { TranscriptMenuConfig } from '../transcript/menu/TranscriptContextMenu';
import type { AudioPlayer, MeetingChrome, MeetingDetail, MeetingRow, NoteRecord, RosterSpeaker, StoredSegment } from '../types';

export function meetingRow(over: Partial<MeetingRow> = {}): MeetingRow {
  return { id: 'm1', title: 'Weekly sync', state: 'ended', startedAt: 1_700_000_000, endedAt: 1_700_003_600, ...over };
}

export function chromeOf(meeting: MeetingRow = meetingRow(), over: Partial<MeetingChrome> = {}): MeetingChrome {
  return {
    meeting,
    speakers: [],
    notes: [],
    screenshots: [],
    voiceRefSpeakerIds: [],
    learnedVoiceRefSpeakerIds: [],
    hintLocked: 0,
    syncedFrom: null,
    talk: [],
    firstSegments: [],
    ...over,
  };
}

/** A stored transcript line (also a `TranscriptLine`: the view's lines add only optional fields). */
export function segment(id: string, text = '', over: Partial<StoredSegment> = {}): StoredSegment {
  return {
    id,
    source: 'microphone',
    text,
    startTime: 0,
    endTime: 1,
    speakerId: null,
    speakerColor: null,
    assignmentKind: null,
    confidence: null,
    runnerUp: null,
    wordTimings: null,
    ...over,
  };
}

export function noteRecord(over: Partial<NoteRecord> & { id: string }): NoteRecord {
  return { meetingId: 'm1', segmentId: null, text: '', startTime: null, createdAt: 1, updatedAt: 1, author: null, ...over };
}

export function rosterSpeaker(over: Partial<RosterSpeaker> & { id: string }): RosterSpeaker {
  return { label: null, color: null, ...over };
}

export function audioPlayerOf(state: Partial<AudioPlayer['state']> = {}, controls: Partial<AudioPlayer['controls']> = {}): AudioPlayer {
  return {
    state: { hasAudio: true, isLoaded: true, isProcessing: false, isPlaying: false, duration: 0, ...state },
    controls: { play() {}, pause() {}, toggle() {}, seek() {}, seekToMeetingTime() {}, seekToSegment() {}, stop() {}, ...controls },
  };
}

/** A meeting detail with no-op setters; the roster setter applies patches to `detail.speakers`. */
export function detailOf(over: Partial<MeetingDetail> = {}): MeetingDetail {
  const meeting = over.meeting ?? meetingRow({ title: 'Sync', startedAt: 1000, endedAt: 2000 });
  const detail: MeetingDetail = {
    meetingId: meeting.id,
    meeting,
    segments: [],
    speakers: [],
    voiceRefSpeakerIds: [],
    learnedVoiceRefSpeakerIds: [],
    notes: [],
    screenshots: [],
    hasAudio: true,
    loading: false,
    talkWhileLoading: null,
    transcriptCatchingUp: false,
    chrome: null,
    setMeeting: () => {},
    setSpeakers: (patch) => {
      detail.speakers = typeof patch === 'function' ? patch(detail.speakers) : patch;
    },
    setNotes: () => {},
    setSegments: () => {},
    setHasAudio: () => {},
    audioPlayer: audioPlayerOf(),
    humanNotesRef: { current: '' },
    transcriptScroll: { current: {} },
    chapterEditor: { current: {} },
    transcriptActions: { current: {} },
    ...over,
  };
  return detail;
}

/** The detail a transcript pane sees: no audio loaded, and a spy where a line asks to be played. */
export function paneDetail(meeting: Partial<MeetingRow>, over: Partial<MeetingDetail> = {}): MeetingDetail {
  return detailOf({
    meeting: meetingRow({ title: 'Weekly', startedAt: null, endedAt: null, ...meeting }),
    hasAudio: false,
    audioPlayer: audioPlayerOf({ hasAudio: false, isLoaded: false }, { seekToSegment: vi.fn() }),
    ...over,
  });
}

/** The answers of a plain ended meeting with its data in place. */
export function endedMeetingAnswers(meeting = meetingRow(), over: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    db_get_meeting_chrome: chromeOf(meeting),
    db_fetch_segments: [],
    db_list_meeting_participant_channels: [],
    db_list_meeting_tags: [],
    db_list_tags: [],
    audio_has_audio: true,
    perf_mark: null,
    ...over,
  };
}

/** A context menu's wiring with nothing marked and no-op actions, on the pane root the panes use. */
export function menuConfig(over: Partial<TranscriptMenuConfig> = {}): TranscriptMenuConfig {
  return {
    meetingId: 'm1',
    root: '[data-transcript-pane]',
    importantIds: new Set(),
    annotate: () => {},
    addNote: () => {},
    speakerAction: () => {},
    withSpeaker: new Set(),
    ...over,
  };
}
