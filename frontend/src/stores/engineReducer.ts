// The engine store's state and its one pure reducer: the live recording, its
// transcript and imports as the front end sees them.
//   const next = engineReducer(state, { type: 'modelsReady' })

import { isRecord, num, str } from './backend';
import { derivedFrom, keptThen } from './listLineage';
import { firstIndexOf, idsUnique, keepIndex, keepIndexAppended } from './segmentIndex';

export type Id = string;

export interface ModelStatus {
  model: string;
  phase: string;
  progress: number;
}

export interface LiveSegment {
  id: Id;
  source: string;
  state: 'pending' | 'committed';
  text: string;
  startTime: number;
  endTime: number;
  speakerId: Id | null;
  speakerLabel: string | null;
  speakerColor: string | number | null;
  assignmentKind: string | null;
  manualAssignment: boolean;
  confidence: number | null;
  runnerUp: unknown;
  wordTimings: string | null;
  important?: boolean;
  redacted?: boolean;
}

export interface SessionOutcome {
  meetingId: Id;
  discarded: boolean;
  isImport: boolean;
}

export interface ImportProgress {
  meetingId: Id;
  totalMs: number;
  fileName: string;
  title: string;
  sizeBytes: number;
  startedAtMs: number;
  fromPhone: boolean;
  /** Audio processed before this page learned of the import (it loaded while the import ran); 0 from its start. */
  processedBeforeMs: number;
}

/** How far the import has got, in milliseconds of its file: its furthest committed line, or what it had reached when this page learned of it. */
export function importProcessedMs(progress: ImportProgress, segments: readonly LiveSegment[]): number {
  let furthest = 0;
  for (const s of segments) if (s.state === 'committed' && s.endTime > furthest) furthest = s.endTime;
  return Math.max(progress.processedBeforeMs, furthest * 1000);
}

export interface ImportBatch {
  position?: number;
  total?: number;
  waiting?: string | null;
  queued?: { id: Id; title?: string; fileName?: string }[];
  [key: string]: unknown;
}

export type PendingTransition = 'starting' | 'stopping';

export interface PendingStart {
  meetingId: Id;
  cancellable: boolean;
}

export interface EngineState {
  modelStatuses: ModelStatus[];
  modelsReady: boolean;
  isSessionActive: boolean;
  segments: LiveSegment[];
  error: string | null;
  errorKind: string | null;
  activeMeetingId: Id | null;
  healthWarnings: unknown[];
  sessionStartedAt: number | null;
  lastSessionOutcome: SessionOutcome | null;
  importProgress: ImportProgress | null;
  importBatch: ImportBatch | null;
  pendingTransition: PendingTransition | null;
  pendingStart: PendingStart | null;
}

export const initialEngineState: EngineState = {
  modelStatuses: [],
  modelsReady: false,
  isSessionActive: false,
  segments: [],
  error: null,
  errorKind: null,
  activeMeetingId: null,
  healthWarnings: [],
  sessionStartedAt: null,
  lastSessionOutcome: null,
  importProgress: null,
  importBatch: null,
  pendingTransition: null,
  pendingStart: null,
};

export interface SpeakerAssignment {
  segmentId: Id;
  speakerId: Id;
  speakerLabel: string | null;
  speakerColor?: string | number | null;
  assignmentKind?: string | null;
  confidence?: number | null;
  runnerUp?: unknown;
  manualAssignment?: boolean;
}

export type EngineAction =
  | { type: 'modelProgress'; model: string; phase: string; progress: number }
  | { type: 'modelsReady' }
  | { type: 'sessionStarted'; meetingId: Id | null; startedAt: number | null; isResume: boolean }
  | { type: 'segmentsLoaded'; segments: LiveSegment[] }
  | { type: 'sessionStopped'; meetingId: Id | null; discarded?: boolean; isImport?: boolean }
  | { type: 'importStarted'; progress: ImportProgress }
  /** An import already running when this page loaded: its lines so far are kept. */
  | { type: 'importFound'; progress: ImportProgress }
  | { type: 'importEnded' }
  | { type: 'importBatch'; batch: ImportBatch | null }
  | { type: 'utterance'; utterance: unknown }
  | { type: 'speakerBatchAssigned'; assignments: SpeakerAssignment[]; unassignments: Id[] }
  | { type: 'speakerUnassigned'; segmentId: Id }
  | { type: 'speakerReassigned'; from: Id; to: Id | null; label: string | null }
  | { type: 'speakerRenamed'; speakerId: Id; label: string }
  | { type: 'segmentPatched'; id: Id; patch: Partial<LiveSegment> }
  | { type: 'segmentInserted'; afterId: Id; segment: LiveSegment }
  | { type: 'segmentDeleted'; id: Id }
  | { type: 'error'; message: string; kind: string | null }
  | { type: 'engineRestarting' }
  | { type: 'healthWarning'; warning: unknown };

