// The engine store: live recording, live transcript and imports, fed by the
// engine's events once `initEngineStore` has attached its listeners.
//   const active = useEngineStore((s) => s.isSessionActive)

import { create } from 'zustand';
import { isRecord, listenQuietly, num, singleStart, str, type Backend } from './backend';
import {
  engineReducer,
  initialEngineState,
  type EngineAction,
  type EngineState,
  type Id,
  type ImportBatch,
  type ImportProgress,
  type PendingTransition,
  type SpeakerAssignment,
} from './engineReducer';

export * from './engineReducer';

/** How long a start or stop may look pending before it is given up. */
export const PENDING_TIMEOUT_MS = 15_000;
/** A pending transition stays visible at least this long so a fast start does not flicker. */
export const PENDING_MIN_MS = 250;

export interface EngineStore extends EngineState {
  dispatch(action: EngineAction): void;
  startSession(resumeMeetingId?: Id | null): void;
  startSessionForScheduled(scheduledMeetingId: Id): void;
  startSessionFresh(): void;
  stopSession(): void;
}

let backend: Backend | null = null;
// An import's start or end was heard: the running import the page asked for at its start is older news.
let importEventSeen = false;

function send(command: string, args?: Record<string, unknown>) {
  if (!backend) {
    console.error(`[engineStore] ${command} before the store was started`);
    return;
  }
  backend.invoke(command, args).catch((error: unknown) => console.error(`[engineStore] ${command} failed:`, error));
}

// Timers of the pending transition and the pending start. A generation number
// keeps a late settle from clearing a transition that was set again meanwhile.
const transition = { generation: 0, setAt: 0, timer: null as ReturnType<typeof setTimeout> | null };
let pendingStartTimer: ReturnType<typeof setTimeout> | null = null;

function clearTransitionTimer() {
  if (transition.timer !== null) clearTimeout(transition.timer);
  transition.timer = null;
}

export function setPendingTransition(value: PendingTransition) {
  clearTransitionTimer();
  const generation = ++transition.generation;
  transition.setAt = Date.now();
  useEngineStore.setState({ pendingTransition: value });
  transition.timer = setTimeout(() => {
    if (generation !== transition.generation) return;
    transition.timer = null;
    console.warn(
      `[engineStore] Pending transition "${value}" timed out after ${PENDING_TIMEOUT_MS}ms — clearing`,
    );
    useEngineStore.setState({ pendingTransition: null });
  }, PENDING_TIMEOUT_MS);
}

export function settlePendingTransition() {
  if (useEngineStore.getState().pendingTransition === null) return;
  const generation = transition.generation;
  const wait = PENDING_MIN_MS - (Date.now() - transition.setAt);
  clearTransitionTimer();
  if (wait <= 0) {
    useEngineStore.setState({ pendingTransition: null });
    return;
  }
  transition.timer = setTimeout(() => {
    if (generation !== transition.generation) return;
    transition.timer = null;
    useEngineStore.setState({ pendingTransition: null });
  }, wait);
}

export function setPendingStart(meetingId: Id) {
  clearPendingStart();
  useEngineStore.setState({ pendingStart: { meetingId, cancellable: false } });
  pendingStartTimer = setTimeout(() => {
    pendingStartTimer = null;
    const current = useEngineStore.getState().pendingStart;
    if (current && current.meetingId === meetingId)
      useEngineStore.setState({ pendingStart: { meetingId, cancellable: true } });
  }, PENDING_TIMEOUT_MS);
}

export function clearPendingStart() {
  if (pendingStartTimer !== null) clearTimeout(pendingStartTimer);
  pendingStartTimer = null;
  if (useEngineStore.getState().pendingStart !== null) useEngineStore.setState({ pendingStart: null });
}

export const useEngineStore = create<EngineStore>()((set, get) => ({
  ...initialEngineState,
  dispatch(action) {
    const current = get();
    const next = engineReducer(current, action);
    if (next !== current) set(next);
  },
  startSession(resumeMeetingId) {
    setPendingTransition('starting');
    send('engine_start_session', resumeMeetingId ? { resumeMeetingId } : {});
  },
  startSessionForScheduled(scheduledMeetingId) {
    setPendingTransition('starting');
    send('engine_start_session', { scheduledMeetingId });
  },
  startSessionFresh() {
    setPendingTransition('starting');
    send('engine_start_session', { fresh: true });
  },
  stopSession() {
    setPendingTransition('stopping');
    send('engine_stop_session');
  },
}));

