// The rows of the summaries step: the built-in model, the providers the back
// end checked, the default profile's own provider and "Nothing for now", with
// what each says, whether it can be picked, its badge and its fix.
import { providerInfo, providerLabel } from '../../components/llm/providers';
import type { DefaultProfile, DeviceFacts } from './facts';

export const BUILTIN_MODEL = 'Qwen 3.5 (4B)';
export const BUILTIN_SIZE = '2.7 GB';
export const OLLAMA_DOWNLOAD_PAGE = 'https://ollama.com/download';

export type Readiness =
  | 'checking'
  | 'ready'
  | 'notInstalled'
  | 'signedOut'
  | 'keyInTerminal'
  | 'unverified'
  | 'noModels'
  | 'timedOut';

export interface SummaryOption {
  provider: string;
  readiness: Readiness;
  model: string | null;
  models: string[] | null;
  unreadyLabel: string | null;
}

export type SummaryFix =
  | { kind: 'cliFix'; label: string; bin: string; state: string; external: boolean }
  | { kind: 'url'; label: string; url: string; external: true }
  | { kind: 'recheck'; label: string; external: false };

export type Where = 'local' | 'cloud' | 'none';

export interface SummaryRow {
  choice: string;
  label: string;
  sub: string;
  disabled: boolean;
  badge: string | null;
  fix: SummaryFix | null;
  model: string | null;
  models: string[] | null;
  where: Where;
  writtenBy: string;
  sentTo: string;
  cost: string;
  download: string;
  speed: string;
  quality: string;
}

const CHECKED = ['ollama', 'claudeCli', 'codex'] as const;
const AGENT_BINS: Record<string, string> = { claudeCli: 'claude', codex: 'codex' };
const NAMES: Record<string, string> = { ollama: 'Ollama', claudeCli: 'Claude Code', codex: 'Codex' };

const PROVIDER_ROWS: Record<string, Pick<SummaryRow, 'label' | 'sub' | 'where' | 'writtenBy' | 'sentTo' | 'cost' | 'speed' | 'quality'>> = {
  ollama: {
    label: 'Ollama',
    sub: 'Runs on this computer.',
    where: 'local',
    writtenBy: 'Via Ollama',
    sentTo: '',
    cost: 'Free',
    speed: 'Depends on the model',
    quality: 'Depends on the model',
  },
  claudeCli: {
    label: 'My Anthropic subscription',
    sub: "Runs on Anthropic's servers, through Claude Code.",
    where: 'cloud',
    writtenBy: 'By Claude',
    sentTo: 'Anthropic',
    cost: 'Part of your Claude plan',
    speed: 'Fast',
    quality: 'High',
  },
  codex: {
    label: 'My OpenAI subscription',
    sub: "Runs on OpenAI's servers, through Codex.",
    where: 'cloud',
    writtenBy: 'By OpenAI',
    sentTo: 'OpenAI',
    cost: 'Part of your ChatGPT plan',
    speed: 'Fast',
    quality: 'High',
  },
};

const ORDER = ['local', 'ollama', 'claudeCli', 'codex', 'none'];

const READINESS: ReadonlySet<string> = new Set([
  'checking', 'ready', 'notInstalled', 'signedOut', 'keyInTerminal', 'unverified', 'noModels', 'timedOut',
]);

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);

/** Reads the back end's answer; rows it cannot read are left out. */
export function readSummaryOptions(value: unknown): SummaryOption[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isRecord).flatMap((o) => {
    const provider = text(o.provider);
    if (!provider) return [];
    const readiness = typeof o.readiness === 'string' && READINESS.has(o.readiness) ? (o.readiness as Readiness) : 'checking';
    const models = Array.isArray(o.models) ? o.models.filter((m): m is string => typeof m === 'string') : null;
    return [{ provider, readiness, model: text(o.model), models, unreadyLabel: text(o.unreadyLabel) }];
  });
}

/** The options shown before the first answer: every checked provider still "checking". */
export const CHECKING_OPTIONS: readonly SummaryOption[] = CHECKED.map((provider) => ({
  provider,
  readiness: 'checking',
  model: null,
  models: null,
  unreadyLabel: null,
}));

export function unreadyLine(readiness: Readiness, name: string): string {
  switch (readiness) {
    case 'checking':
      return 'Checking this computer…';
    case 'notInstalled':
      return 'Not running on this computer.';
    case 'signedOut':
      return `Sign in to ${name} to use it here.`;
    case 'keyInTerminal':
      return 'Your API key is only set in your terminal.';
    case 'unverified':
      return `Couldn't confirm ${name} is signed in. Set it up in settings.`;
    case 'noModels':
      return 'Pull a model in Ollama, then pick this in settings.';
    default:
      return '';
  }
}

function badgeOf(readiness: Readiness, name: string): string | null {
  if (readiness === 'notInstalled') return `Requires ${name}`;
  if (readiness === 'signedOut' || readiness === 'keyInTerminal') return 'Not signed in';
  if (readiness === 'noModels') return 'No models';
  return null;
}

