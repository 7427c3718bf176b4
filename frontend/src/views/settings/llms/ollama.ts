// The Ollama picker's rules: installed models, sizes, which suggestions are
// already installed, the name a finished pull selects and the pull's readout.
//
//   ollamaSize(1_610_612_736)                 // "1.5 GB"
//   pulledName('llama3.2', ['llama3.2:latest']) // "llama3.2:latest"
import { OLLAMA_SUGGESTIONS, type ModelSuggestion } from '../../../components/llm/models';
import { isRecord, str } from '../../../stores/backend';

export interface OllamaModel {
  name: string;
  parameterSize: string | null;
  size: number;
}

export interface PullProgress {
  status: string;
  completed: number | null;
  total: number | null;
}

const GIB = 1024 ** 3;
const MIB = 1024 ** 2;
const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);

export function readOllamaModels(value: unknown): OllamaModel[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter(isRecord)
    .flatMap((m) => (str(m.name) ? [{ name: m.name as string, parameterSize: str(m.parameterSize), size: num(m.size) ?? 0 }] : []));
}

/** Gigabytes with one decimal from 1 GiB up, else whole megabytes. */
export function ollamaSize(bytes: number): string {
  if (bytes >= GIB) return `${(bytes / GIB).toFixed(1)} GB`;
  return `${Math.round(bytes / MIB)} MB`;
}

/** The suggestion an installed name belongs to (its part before ":"). */
export function suggestionOf(name: string): ModelSuggestion | null {
  const base = name.split(':')[0];
  return OLLAMA_SUGGESTIONS.find((s) => s.id === base) ?? null;
}

/** A suggestion's note as a row shows it: "Meta · small & capable". */
export const suggestionNote = (s: ModelSuggestion) => s.blurb.replaceAll(', ', ' · ');

/** Installed when a name equals it or starts with it followed by ":". */
export function isInstalled(model: string, installed: readonly string[]): boolean {
  return installed.some((name) => name === model || name.startsWith(`${model}:`));
}

/** The suggestions not yet installed, in order. */
export function suggestionsToPull(installed: readonly string[]): ModelSuggestion[] {
  return OLLAMA_SUGGESTIONS.filter((s) => !isInstalled(s.id, installed));
}

/** The installed name a finished pull of `model` selects. */
export function pulledName(model: string, installed: readonly string[]): string {
  if (installed.includes(model)) return model;
  if (installed.includes(`${model}:latest`)) return `${model}:latest`;
  return installed.find((name) => name.startsWith(`${model}:`)) ?? model;
}

export function readPullProgress(value: unknown): PullProgress | null {
  if (!isRecord(value)) return null;
  return { status: str(value.status) ?? '', completed: num(value.completed), total: num(value.total) };
}

export const STARTING: PullProgress = { status: 'starting', completed: null, total: null };

/** The percent done, when the total is known. */
export function pullPercent(p: PullProgress): number | null {
  if (!p.total || p.total <= 0) return null;
  return Math.round(((p.completed ?? 0) / p.total) * 100);
}

/** "downloading · 1.2 GB of 2.0 GB", the status alone, or "Starting…". */
export function pullLine(p: PullProgress): string {
  if (p.status && p.completed !== null && p.total) return `${p.status} · ${ollamaSize(p.completed)} of ${ollamaSize(p.total)}`;
  if (p.status && p.status !== 'starting') return p.status;
  return 'Starting…';
}