const dispatch = (action: EngineAction) => useEngineStore.getState().dispatch(action);

function markModelsReady() {
  for (const model of ['asr', 'vad']) dispatch({ type: 'modelProgress', model, phase: 'ready', progress: 1 });
  dispatch({ type: 'modelsReady' });
}

function onEngineEvent(payload: unknown) {
  if (!isRecord(payload)) return;
  switch (payload.type) {
    case 'modelsReady':
      markModelsReady();
      break;
    case 'sessionStarted':
      dispatch({
        type: 'sessionStarted',
        meetingId: str(payload.meetingId),
        startedAt: num(payload.startedAt),
        isResume: payload.isResume === true,
      });
      settlePendingTransition();
      clearPendingStart();
      break;
    case 'sessionStopped':
      if (payload.isImport === true) importEventSeen = true;
      dispatch({
        type: 'sessionStopped',
        meetingId: str(payload.meetingId),
        discarded: payload.discarded === true,
        isImport: payload.isImport === true,
      });
      settlePendingTransition();
      break;
    case 'utterance':
      dispatch({ type: 'utterance', utterance: payload });
      break;
    case 'error':
      dispatch({ type: 'error', message: str(payload.message) ?? '', kind: str(payload.kind) });
      settlePendingTransition();
      clearPendingStart();
      break;
    case 'healthWarning':
      dispatch({ type: 'healthWarning', warning: payload });
      break;
  }
}

function assignmentOf(p: Record<string, unknown>): SpeakerAssignment | null {
  const segmentId = str(p.segmentId);
  const speakerId = str(p.speakerId);
  if (segmentId === null || speakerId === null) return null;
  const a: SpeakerAssignment = { segmentId, speakerId, speakerLabel: str(p.speakerLabel) };
  if (typeof p.speakerColor === 'string' || typeof p.speakerColor === 'number') a.speakerColor = p.speakerColor;
  if ('assignmentKind' in p) a.assignmentKind = str(p.assignmentKind);
  if ('confidence' in p) a.confidence = num(p.confidence);
  if ('runnerUp' in p) a.runnerUp = p.runnerUp ?? null;
  if (typeof p.manualAssignment === 'boolean') a.manualAssignment = p.manualAssignment;
  return a;
}

function onSpeakerAssigned(payload: unknown) {
  if (!isRecord(payload)) return;
  const a = assignmentOf(payload);
  if (!a) return;
  const segment = useEngineStore.getState().segments.find((s) => s.id === a.segmentId);
  if (
    segment &&
    segment.speakerId === a.speakerId &&
    (a.assignmentKind === undefined || a.assignmentKind === segment.assignmentKind) &&
    (a.confidence === undefined || a.confidence === segment.confidence)
  )
    return;
  dispatch({ type: 'speakerBatchAssigned', assignments: [a], unassignments: [] });
}

/** An "import:started" payload (or the running import's record) as the store keeps it. */
function importProgressOf(p: Record<string, unknown>, startedAtMs: number, processedBeforeMs: number): ImportProgress {
  return {
    meetingId: str(p.meetingId) ?? '',
    totalMs: num(p.totalMs) ?? 0,
    fileName: str(p.fileName) ?? '',
    title: str(p.title) ?? '',
    sizeBytes: num(p.sizeBytes) ?? 0,
    startedAtMs,
    fromPhone: p.fromPhone === true,
    processedBeforeMs,
  };
}

const start = singleStart('initEngineStore');

