// The dictation card's words: the notice of a blocked or failed dictation, the
// hint of what the hotkey will do, the status line and the destination
// toggle's name.
//
//   dictationHint({ variant: 'refined', destination: 'app', target }).action === 'clean up & insert'

export type DictationCardState =
  | { kind: 'started' }
  | { kind: 'partial'; settled: string; live: string }
  | { kind: 'finalizing' | 'cleaning'; text: string }
  | { kind: 'committed'; text: string; destination: 'app' | 'clipboard'; target: string | null }
  | { kind: 'cancelled'; text: string; undoable: boolean }
  | { kind: 'blocked'; reason: { kind: string; stage?: string } }
  | { kind: 'error'; message: string };

export interface DictationControls {
  target: { name: string; icon: string | null; focused: boolean } | null;
  variant: 'asSpoken' | 'refined';
  destination: 'app' | 'clipboard';
}

export type NoticeIcon = 'recording' | 'hourglass' | 'warning';

export interface DictationNotice {
  title: string;
  detail: string;
  icon: NoticeIcon;
}

const READY_DETAIL: Record<string, string> = {
  downloading: 'vorma is still downloading models. Try again shortly.',
  updating: 'Models are updating. Try again in a moment.',
  warming: 'vorma is still starting up. Try again in a moment.',
};

const BLOCKED: Record<string, DictationNotice> = {
  meetingActive: {
    title: 'Recording in progress',
    detail: "Dictation can't use the meeting's microphone right now.",
    icon: 'recording',
  },
  agentListening: {
    title: 'Assistant is listening',
    detail: 'Dictation is unavailable while the assistant has the microphone.',
    icon: 'recording',
  },
  downloadFailed: {
    title: 'Download failed',
    detail: "vorma couldn't download its models. Check settings to retry.",
    icon: 'warning',
  },
};

const UNAVAILABLE: DictationNotice = { title: 'Dictation unavailable', detail: "Dictation can't start right now.", icon: 'warning' };

/** The notice shown in place of the text while blocked or in error; null in other states. */
export function dictationNotice(state: DictationCardState): DictationNotice | null {
  if (state.kind === 'error') return { title: "Dictation couldn't start", detail: state.message, icon: 'warning' };
  if (state.kind !== 'blocked') return null;
  const { kind, stage } = state.reason;
  if (kind === 'notReady' && stage !== undefined && stage in READY_DETAIL)
    return { title: 'Getting ready', detail: READY_DETAIL[stage] ?? '', icon: 'hourglass' };
  return BLOCKED[kind] ?? UNAVAILABLE;
}

/** What the hotkey will do: "clean up & " when refined, then "insert" into a focused app, else "copy". */
export function dictationHint(controls: DictationControls): string {
  const cleanUp = controls.variant === 'refined' ? 'clean up & ' : '';
  const into = controls.destination === 'app' && controls.target?.focused === true;
  return cleanUp + (into ? 'insert' : 'copy');
}

/** The status line of a state that shows one, else null. */
export function dictationStatus(state: DictationCardState): string | null {
  switch (state.kind) {
    case 'cleaning':
      return 'Cleaning up…';
    case 'finalizing':
      return 'Finishing…';
    case 'committed':
      return state.destination === 'app' ? `Inserted into ${state.target || 'app'}` : 'Copied to clipboard';
    default:
      return null;
  }
}

/** The destination toggle's label and accessible name. */
export function destinationLabel(controls: DictationControls): { label: string; name: string; intoApp: boolean } {
  if (controls.destination === 'app' && controls.target)
    return { label: controls.target.name, name: `Insert into ${controls.target.name}`, intoApp: true };
  return { label: 'Clipboard', name: 'Copy to clipboard', intoApp: false };
}
