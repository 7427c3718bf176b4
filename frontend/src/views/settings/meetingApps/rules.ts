// The Meeting apps tab's wording and choices, as pure functions of the
// call-app model, so each sentence and list can be checked on its own.
import { time } from '../../../format/dates';
import { errorText } from '../../../bridge/pending';
import type { Link } from '../../../components/recording/outlook';
import { THIS_PLATFORM, type AppId, type CallAppEntry, type CallAppList, type IdState, type IgnoredApp, type SeenApp } from './model';

/** The words of a refused change; `id` is the program id the change was about, if any. */
export function refusalText(error: unknown, id: string | null = null): string {
  switch (errorText(error).trim()) {
    case 'name_taken':
      return 'Another app already goes by that name.';
    case 'empty_name':
      return 'Give it a name.';
    case 'shared_host':
      return `${id ?? 'This'} runs many apps, so vorma can't tell them apart.`;
    case 'too_broad':
      return 'That would match too many apps.';
    case 'cap':
      return 'You can make up to 48 meeting apps of your own.';
    default:
      return "That didn't work. Try again.";
  }
}

const byName = (a: CallAppEntry, b: CallAppEntry) => a.name.localeCompare(b.name);

/** The user's apps and the built-in apps not ignored, sorted by name: the behaviour list and the "Add" menu. */
export const listedApps = (list: CallAppList): CallAppEntry[] =>
  [...list.apps, ...list.builtIn.filter((a) => !a.ignored)].sort(byName);

/** A built-in app's ids of this platform; the other platform's are never shown. */
export const platformIds = (app: CallAppEntry): AppId[] => app.ids.filter((i) => i.platform === THIS_PLATFORM);

export function appHint(app: CallAppEntry): string | null {
  if (!app.builtIn) return app.ids.length === 0 ? 'No IDs yet' : null;
  if (app.ignored) return 'Ignored';
  const ids = platformIds(app);
  const moved = ids.flatMap((i) => (i.state.kind === 'moved' ? [`You moved ${i.name} to ${i.state.to}`] : []));
  if (moved.length > 0) return moved.join(', ');
  const added = ids.filter((i) => i.state.kind === 'added').length;
  if (added > 0) return `Plus ${added} ${added === 1 ? 'ID' : 'IDs'} you added`;
  return app.example ? `e.g. ${app.example}` : null;
}

/** The hint of an unknown program without a refusal: when it used the microphone, and its id when that differs. */
export function seenHint(app: SeenApp, clock: (seconds: number) => string = time): { live: boolean; lastUsed: string | null; id: string | null } {
  const lastUsed = app.live || app.lastSeen === null ? null : `Last used the microphone at ${clock(app.lastSeen / 1000)}`;
  return { live: app.live, lastUsed, id: app.id !== app.name ? app.id : null };
}

/** What an ignored program's hint says it is: a built-in app, its id, or nothing. */
export function ignoredKind(app: IgnoredApp): string | null {
  if (app.builtIn) return 'Built-in app';
  return app.name === app.id ? null : app.id;
}

export function idStateText(state: IdState): string | null {
  switch (state.kind) {
    case 'moved':
      return `Moved to ${state.to}`;
    case 'added':
      return 'Added by you';
    case 'ignored':
      return 'Ignored';
    default:
      return null;
  }
}

export const widenLabel = (wider: string) => `Match everything under ${wider}`;

/** The live recording this tab answers for: its generation, when the tab was opened for it and it still waits. */
export function recordingContext(
  stored: number | null,
  outlook: { generation: number; live: { link: Link } | null } | null,
): number | null {
  if (stored === null || !outlook?.live || outlook.generation !== stored) return null;
  return stored;
}

export interface JustAdded {
  id: string;
  key: string;
  name: string;
}

/** The notice after an unknown program was added; `long` when the live recording now ends with that app. */
export function addedNotice(added: JustAdded, inContext: boolean, link: Link | null): { text: string; long: boolean } {
  if (inContext && link?.kind === 'app' && link.app.key === added.key)
    return {
      text: `Added ${added.name}. This recording will stop when ${added.name} stops using the microphone.`,
      long: true,
    };
  return { text: `Added ${added.name}.`, long: false };
}

/** The key of the user's app that holds `id` in a settings document returned by `call_apps_apply`. */
export function keyHolding(settings: unknown, id: string): string | null {
  const callApps = (settings as { callApps?: { apps?: unknown } } | null)?.callApps;
  const apps = Array.isArray(callApps?.apps) ? callApps.apps : [];
  for (const a of apps as { key?: unknown; ids?: unknown }[])
    if (typeof a?.key === 'string' && Array.isArray(a.ids) && a.ids.includes(id)) return a.key;
  return null;
}

/** The name to send from a name field (as entered), or null when its trimmed text is the name already. */
export const renameText = (text: string, name: string): string | null => (text.trim() === name ? null : text);
