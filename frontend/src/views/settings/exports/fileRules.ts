// How a folder action names its files, as the tab previews them: the file
// name rule rendered for a sample meeting, whether the name can be a file's,
// and which other folder actions would write the very same file.
//
//   renderFileName('{date} {title}', SAMPLE_STARTED_AT) === '2025-05-03-weekly-sync'  (in a UTC+0 zone)
import { actionName, knownDestination, type PostMeetingAction } from './model';

/** The sample start the previews use, in seconds (Saturday, 3 May 2025, 10:30 UTC). */
export const SAMPLE_STARTED_AT = 1746268200;
export const SAMPLE_TITLE = 'Weekly sync';
export const DEFAULT_FILENAME_RULE = '{date}-{time}-{title}';

const pad = (n: number) => String(n).padStart(2, '0');

function slug(title: string): string {
  return title
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
}

const SEPARATOR = /[\s\-_.]/;

/** Collapses each run of separators to its first, writing white space as "-", then drops trailing "-", "_" and ".". */
function tidy(name: string): string {
  let out = '';
  for (const ch of name) {
    if (!SEPARATOR.test(ch)) out += ch;
    else if (out !== '' && !SEPARATOR.test(out[out.length - 1]!)) out += /\s/.test(ch) ? '-' : ch;
  }
  return out.replace(/[-_.]+$/, '');
}

/** The rule (the default one when empty) with the sample meeting's local date parts and title; unknown tokens stay. */
export function renderFileName(rule: string | null, startedAt = SAMPLE_STARTED_AT, title = SAMPLE_TITLE): string {
  const d = new Date(startedAt * 1000);
  const parts: Record<string, string> = {
    year: String(d.getFullYear()).padStart(4, '0'),
    month: pad(d.getMonth() + 1),
    day: pad(d.getDate()),
    hour: pad(d.getHours()),
    minute: pad(d.getMinutes()),
  };
  parts.date = `${parts.year}-${parts.month}-${parts.day}`;
  parts.time = `${parts.hour}-${parts.minute}`;
  parts.title = slug(title);
  const source = rule?.trim() ? rule.trim() : DEFAULT_FILENAME_RULE;
  return tidy(source.replace(/\{(\w+)\}/g, (token, name: string) => (Object.hasOwn(parts, name) ? parts[name]! : token)));
}

export function isValidFileName(name: string): boolean {
  return name !== '' && !name.includes('/') && !name.includes('\\') && !name.includes('..') && !name.includes('\0');
}

/** A subfolder rule in the form two rules that make the same folders share. */
export function normaliseSubfolder(rule: string | null): string {
  return (rule ?? '')
    .replaceAll('{date}', '{year}-{month}-{day}')
    .replaceAll('{time}', '{hour}-{minute}')
    .split('/')
    .map((part) => part.trim().replace(/[. ]+$/, ''))
    .filter((part) => part !== '')
    .join('/')
    .toLowerCase();
}

export interface FileRules {
  directory: string | null;
  subfolderTemplate: string | null;
  filenameTemplate: string | null;
}

const sameFile = (a: FileRules, b: FileRules) =>
  a.directory === b.directory &&
  normaliseSubfolder(a.subfolderTemplate) === normaliseSubfolder(b.subfolderTemplate) &&
  renderFileName(a.filenameTemplate).toLowerCase() === renderFileName(b.filenameTemplate).toLowerCase();

/** The names of the other folder actions that write the same file as `rules` of action `selfId`. */
export function sameFileActions(selfId: string, rules: FileRules, actions: readonly PostMeetingAction[]): string[] {
  // Without a folder nothing is written, so nothing can be overwritten.
  if (!rules.directory) return [];
  return actions
    .filter((a) => a.id !== selfId)
    .filter((a) => {
      const d = knownDestination(a);
      return d?.kind === 'folder' && sameFile(rules, d);
    })
    .map(actionName);
}

export function collisionText(names: readonly string[]): string {
  return (
    `${names.join(', ')} ${names.length === 1 ? 'writes' : 'write'} to the same folder with the same filename, ` +
    'so only one file will survive. Give this action its own filename rule.'
  );
}

/** The path of the sample file: the subfolder and "/" when any, then the name and ".md"; "(empty)" when the name renders empty. */
export function filePreview(subfolder: string, name: string): string {
  if (name === '') return '(empty)';
  return subfolder ? `${subfolder}/${name}.md` : `${name}.md`;
}