function fixOf(provider: string, readiness: Readiness, name: string, rechecking: boolean): SummaryFix | null {
  const bin = AGENT_BINS[provider];
  if (readiness === 'timedOut') return { kind: 'recheck', label: rechecking ? 'Checking…' : 'Check again', external: false };
  if (readiness === 'notInstalled') {
    if (bin) return { kind: 'cliFix', label: `Install ${name}`, bin, state: 'notInstalled', external: true };
    if (provider === 'ollama') return { kind: 'url', label: 'Get Ollama', url: OLLAMA_DOWNLOAD_PAGE, external: true };
  }
  if (bin && readiness === 'signedOut') return { kind: 'cliFix', label: 'Sign in', bin, state: 'no', external: false };
  if (bin && readiness === 'keyInTerminal')
    return { kind: 'cliFix', label: 'Sign in', bin, state: 'keyInTerminal', external: false };
  return null;
}

function builtInRow(device: DeviceFacts): SummaryRow {
  const { available, reason } = device.localLlm;
  return {
    choice: 'local',
    label: 'Built-in model',
    sub: available ? `Runs on this computer. ${BUILTIN_SIZE} download.` : (reason ?? "This computer can't run it."),
    disabled: !available,
    badge: null,
    fix: null,
    model: null,
    models: null,
    where: 'local',
    writtenBy: `By ${BUILTIN_MODEL}`,
    sentTo: '',
    cost: 'Free',
    download: BUILTIN_SIZE,
    speed: 'Depends on this computer',
    quality: 'Acceptable',
  };
}

function providerRow(option: SummaryOption, current: string | null, ollamaModel: string | null, rechecking: boolean): SummaryRow | null {
  const look = PROVIDER_ROWS[option.provider];
  if (!look) return null;
  const name = NAMES[option.provider] ?? option.provider;
  const ready = option.readiness === 'ready';
  const models = ready ? option.models : null;
  const model = option.provider === 'ollama' && ollamaModel && models?.includes(ollamaModel) ? ollamaModel : option.model;
  return {
    ...look,
    choice: option.provider,
    sub: ready ? look.sub : option.unreadyLabel ? `${option.unreadyLabel}.` : unreadyLine(option.readiness, name),
    disabled: !ready && option.provider !== current,
    badge: ready ? null : badgeOf(option.readiness, name),
    fix: ready ? null : fixOf(option.provider, option.readiness, name, rechecking),
    model,
    models,
    download: '',
  };
}

const NOTHING: SummaryRow = {
  choice: 'none',
  label: 'Nothing for now',
  sub: 'Add an API key or your own model server later in Settings.',
  disabled: false,
  badge: null,
  fix: null,
  model: null,
  models: null,
  where: 'none',
  writtenBy: '',
  sentTo: '',
  cost: '',
  download: '',
  speed: '',
  quality: '',
};

function profileRow(provider: string): SummaryRow {
  const name = providerLabel(provider);
  const local = providerInfo(provider)?.kind === 'local';
  return {
    choice: provider,
    label: name,
    sub: 'Already set up in settings.',
    disabled: false,
    badge: null,
    fix: null,
    model: null,
    models: null,
    where: local ? 'local' : 'cloud',
    writtenBy: `By ${name}`,
    sentTo: local ? '' : name,
    cost: 'As set up in settings',
    download: '',
    speed: 'Depends on the provider',
    quality: 'Depends on the model',
  };
}

export interface SummaryRowInputs {
  device: DeviceFacts;
  /** The back end's options; null before they arrive (all "checking"), [] when they failed. */
  options: readonly SummaryOption[] | null;
  defaultProfile: DefaultProfile | null;
  ollamaModel: string | null;
  /** "Check again" is waiting for the options. */
  rechecking?: boolean;
}

const rank = (choice: string) => {
  const i = ORDER.indexOf(choice);
  return i < 0 ? -1 : i;
};

export function summaryRows({ device, options, defaultProfile, ollamaModel, rechecking = false }: SummaryRowInputs): SummaryRow[] {
  const current = defaultProfile?.provider ?? null;
  const rows: SummaryRow[] = [builtInRow(device), NOTHING];
  for (const option of options ?? CHECKING_OPTIONS) {
    const row = providerRow(option, current, ollamaModel, rechecking);
    if (row) rows.push(row);
  }
  if (current && !rows.some((r) => r.choice === current)) rows.push(profileRow(current));
  return rows.sort((a, b) => rank(a.choice) - rank(b.choice));
}

/**
 * The pick in force: a missing or disabled pick falls back to "none" once
 * the check that decides it has finished (the device's answer for the
 * built-in model, the options for the rest).
 */
export function effectivePick(pick: string, rows: readonly SummaryRow[], decided: { options: boolean; device: boolean }): string {
  const row = rows.find((r) => r.choice === pick);
  if (row && !row.disabled) return pick;
  const finished = pick === 'local' ? decided.device : decided.options;
  return finished ? 'none' : pick;
}

export type SummaryPick = { kind: 'nothing' } | { kind: 'provider'; provider: string; model?: string };

/** What leaving the step sends: Ollama's model goes with it when one was chosen. */
export function pickToSend(pick: string, rows: readonly SummaryRow[]): SummaryPick {
  if (pick === 'none') return { kind: 'nothing' };
  const model = pick === 'ollama' ? rows.find((r) => r.choice === 'ollama')?.model : null;
  return model ? { kind: 'provider', provider: pick, model } : { kind: 'provider', provider: pick };
}
