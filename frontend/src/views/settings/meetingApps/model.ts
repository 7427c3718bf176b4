// The call-app model as `call_apps_list` answers it, read defensively: an
// entry that cannot be read is left out rather than breaking the tab.
import { isBehaviour, type Behaviour } from './behaviours';

/** The platform whose program ids this build matches. */
export const THIS_PLATFORM = 'linux';

export type IdState = { kind: 'own' } | { kind: 'added' } | { kind: 'moved'; to: string } | { kind: 'ignored' };

export interface AppId {
  id: string;
  name: string;
  platform: string | null;
  state: IdState;
  wider: string | null;
}

export interface CallAppEntry {
  key: string;
  name: string;
  browser: boolean;
  behaviour: Behaviour;
  ids: AppId[];
  builtIn: boolean;
  ignored: boolean;
  example: string | null;
}

export interface SeenApp {
  id: string;
  name: string;
  live: boolean;
  lastSeen: number | null;
}

export interface IgnoredApp {
  id: string;
  name: string;
  builtIn: boolean;
  wider: string | null;
}

export interface CallAppList {
  apps: CallAppEntry[];
  builtIn: CallAppEntry[];
  seen: SeenApp[];
  ignored: IgnoredApp[];
  overall: Behaviour | null;
}

type Rec = Record<string, unknown>;
const isRec = (v: unknown): v is Rec => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

function idState(v: unknown): IdState {
  if (!isRec(v)) return { kind: 'own' };
  if (v.kind === 'moved') return { kind: 'moved', to: text(v.to) ?? '' };
  if (v.kind === 'added' || v.kind === 'ignored') return { kind: v.kind };
  return { kind: 'own' };
}

function appId(v: unknown): AppId | null {
  if (!isRec(v)) return null;
  const id = text(v.id);
  if (id === null) return null;
  return { id, name: text(v.name) ?? id, platform: text(v.platform), state: idState(v.state), wider: text(v.wider) };
}

function entry(v: unknown, builtIn: boolean): CallAppEntry | null {
  if (!isRec(v)) return null;
  const key = text(v.key);
  if (key === null) return null;
  return {
    key,
    name: text(v.name) ?? key,
    browser: v.browser === true,
    behaviour: isBehaviour(v.behaviour) ? v.behaviour : 'ask',
    ids: list(v.ids).map(appId).filter((i): i is AppId => i !== null),
    builtIn,
    ignored: builtIn && v.ignored === true,
    example: text(v.example),
  };
}

function seen(v: unknown): SeenApp | null {
  if (!isRec(v)) return null;
  const id = text(v.id);
  if (id === null) return null;
  const lastSeen = typeof v.lastSeen === 'number' && Number.isFinite(v.lastSeen) ? v.lastSeen : null;
  return { id, name: text(v.name) ?? id, live: v.live === true, lastSeen };
}

function ignored(v: unknown): IgnoredApp | null {
  if (!isRec(v)) return null;
  const id = text(v.id);
  if (id === null) return null;
  return { id, name: text(v.name) ?? id, builtIn: v.builtIn === true, wider: text(v.wider) };
}

const present = <T>(v: T | null): v is T => v !== null;

export function readCallApps(v: unknown): CallAppList {
  const r = isRec(v) ? v : {};
  return {
    apps: list(r.apps).map((a) => entry(a, false)).filter(present),
    builtIn: list(r.builtIn).map((a) => entry(a, true)).filter(present),
    seen: list(r.seen).map(seen).filter(present),
    ignored: list(r.ignored).map(ignored).filter(present),
    overall: isBehaviour(r.overall) ? r.overall : null,
  };
}
