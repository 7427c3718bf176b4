// The records the meeting view passes between its regions: the stored meeting
// and its transcript as the back end sends them, the live lines of the engine
// store, and the one detail value every region reads from the view's context.
//
//   const { meeting, segments, audioPlayer } = useMeetingDetailContext();
import type { LiveSegment } from '../../stores/engineReducer';

export type Id = string;

/** A meeting row as `db_get_meeting_chrome` and the library send it (fields read by the view). */
export interface MeetingRow {
  id: Id;
  title: string | null;
  state: string;
  startedAt: number | null;
  endedAt: number | null;
  source?: string | null;
  contentKind?: string | null;
  calendarEventId?: string | null;
  recurringSeriesId?: string | null;
  meetingUrl?: string | null;
  keepAudio?: boolean;
  micLocked?: boolean;
  systemLocked?: boolean;
  skipAutoRecord?: boolean;
  autoSummarize?: boolean | null;
  agentWorkspaceId?: Id | null;
  summaryProfileId?: Id | null;
  summaryPromptId?: Id | null;
  humanNotes?: string | null;
  [key: string]: unknown;
}

/** One voice on the meeting's roster. */
export interface RosterSpeaker {
  id: Id;
  label: string | null;
  /** Palette slot 1..24 (or a stored colour text of older rows). */
  color: number | string | null;
  notes?: string | null;
  [key: string]: unknown;
}

/** A transcript note (the `note` table's row). */
export interface NoteRecord {
  id: Id;
  meetingId: Id;
  segmentId: Id | null;
  text: string;
  startTime: number | null;
  createdAt: number;
  updatedAt: number;
  author?: string | null;
}

/** A screenshot row. */
export interface Screenshot {
  id: Id;
  meetingId: Id;
  startTime: number;
  path?: string;
  thumbnailPath?: string | null;
  ocrText?: string | null;
  width?: number | null;
  height?: number | null;
  createdAt?: number;
  [key: string]: unknown;
}

export interface TalkEntry {
  source: string;
  speakerId: Id | null;
  seconds: number;
}

export interface RunnerUp {
  speakerId: Id | null;
  speakerLabel: string | null;
  margin: number | null;
}

/** A stored transcript line (`db_fetch_segments`). */
export interface StoredSegment {
  id: Id;
  meetingId?: Id;
  source: string;
  text: string;
  startTime: number;
  endTime: number;
  speakerId: Id | null;
  speakerColor: number | string | null;
  assignmentKind: string | null;
  confidence: number | null;
  runnerUp: RunnerUp | null | unknown;
  wordTimings: string | null;
  important?: boolean;
  redacted?: boolean;
  speakerLabel?: string | null;
  /** Present on live lines only: "committed", "partial" or "pending". */
  state?: string;
  manualAssignment?: boolean;
}

/** Any line the transcript draws: stored, or live from the engine store. */
export type TranscriptLine = StoredSegment | (LiveSegment & { state: string });

/** The answer of `db_get_meeting_chrome`. */
export interface MeetingChrome {
  meeting: MeetingRow;
  speakers: RosterSpeaker[];
  notes: NoteRecord[];
  screenshots: Screenshot[];
  voiceRefSpeakerIds: Id[];
  learnedVoiceRefSpeakerIds: Id[];
  hintLocked: number;
  syncedFrom: string | null;
  talk: TalkEntry[];
  firstSegments: StoredSegment[];
}

export interface WordTiming {
  word: string;
  startTime: number;
  endTime: number;
}

// ---- the meeting's player ----------------------------------------------------

export interface AudioPlayerState {
  hasAudio: boolean;
  isLoaded: boolean;
  isProcessing: boolean;
  isPlaying: boolean;
  duration: number;
}

export interface AudioPlayerControls {
  play(): void;
  pause(): void;
  toggle(): void;
  /** Playback seconds. */
  seek(seconds: number): void;
  /** Seconds from the start of the meeting. */
  seekToMeetingTime(seconds: number): void;
  /** Seeks to a meeting time, then plays. */
  seekToSegment(seconds: number): void;
  stop(): void;
}

export interface AudioPlayer {
  state: AudioPlayerState;
  controls: AudioPlayerControls;
}

// ---- holders the regions fill for each other -------------------------------

export interface ScrollOptions {
  align?: 'start' | 'center' | 'end';
  behavior?: 'smooth' | 'auto';
  /** Extra pixels, as the transcript's "scroll to line" takes them. */
  offset?: number;
}

/** Filled by the transcript pane on screen; empty while none is. */
export interface TranscriptScrollHandle {
  scrollToSegment?: (segmentId: Id, options?: ScrollOptions) => boolean;
  scrollToScreenshot?: (screenshotId: Id, options?: ScrollOptions) => boolean;
  isSegmentVisible?: (segmentId: Id) => boolean;
  /** Set by the live pane: stops its automatic following of the bottom. */
  detachAutoScroll?: () => void;
  /** Set by the pane: switches to the transcript and shows the line nearest a time. */
  navigateToTime?: (seconds: number) => void;
}

/** Filled by the player bar while chapters can be edited. */
export interface ChapterEditorHandle {
  startChapterAt?: (seconds: number) => void;
}

/** Filled by the historical pane. */
export interface TranscriptActionsHandle {
  toggleImportant?: (segmentIds: Id[]) => void;
}

export interface Holder<T> {
  current: T;
}

// ---- the detail every region reads -----------------------------------------

export type Patch<T> = T | ((old: T) => T);

export interface MeetingDetailData {
  meetingId: Id;
  meeting: MeetingRow | null;
  segments: StoredSegment[];
  speakers: RosterSpeaker[];
  voiceRefSpeakerIds?: Id[];
  learnedVoiceRefSpeakerIds?: Id[];
  notes: NoteRecord[];
  screenshots: Screenshot[];
  hasAudio: boolean;
  loading: boolean;
  talkWhileLoading: TalkEntry[] | null;
  transcriptCatchingUp: boolean;
  /** The chrome as fetched (hintLocked, syncedFrom and the rest), or null before it arrives. */
  chrome: MeetingChrome | null;
  setMeeting(patch: Patch<MeetingRow>): void;
  setSpeakers(patch: Patch<RosterSpeaker[]>): void;
  setNotes(patch: Patch<NoteRecord[]>): void;
  setSegments(patch: Patch<StoredSegment[]>): void;
  setHasAudio(value: boolean): void;
}

export interface MeetingDetail extends MeetingDetailData {
  /** Which lines the screen shows and how (the frame fills it; absent outside the screen). */
  liveSource?: LiveSource;
  audioPlayer: AudioPlayer;
  humanNotesRef: Holder<string>;
  transcriptScroll: Holder<TranscriptScrollHandle>;
  chapterEditor: Holder<ChapterEditorHandle>;
  transcriptActions: Holder<TranscriptActionsHandle>;
}

/** The tabs of the meeting view, in their order. */
export type MeetingTab = 'transcript' | 'agenda' | 'notes' | 'actions' | 'summary' | 'insights' | 'media';

/** What the meeting view knows about the live recording of this meeting (the frame computes it). */
export interface LiveSource {
  isSessionActive: boolean;
  isLive: boolean;
  /** The engine's lines are the ones shown. */
  usesEngineSegments: boolean;
  /** The live pane is on screen instead of the historical one. */
  livePresentation: boolean;
  /** Imported from a file without microphone lines: one "Recorded audio" channel. */
  fromFile: boolean;
}
