// The newest description of the live recording (`recording:outlook`), and the
// generation that the meeting-apps settings hand back when the user leaves
// the recording menu to add a call application.
//   const outlook = useMeetingOutlook(meetingId);

import { create } from 'zustand';
import { isRecord, listenQuietly, num, singleStart, str, type Backend } from '../../stores/backend';

export interface CallApp {
  key: string;
  name: string;
}

export type Link =
  | { kind: 'app'; app: CallApp; leaving: string | null }
  | { kind: 'waiting'; app: CallApp | null }
  | { kind: 'none' };

export interface MicOutlook {
  state: string;
  name: string | null;
  chosen: string | null;
}

export interface SystemOutputOutlook {
  picked: string | null;
  openName: string | null;
  saved: string | null;
  savedMissing: boolean;
}

export interface LiveOutlook {
  link: Link;
  apps: CallApp[];
  unknownApps: number;
  holdSecs: number;
  mic: MicOutlook;
  systemOutput: SystemOutputOutlook;
  offerFrom: number | null;
  session: { kind: string; at: number } | null;
}

export interface Outlook {
  meetingId: string;
  generation: number;
  revision: number;
  live: LiveOutlook | null;
}

export interface MeetingOutlook extends LiveOutlook {
  meetingId: string;
  generation: number;
}

function app(v: unknown): CallApp | null {
  if (!isRecord(v)) return null;
  const key = str(v.key);
  return key === null ? null : { key, name: str(v.name) ?? key };
}

function link(v: unknown): Link {
  if (!isRecord(v)) return { kind: 'none' };
  const a = app(v.app);
  if (v.kind === 'app' && a) return { kind: 'app', app: a, leaving: str(v.leaving) };
  if (v.kind === 'waiting') return { kind: 'waiting', app: a };
  return { kind: 'none' };
}

function live(v: unknown): LiveOutlook | null {
  if (!isRecord(v)) return null;
  const mic = isRecord(v.mic) ? v.mic : {};
  const out = isRecord(v.systemOutput) ? v.systemOutput : {};
  const session = isRecord(v.session) ? v.session : null;
  return {
    link: link(v.link),
    apps: (Array.isArray(v.apps) ? v.apps : []).map(app).filter((a): a is CallApp => a !== null),
    unknownApps: num(v.unknownApps) ?? 0,
    holdSecs: num(v.holdSecs) ?? 0,
    mic: { state: str(mic.state) ?? 'auto', name: str(mic.name), chosen: str(mic.chosen) },
    systemOutput: {
      picked: str(out.picked),
      openName: str(out.openName),
      saved: str(out.saved),
      savedMissing: out.savedMissing === true,
    },
    offerFrom: num(v.offerFrom),
    session: session ? { kind: str(session.kind) ?? '', at: num(session.at) ?? 0 } : null,
  };
}

export function readOutlook(v: unknown): Outlook | null {
  if (!isRecord(v)) return null;
  const meetingId = str(v.meetingId);
  const generation = num(v.generation);
  const revision = num(v.revision);
  if (meetingId === null || generation === null || revision === null) return null;
  return { meetingId, generation, revision, live: live(v.live) };
}

/** Whether `next` replaces `last`: only a first or a newer description does. */
export const replacesOutlook = (last: Outlook | null, next: Outlook) => last === null || next.revision > last.revision;

export function outlookOfMeeting(last: Outlook | null, meetingId: string | null): MeetingOutlook | null {
  if (!last || !last.live || meetingId === null || last.meetingId !== meetingId) return null;
  return { ...last.live, meetingId: last.meetingId, generation: last.generation };
}

interface OutlookStore {
  last: Outlook | null;
  receive(value: unknown): void;
}

export const useOutlookStore = create<OutlookStore>()((set, get) => ({
  last: null,
  receive(value) {
    const next = readOutlook(value);
    if (next && replacesOutlook(get().last, next)) set({ last: next });
  },
}));

// The meeting outlook is memoised on the stored description, so selectors stay stable.
let memo: { last: Outlook | null; id: string | null; value: MeetingOutlook | null } = { last: null, id: null, value: null };
export function useMeetingOutlook(meetingId: string | null): MeetingOutlook | null {
  const last = useOutlookStore((s) => s.last);
  if (memo.last !== last || memo.id !== meetingId) memo = { last, id: meetingId, value: outlookOfMeeting(last, meetingId) };
  return memo.value;
}

interface LinkGenerationStore {
  generation: number | null;
  set(generation: number | null): void;
}

export const useLinkGeneration = create<LinkGenerationStore>()((set) => ({
  generation: null,
  set: (generation) => set({ generation }),
}));

const start = singleStart('initOutlookStore');

export function initOutlookStore(b: Backend): void {
  start();
  void listenQuietly(b, 'recording:outlook', (p) => useOutlookStore.getState().receive(p));
}
