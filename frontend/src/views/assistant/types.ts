// The assistant's records as the back end sends them to its window. Readers
// keep what the views need and drop what cannot be read, so a malformed event
// never reaches the store.
import { isRecord, num, str } from '../../stores/backend';
import { readEarLook, type EarLook } from '../ear/earLook';

export type { EarLook };

export type TurnKind = 'asked' | 'addressed' | 'wrap' | 'proposed';
export type TurnStatus = 'queued' | 'working' | 'answered' | 'failed' | 'stopped' | 'silent';
export type AgentBackend = 'claudeCode' | 'codex';
export type StepStatus = 'open' | 'queued' | 'running' | 'answered' | 'failed' | 'stopped' | 'skipped';
export type StepCommands = 'off' | 'ask' | 'justRun';

export interface NextStep {
  id: string;
  title: string;
  detail: string;
  status: StepStatus;
  turn: string | null;
  commands: StepCommands;
}

export interface TurnWork {
  heard: number;
  read: number;
  searched: number;
  changed: number;
  ran: number;
  library: number;
  other: number;
  millis: number | null;
  meetingOff: boolean;
}

export interface TurnRefusal {
  kind: string;
  count: number;
  reason: 'outside' | 'unchecked' | null;
  path: string | null;
}

export interface AgentTurn {
  id: string;
  kind: TurnKind;
  status: TurnStatus;
  quiet: boolean;
  question: string;
  body: string;
  asker: { id: string | null; name: string | null } | null;
  followUp: boolean;
  spoken: string;
  writtenIsSpoken: boolean;
  voicing: { heard: number; saying: number } | null;
  said: string | null;
  speech: string | null;
  declined: boolean;
  nextSteps: NextStep[];
  backend: AgentBackend | null;
  cause: { bin: string; state: string; action: string } | null;
  commands: { text: string; failed: boolean }[];
  work: TurnWork | null;
  refusal: TurnRefusal | null;
  doing: string | null;
  phase: string | null;
}

export interface AgentState {
  kind: 'idle' | 'working' | 'queued';
  turn: TurnKind | null;
  pending: number;
}

export interface ConsentRequest {
  id: string;
  turn: string | null;
  kind: string;
  command: string;
  outside: string | null;
  programs: string[] | null;
  /** Whether the tool asked for could be always allowed. */
  tool: boolean;
  /** Whether the command cannot be pre-approved. */
  refusal: boolean;
  queued: number;
}

export interface SwitchOffer {
  workspaceId: string;
  name: string;
  grants: string;
}

export interface AgentProfile {
  /** The workspace the assistant works in. */
  id: string | null;
  name: string;
  backend: AgentBackend;
  mode: 'onAddress' | 'silent';
  speaks: boolean;
  workspaceName: string;
  dir: string;
  tools: string[];
  spokenCommands: string | null;
  mcpServersOn: number;
}

export interface Placement {
  opens: 'up' | 'down';
  beside: string | null;
}

export interface WorkspaceMenu {
  current: string | null;
  workspaces: { id: string; name: string; dir: string }[];
}

const TURN_KINDS: readonly string[] = ['asked', 'addressed', 'wrap', 'proposed'];
const STATUSES: readonly string[] = ['queued', 'working', 'answered', 'failed', 'stopped', 'silent'];
const STEP_STATUSES: readonly string[] = ['open', 'queued', 'running', 'answered', 'failed', 'stopped', 'skipped'];

const id = (v: unknown): string | null => str(v) ?? (typeof v === 'number' ? String(v) : null);
const bool = (v: unknown) => v === true;
const count = (v: unknown) => num(v) ?? 0;
const oneOf = <T extends string>(v: unknown, allowed: readonly string[], fallback: T): T =>
  typeof v === 'string' && allowed.includes(v) ? (v as T) : fallback;
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
const backendOf = (v: unknown): AgentBackend | null => (v === 'claudeCode' || v === 'codex' ? v : null);
const kindOf = (v: unknown): TurnKind | null => (typeof v === 'string' && TURN_KINDS.includes(v) ? (v as TurnKind) : null);

function readStep(v: unknown): NextStep | null {
  if (!isRecord(v)) return null;
  const stepId = id(v.id);
  if (stepId === null) return null;
  return {
    id: stepId,
    title: str(v.title) ?? '',
    detail: str(v.detail) ?? '',
    status: oneOf(v.status, STEP_STATUSES, 'open'),
    turn: id(v.turn),
    commands: oneOf(v.commands, ['off', 'ask', 'justRun'], 'ask'),
  };
}

function readWork(v: unknown): TurnWork | null {
  if (!isRecord(v)) return null;
  return {
    heard: count(v.heard),
    read: count(v.read),
    searched: count(v.searched),
    changed: count(v.changed),
    ran: count(v.ran),
    library: count(v.library),
    other: count(v.other),
    millis: num(v.millis),
    meetingOff: bool(v.meetingOff),
  };
}