const noSpeaker = {
  speakerId: null,
  speakerLabel: null,
  speakerColor: null,
  assignmentKind: null,
  manualAssignment: false,
  confidence: null,
  runnerUp: null,
} satisfies Partial<LiveSegment>;

type SpeakerFields = Pick<
  LiveSegment,
  | 'speakerId'
  | 'speakerLabel'
  | 'speakerColor'
  | 'assignmentKind'
  | 'manualAssignment'
  | 'confidence'
  | 'runnerUp'
>;

const speakerFieldsOf = (s: LiveSegment): SpeakerFields => ({
  speakerId: s.speakerId,
  speakerLabel: s.speakerLabel,
  speakerColor: s.speakerColor,
  assignmentKind: s.assignmentKind,
  manualAssignment: s.manualAssignment,
  confidence: s.confidence,
  runnerUp: s.runnerUp,
});

/** A live segment from the utterance payload of `engine:event`. */
export function segmentFromUtterance(u: Record<string, unknown>): LiveSegment {
  const speaker = isRecord(u.speaker) ? u.speaker : null;
  const startTime = num(u.startTime) ?? 0;
  const kind = speaker ? str(speaker.kind) : null;
  const timings = u.wordTimings;
  const color = speaker?.speakerColor;
  return {
    id: String(u.id),
    source: str(u.source) ?? '',
    state: u.state === 'committed' ? 'committed' : 'pending',
    text: str(u.text) ?? '',
    startTime,
    endTime: num(u.endTime) ?? startTime,
    speakerId: speaker ? str(speaker.speakerId) : null,
    speakerLabel: speaker ? str(speaker.speakerLabel) : null,
    speakerColor: typeof color === 'string' || typeof color === 'number' ? color : null,
    assignmentKind: kind,
    manualAssignment: kind === 'manual',
    confidence: speaker ? num(speaker.confidence) : null,
    runnerUp: speaker?.runnerUp ?? null,
    wordTimings:
      timings == null ? null : typeof timings === 'string' ? timings : JSON.stringify(timings),
  };
}

function mapSegments(
  state: EngineState,
  fn: (s: LiveSegment) => LiveSegment,
): EngineState {
  let firstChanged = -1;
  const segments = state.segments.map((s, i) => {
    const next = fn(s);
    if (next !== s && firstChanged < 0) firstChanged = i;
    return next;
  });
  if (firstChanged < 0) return state;
  keepIndex(state.segments, segments);
  derivedFrom(segments, state.segments, firstChanged);
  return { ...state, segments };
}

/**
 * `mapSegments` for the segments of one id, found without a walk where the
 * list holds every id once, since a live meeting patches one of its
 * thousands of lines many times a minute.
 */
function changeById(state: EngineState, id: Id, change: (s: LiveSegment) => LiveSegment): EngineState {
  const list = state.segments;
  let segments: LiveSegment[] | null = null;
  let first = -1;
  if (idsUnique(list)) {
    const i = firstIndexOf(list, id);
    if (i >= 0) {
      segments = list.slice();
      segments[i] = change(list[i]!);
      first = i;
    }
  } else {
    for (let i = 0; i < list.length; i++) {
      if (list[i]!.id !== id) continue;
      segments ??= list.slice();
      segments[i] = change(list[i]!);
      if (first < 0) first = i;
    }
  }
  if (!segments) return state;
  keepIndex(list, segments);
  derivedFrom(segments, list, first);
  return { ...state, segments };
}

function applyUtterance(state: EngineState, payload: unknown): EngineState {
  if (!isRecord(payload) || payload.id == null) return state;
  const incoming = segmentFromUtterance(payload);
  const index = firstIndexOf(state.segments, incoming.id);
  if (incoming.state === 'committed' && incoming.text.trim() === '') {
    if (index < 0) return state;
    const segments = state.segments.filter((_, i) => i !== index);
    derivedFrom(segments, state.segments, index);
    return { ...state, segments };
  }
  if (index < 0) {
    const segments = keptThen(state.segments, state.segments.length, [incoming]);
    keepIndexAppended(state.segments, segments);
    return { ...state, segments };
  }
  const old = state.segments[index]!;
  let next: LiveSegment = incoming;
  if (old.manualAssignment) {
    next = { ...incoming, ...speakerFieldsOf(old), manualAssignment: true };
  } else if (incoming.state === 'pending' && incoming.speakerId === null && old.speakerId !== null) {
    next = { ...incoming, ...speakerFieldsOf(old) };
  }
  if (old.important !== undefined) next.important = old.important;
  if (old.redacted !== undefined) next.redacted = old.redacted;
  const segments = state.segments.slice();
  segments[index] = next;
  keepIndex(state.segments, segments);
  derivedFrom(segments, state.segments, index);
  return { ...state, segments };
}

