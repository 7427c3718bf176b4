// The ear's look as the back end sends it ("agent:ear", `agent_ear_look`):
// what the assistant is doing and what overlays it, read defensively. The
// ear and the assistant window both read it.
//
//   const look = readEarLook(payload);  if (look) setLook(look);

import { isRecord, num, str } from '../../stores/backend';

export type EarActionKind = 'hear' | 'stopSpeaking' | 'stop' | 'read' | 'review';
export type LookTurnKind = 'asked' | 'addressed' | 'wrap' | 'proposed';

export interface EarLook {
  base: string;
  line: string;
  turn: LookTurnKind | null;
  queued: number;
  quiet: boolean;
  stopped: boolean;
  microphone: boolean;
  latch: number | null;
  afterMeeting: { seconds: number | null } | null;
  reply: { seconds: number | null } | null;
  consent: boolean;
  holding: boolean;
  heldTurn: string | null;
  again: string | null;
  action: { kind: EarActionKind; turn: string | null } | null;
  speaking: boolean;
  elapsed: number | null;
  reminder: { minutes: number | null; title: string | null } | null;
  refusal: string | null;
  recording: boolean;
  canHold: boolean;
  program: string | null;
  name: string | null;
  needsFolder: boolean;
  hasPack: boolean;
  follows: { question: string; expiresInMs: number | null } | null;
  sayName: string | null;
}

const ACTIONS: readonly EarActionKind[] = ['hear', 'stopSpeaking', 'stop', 'read', 'review'];
const TURN_KINDS: readonly LookTurnKind[] = ['asked', 'addressed', 'wrap', 'proposed'];

// Turn ids may come as numbers from older senders.
const id = (v: unknown): string | null => str(v) ?? (typeof v === 'number' ? String(v) : null);

const seconds = (v: unknown) => (isRecord(v) ? { seconds: num(v.seconds) } : null);

function readAction(v: unknown): EarLook['action'] {
  if (!isRecord(v)) return null;
  const kind = ACTIONS.find((k) => k === v.kind);
  return kind ? { kind, turn: id(v.turn) } : null;
}

/** The look, or null for anything that is not one. */
export function readEarLook(v: unknown): EarLook | null {
  if (!isRecord(v)) return null;
  const line = str(v.line);
  if (line === null) return null;
  return {
    base: str(v.base) ?? '',
    line,
    turn: TURN_KINDS.find((k) => k === v.turn) ?? null,
    queued: num(v.queued) ?? 0,
    quiet: v.quiet === true,
    stopped: v.stopped === true,
    microphone: v.microphone === true,
    latch: num(v.latch),
    afterMeeting: seconds(v.afterMeeting),
    reply: seconds(v.reply),
    consent: v.consent === true,
    holding: v.holding === true,
    heldTurn: id(v.heldTurn),
    again: id(v.again),
    action: readAction(v.action),
    speaking: v.speaking === true,
    elapsed: num(v.elapsed),
    reminder: isRecord(v.reminder) ? { minutes: num(v.reminder.minutes), title: str(v.reminder.title) } : null,
    refusal: str(v.refusal),
    recording: v.recording === true,
    canHold: v.canHold === true,
    program: str(v.program),
    name: str(v.name),
    needsFolder: v.needsFolder === true,
    hasPack: v.hasPack === true,
    follows:
      isRecord(v.follows) && str(v.follows.question) !== null
        ? { question: str(v.follows.question) ?? '', expiresInMs: num(v.follows.expiresInMs) }
        : null,
    sayName: str(v.sayName),
  };
}

/** The overlays a look carries, in a fixed order, for the pill's attributes. */
export function earOverlays(look: EarLook): string[] {
  const present: [string, boolean][] = [
    ['queued', look.queued > 0],
    ['quiet', look.quiet],
    ['stopped', look.stopped],
    ['microphone', look.microphone],
    ['latch', look.latch !== null],
    ['reply', look.reply !== null],
    ['consent', look.consent],
    ['holding', look.holding],
  ];
  return present.filter(([, on]) => on).map(([name]) => name);
}