export function readTurn(v: unknown): AgentTurn | null {
  if (!isRecord(v)) return null;
  const turnId = id(v.id);
  if (turnId === null) return null;
  const asker = isRecord(v.asker) ? { id: id(v.asker.id), name: str(v.asker.name) } : null;
  const voicing =
    isRecord(v.voicing) && num(v.voicing.heard) !== null
      ? { heard: count(v.voicing.heard), saying: count(v.voicing.saying) }
      : null;
  const cause =
    isRecord(v.cause) && str(v.cause.action)
      ? { bin: str(v.cause.bin) ?? '', state: str(v.cause.state) ?? '', action: str(v.cause.action) ?? '' }
      : null;
  const refusal: TurnRefusal | null = isRecord(v.refusal)
    ? {
        kind: str(v.refusal.kind) ?? 'command',
        count: count(v.refusal.count),
        reason: v.refusal.reason === 'outside' ? 'outside' : v.refusal.reason === 'unchecked' ? 'unchecked' : null,
        path: str(v.refusal.path),
      }
    : null;
  return {
    id: turnId,
    kind: kindOf(v.kind) ?? 'asked',
    status: oneOf(v.status, STATUSES, 'working'),
    quiet: bool(v.quiet),
    question: str(v.question) ?? '',
    body: str(v.body) ?? '',
    asker,
    followUp: bool(v.followUp),
    spoken: str(v.spoken) ?? '',
    writtenIsSpoken: bool(v.writtenIsSpoken),
    voicing,
    said: str(v.said),
    speech: str(v.speech),
    declined: bool(v.declined),
    nextSteps: Array.isArray(v.nextSteps) ? v.nextSteps.map(readStep).filter((s): s is NextStep => s !== null) : [],
    backend: backendOf(v.backend),
    cause,
    commands: Array.isArray(v.commands)
      ? v.commands.filter(isRecord).map((c) => ({ text: str(c.text) ?? '', failed: bool(c.failed) }))
      : [],
    work: readWork(v.work),
    refusal,
    doing: str(v.doing),
    phase: str(v.phase),
  };
}

export function readState(v: unknown): AgentState {
  if (!isRecord(v)) return { kind: 'idle', turn: null, pending: 0 };
  return {
    kind: oneOf(v.kind, ['idle', 'working', 'queued'], 'idle'),
    turn: kindOf(v.turn),
    pending: count(v.pending),
  };
}

export function readConsent(v: unknown): ConsentRequest | null {
  if (!isRecord(v)) return null;
  const consentId = id(v.id);
  if (consentId === null) return null;
  return {
    id: consentId,
    turn: id(v.turn),
    kind: str(v.kind) ?? 'command',
    command: str(v.command) ?? '',
    outside: str(v.outside),
    programs: Array.isArray(v.programs) ? texts(v.programs) : null,
    // The back end names the tool ({server, tool}) and the reason a command cannot be
    // pre-approved; the window only needs to know that there is one.
    tool: v.tool !== null && v.tool !== undefined && v.tool !== false,
    refusal: v.refusal !== null && v.refusal !== undefined && v.refusal !== false,
    queued: count(v.queued),
  };
}

export function readSwitchOffer(v: unknown): SwitchOffer | null {
  if (!isRecord(v)) return null;
  const workspaceId = id(v.workspaceId);
  if (workspaceId === null) return null;
  return { workspaceId, name: str(v.name) ?? '', grants: str(v.grants) ?? '' };
}

export function readProfile(v: unknown): AgentProfile | null {
  if (!isRecord(v)) return null;
  const decisions = isRecord(v.mcpDecisions) ? Object.values(v.mcpDecisions) : [];
  return {
    id: id(v.id),
    name: str(v.name) ?? '',
    backend: backendOf(v.backend) ?? 'claudeCode',
    mode: v.mode === 'silent' ? 'silent' : 'onAddress',
    speaks: bool(v.speaks),
    workspaceName: str(v.workspaceName) ?? '',
    dir: str(v.dir) ?? '',
    tools: texts(v.tools),
    spokenCommands: str(v.spokenCommands),
    mcpServersOn: decisions.filter((d) => isRecord(d) && d.enabled === true).length,
  };
}

/** The look the window uses before the back end sent one. */
export const NO_LOOK: EarLook = readEarLook({ line: 'noAssistant' }) as EarLook;

export function readPlacement(v: unknown): Placement | null {
  if (!isRecord(v)) return null;
  return { opens: v.opens === 'down' ? 'down' : 'up', beside: str(v.beside) };
}

export function readWorkspaceMenu(v: unknown): WorkspaceMenu {
  if (!isRecord(v)) return { current: null, workspaces: [] };
  const workspaces = Array.isArray(v.workspaces)
    ? v.workspaces.filter(isRecord).flatMap((w) => {
        const wid = id(w.id);
        return wid === null ? [] : [{ id: wid, name: str(w.name) ?? '', dir: str(w.dir) ?? '' }];
      })
    : [];
  return { current: id(v.current), workspaces };
}