function sameBatch(a: ImportBatch | null, b: ImportBatch | null): boolean {
  if (a === null || b === null) return a === b;
  if (a.position !== b.position || a.total !== b.total || (a.waiting ?? null) !== (b.waiting ?? null))
    return false;
  const qa = a.queued ?? [];
  const qb = b.queued ?? [];
  return qa.length === qb.length && qa.every((e, i) => e.id === qb[i]!.id && e.title === qb[i]!.title);
}

export function engineReducer(state: EngineState, action: EngineAction): EngineState {
  switch (action.type) {
    case 'modelProgress': {
      const entry = { model: action.model, phase: action.phase, progress: action.progress };
      const i = state.modelStatuses.findIndex((m) => m.model === action.model);
      const modelStatuses = state.modelStatuses.slice();
      if (i >= 0) modelStatuses[i] = entry;
      else modelStatuses.push(entry);
      return { ...state, modelStatuses };
    }
    case 'modelsReady':
      return { ...state, modelsReady: true, healthWarnings: [], error: null, errorKind: null };
    case 'sessionStarted':
      return {
        ...state,
        isSessionActive: true,
        activeMeetingId: action.meetingId,
        sessionStartedAt: action.startedAt ?? null,
        lastSessionOutcome: null,
        error: null,
        errorKind: null,
        segments: action.isResume ? state.segments : [],
      };
    case 'segmentsLoaded': {
      const present = new Set(state.segments.map((s) => s.id));
      const fresh = action.segments.filter((s) => !present.has(s.id));
      if (fresh.length === 0) return state;
      return { ...state, segments: [...fresh, ...state.segments] };
    }
    case 'sessionStopped':
      return {
        ...state,
        isSessionActive: false,
        sessionStartedAt: null,
        activeMeetingId: null,
        importProgress: null,
        lastSessionOutcome: action.meetingId
          ? {
              meetingId: action.meetingId,
              discarded: action.discarded ?? false,
              isImport: action.isImport ?? false,
            }
          : null,
        segments: state.segments.filter((s) => s.state === 'committed'),
      };
    case 'importStarted':
      return { ...state, importProgress: action.progress, segments: [] };
    case 'importFound':
      return { ...state, importProgress: action.progress };
    case 'importEnded':
      return { ...state, importProgress: null };
    case 'importBatch':
      return sameBatch(state.importBatch, action.batch) ? state : { ...state, importBatch: action.batch };
    case 'utterance':
      return applyUtterance(state, action.utterance);
    case 'speakerBatchAssigned': {
      const assigned = new Map(action.assignments.map((a) => [a.segmentId, a]));
      const unassigned = new Set(action.unassignments);
      return mapSegments(state, (s) => {
        const a = assigned.get(s.id);
        if (a) {
          const next: LiveSegment = { ...s, speakerId: a.speakerId, speakerLabel: a.speakerLabel };
          if (a.speakerColor !== undefined) next.speakerColor = a.speakerColor;
          if (a.assignmentKind !== undefined) next.assignmentKind = a.assignmentKind;
          if (a.confidence !== undefined) next.confidence = a.confidence;
          if (a.runnerUp !== undefined) next.runnerUp = a.runnerUp;
          if (a.manualAssignment !== undefined) next.manualAssignment = a.manualAssignment;
          else if (a.assignmentKind !== undefined) next.manualAssignment = a.assignmentKind === 'manual';
          return next;
        }
        return unassigned.has(s.id) ? { ...s, ...noSpeaker } : s;
      });
    }
    case 'speakerUnassigned':
      return changeById(state, action.segmentId, (s) => ({ ...s, ...noSpeaker }));
    case 'speakerReassigned':
      return mapSegments(state, (s) => {
        if (s.speakerId !== action.from) return s;
        if (action.to === null) return { ...s, ...noSpeaker };
        return { ...s, speakerId: action.to, speakerLabel: action.label, confidence: null, runnerUp: null };
      });
    case 'speakerRenamed':
      return mapSegments(state, (s) =>
        s.speakerId === action.speakerId ? { ...s, speakerLabel: action.label } : s,
      );
    case 'segmentPatched':
      return changeById(state, action.id, (s) => ({ ...s, ...action.patch, id: s.id }));
    case 'segmentInserted': {
      const i = firstIndexOf(state.segments, action.afterId);
      if (i < 0) return state;
      const segments = keptThen(state.segments, i + 1, [action.segment, ...state.segments.slice(i + 1)]);
      if (i + 1 === state.segments.length) keepIndexAppended(state.segments, segments);
      return { ...state, segments };
    }
    case 'segmentDeleted': {
      const segments = state.segments.filter((s) => s.id !== action.id);
      return segments.length === state.segments.length ? state : { ...state, segments };
    }
    case 'error':
      return { ...state, error: action.message, errorKind: action.kind };
    case 'engineRestarting':
      return { ...state, modelsReady: false, modelStatuses: [], error: null, errorKind: null };
    case 'healthWarning':
      return { ...state, healthWarnings: [...state.healthWarnings, action.warning] };
  }
}