export function initEngineStore(b: Backend): void {
  start();
  backend = b;

  void listenQuietly(b, 'engine:event', onEngineEvent);
  void listenQuietly(b, 'engine:restarted', () => dispatch({ type: 'engineRestarting' }));

  void listenQuietly(b, 'recording:navigate-starting', (p) => {
    const id = str(p);
    if (id !== null) setPendingStart(id);
  });
  void listenQuietly(b, 'recording:pending-cleared', () => clearPendingStart());

  void listenQuietly(b, 'speaker:assigned', onSpeakerAssigned);
  void listenQuietly(b, 'speaker:batch_assigned', (p) => {
    if (!isRecord(p)) return;
    const assignments = (Array.isArray(p.assignments) ? p.assignments : [])
      .map((a) => (isRecord(a) ? assignmentOf(a) : null))
      .filter((a): a is SpeakerAssignment => a !== null);
    const unassignments = (Array.isArray(p.unassignments) ? p.unassignments : []).filter(
      (u): u is string => typeof u === 'string',
    );
    dispatch({ type: 'speakerBatchAssigned', assignments, unassignments });
  });
  void listenQuietly(b, 'speaker:unassigned', (p) => {
    const segmentId = isRecord(p) ? str(p.segmentId) : str(p);
    if (segmentId !== null) dispatch({ type: 'speakerUnassigned', segmentId });
  });
  void listenQuietly(b, 'speaker:renamed', (p) => {
    if (!isRecord(p)) return;
    const speakerId = str(p.speakerId);
    if (speakerId !== null) dispatch({ type: 'speakerRenamed', speakerId, label: str(p.label) ?? '' });
  });
  void listenQuietly(b, 'speaker:reassigned', (p) => {
    if (!isRecord(p)) return;
    const from = str(p.fromSpeakerId);
    if (from !== null)
      dispatch({
        type: 'speakerReassigned',
        from,
        to: str(p.toSpeakerId),
        label: str(p.toSpeakerLabel),
      });
  });

  // A page that loads while an import runs asks for it once its import
  // listeners are in place; an import's start or end heard first is newer.
  const importListeners = [
    listenQuietly(b, 'import:started', (p) => {
      importEventSeen = true;
      if (isRecord(p)) dispatch({ type: 'importStarted', progress: importProgressOf(p, Date.now(), 0) });
    }),
  ];
  const importDone = () => {
    importEventSeen = true;
    dispatch({ type: 'importEnded' });
    settlePendingTransition();
  };
  importListeners.push(listenQuietly(b, 'import:error', importDone), listenQuietly(b, 'import:ended', importDone));
  void Promise.all(importListeners).then((unlistens) => {
    if (unlistens.includes(null)) return;
    b.invoke('engine_get_running_import')
      .then((running) => {
        if (importEventSeen || !isRecord(running)) return;
        const startedAtMs = Date.now() - Math.max(0, num(running.elapsedMs) ?? 0);
        dispatch({ type: 'importFound', progress: importProgressOf(running, startedAtMs, num(running.processedMs) ?? 0) });
      })
      .catch((error: unknown) => console.error('[engineStore] getRunningImport failed:', error));
  });

  // The snapshot only seeds the batch: an event that arrived first is newer.
  let batchEventSeen = false;
  void listenQuietly(b, 'import:batch', (p) => {
    batchEventSeen = true;
    dispatch({ type: 'importBatch', batch: isRecord(p) ? (p as ImportBatch) : null });
  }).then((unlisten) => {
    if (unlisten === null) return;
    b.invoke('engine_get_import_batch')
      .then((batch) => {
        if (!batchEventSeen) dispatch({ type: 'importBatch', batch: isRecord(batch) ? (batch as ImportBatch) : null });
      })
      .catch((error: unknown) => console.error('[engineStore] getImportBatch failed:', error));
  });

  b.invoke('engine_get_model_statuses')
    .then((statuses) => {
      if (!isRecord(statuses)) return;
      for (const [model, s] of Object.entries(statuses)) {
        if (!isRecord(s)) continue;
        dispatch({ type: 'modelProgress', model, phase: str(s.phase) ?? '', progress: num(s.progress) ?? 0 });
      }
    })
    .catch((error: unknown) => console.error('[engineStore] getModelStatuses failed:', error));
  b.invoke('engine_get_models_ready')
    .then((ready) => {
      if (ready === true) markModelsReady();
    })
    .catch((error: unknown) => console.error('[engineStore] getModelsReady failed:', error));
}
