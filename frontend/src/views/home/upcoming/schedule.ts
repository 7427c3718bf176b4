// The schedule dialog's rules: the default start, the link check and the
// durations offered.
//
//   const start = defaultStart(new Date()); // 10:14 → 10:15
//   linkProblem('ftp://x') // "Use a https:// or http:// link."

export const DURATIONS: readonly { minutes: number; label: string }[] = [
  { minutes: 15, label: '15m' },
  { minutes: 30, label: '30m' },
  { minutes: 45, label: '45m' },
  { minutes: 60, label: '1h' },
  { minutes: 90, label: '1h 30m' },
  { minutes: 120, label: '2h' },
];
export const DEFAULT_DURATION = 30;
export const PAST_CHECK_MS = 30_000;
export const LINK_PLACEHOLDER = 'https://meet.google.com/abc-defg-hij';

/** The next quarter hour strictly after the current minute, seconds zero. */
export function defaultStart(now: Date): Date {
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate(), now.getHours(), 0, 0, 0);
  d.setMinutes(Math.floor(now.getMinutes() / 15) * 15 + 15);
  return d;
}

export const INVALID_LINK = "That doesn't look like a valid link.";
export const WRONG_SCHEME = 'Use a https:// or http:// link.';

/** Why the link cannot be used, or null (an empty link is fine). */
export function linkProblem(link: string): string | null {
  const trimmed = link.trim();
  if (trimmed === '') return null;
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return INVALID_LINK;
  }
  return url.protocol === 'https:' || url.protocol === 'http:' ? null : WRONG_SCHEME;
}
