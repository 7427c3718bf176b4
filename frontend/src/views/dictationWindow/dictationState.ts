// The dictation window's state, folded from the back end's dictation events:
// the card's state, the controls of the running dictation, the last partial
// text, the caret level and the key that starts the card's text afresh.
//
//   let s = initialWindowState(); s = foldDictationEvent(s, payload);

import type { DictationCardState, DictationControls } from '../../components/cards/dictationText';
import { isRecord, num, str } from '../../stores/backend';

export interface WindowControls extends DictationControls {
  canRefine: boolean;
  panelMode: 'full' | 'streamlined';
}

export interface DictationWindowState {
  card: DictationCardState;
  controls: WindowControls | null;
  lastText: string;
  caretLevel: number;
  /** Grows with every dictation; the card's text area starts afresh on a new one. */
  transcriptKey: number;
}

export const initialWindowState = (): DictationWindowState => ({
  card: { kind: 'started' },
  controls: null,
  lastText: '',
  caretLevel: 0,
  transcriptKey: 0,
});

function readTarget(v: unknown): WindowControls['target'] {
  if (!isRecord(v)) return null;
  const name = str(v.name);
  if (name === null) return null;
  return { name, icon: str(v.icon), focused: v.focused === true };
}

/** The controls an event or `dictation_active_controls` carries; null for anything else. */
export function readControls(v: unknown): WindowControls | null {
  if (!isRecord(v)) return null;
  return {
    target: readTarget(v.target),
    variant: v.variant === 'refined' ? 'refined' : 'asSpoken',
    destination: v.destination === 'app' ? 'app' : 'clipboard',
    canRefine: v.canRefine === true,
    panelMode: v.panelMode === 'streamlined' ? 'streamlined' : 'full',
  };
}

export function readBlockedReason(v: unknown): { kind: string; stage?: string } | null {
  if (!isRecord(v)) return null;
  const kind = str(v.kind);
  if (kind === null) return null;
  const stage = str(v.stage);
  return stage === null ? { kind } : { kind, stage };
}

/** The non-empty parts of the settled and live texts, joined with a space. */
export function joinedText(settled: string, live: string): string {
  return [settled, live].filter((part) => part !== '').join(' ');
}

/** The state after one `dictation:event`; an unknown or malformed event changes nothing. */
export function foldDictationEvent(state: DictationWindowState, event: unknown): DictationWindowState {
  if (!isRecord(event)) return state;
  switch (event.type) {
    case 'started':
      return {
        card: { kind: 'started' },
        controls: readControls(event),
        lastText: '',
        caretLevel: 0,
        transcriptKey: state.transcriptKey + 1,
      };
    case 'partial': {
      const settled = str(event.settled) ?? '';
      const live = str(event.live) ?? '';
      return { ...state, card: { kind: 'partial', settled, live }, lastText: joinedText(settled, live) };
    }
    case 'targetChanged': {
      const next = readControls(event);
      return next ? { ...state, controls: next } : state;
    }
    case 'level': {
      const full = (state.controls?.panelMode ?? 'full') === 'full';
      const before = state.card.kind === 'started';
      return full && before ? { ...state, caretLevel: num(event.rms) ?? 0 } : state;
    }
    case 'finalizing':
    case 'cleaning':
      return { ...state, card: { kind: event.type, text: state.lastText } };
    case 'committed':
      return {
        ...state,
        card: {
          kind: 'committed',
          text: str(event.text) ?? '',
          destination: event.destination === 'app' ? 'app' : 'clipboard',
          target: readTarget(event.target)?.name ?? str(event.target),
        },
      };
    case 'cancelled':
      return { ...state, card: { kind: 'cancelled', text: state.lastText, undoable: event.undoable === true } };
    case 'blocked': {
      const reason = readBlockedReason(event.reason);
      return reason ? { ...state, card: { kind: 'blocked', reason } } : state;
    }
    case 'error':
      return { ...state, card: { kind: 'error', message: str(event.message) ?? '' } };
    default:
      return state;
  }
}

/** Everything a `dictation:reset` clears; the transcript key keeps growing. */
export const resetWindowState = (state: DictationWindowState): DictationWindowState => ({
  ...initialWindowState(),
  transcriptKey: state.transcriptKey,
});

/** The card is drawn while a dictation is under way, and for a notice. */
export const cardShown = (state: DictationWindowState): boolean =>
  state.controls !== null || state.card.kind === 'blocked' || state.card.kind === 'error';
