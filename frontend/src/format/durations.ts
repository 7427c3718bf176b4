// Durations, clocks and "how long ago" texts. Times are seconds since the epoch;
// `now` is injectable so callers and tests control the current time.
//   shortDuration(3700) === '1h 1m'; relativeTime(t, now) === '5m ago'

const pad2 = (n: number) => String(n).padStart(2, '0');

export const nowSeconds = () => Date.now() / 1000;

/** 45s, 12m, 1h 5m (whole units, rounded down). */
export function shortDuration(seconds: number): string {
  const s = Math.max(0, seconds);
  if (s < 60) return `${Math.floor(s)}s`;
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h > 0 ? `${h}h ${m}m` : `${m}m`;
}

/** h:mm:ss from one hour up, else m:ss; negative input counts as 0. */
export function clock(seconds: number): string {
  const total = Math.floor(Math.max(0, Number.isFinite(seconds) ? seconds : 0));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return h > 0 ? `${h}:${pad2(m)}:${pad2(s)}` : `${m}:${pad2(s)}`;
}

/** "+" and MM:SS of an offset, or "+" and H:MM:SS from one hour up. */
export function offset(seconds: number): string {
  const total = Math.floor(Math.max(0, seconds));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return h > 0 ? `+${h}:${pad2(m)}:${pad2(s)}` : `+${pad2(m)}:${pad2(s)}`;
}

/** Minutes and seconds since a start, two digits each, minutes not capped. */
export function elapsed(start: number | null | undefined, now = nowSeconds()): string | null {
  if (start == null) return null;
  const total = Math.floor(Math.max(0, now - start));
  return `${pad2(Math.floor(total / 60))}:${pad2(total % 60)}`;
}

/** 24-hour local HH:MM (or HH:MM:SS) of a time. */
export function wallClock(time: number, withSeconds = false): string {
  const d = new Date(time * 1000);
  const hm = `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
  return withSeconds ? `${hm}:${pad2(d.getSeconds())}` : hm;
}

/** The wall clock at an offset into a meeting that started at `start`. */
export function meetingClock(start: number, offsetSeconds: number, withSeconds = false): string {
  return wallClock(start + offsetSeconds, withSeconds);
}

export function relativeTime(time: number, now = nowSeconds()): string {
  const diff = Math.max(0, now - time);
  if (diff < 60) return 'just now';
  if (diff < 3600) return `${Math.floor(diff / 60)}m ago`;
  if (diff < 86400) return `${Math.floor(diff / 3600)}h ago`;
  const days = Math.floor(diff / 86400);
  if (days === 1) return 'yesterday';
  if (days < 30) return `${days}d ago`;
  const months = Math.floor(days / 30);
  if (months === 1) return '1 month ago';
  if (months < 12) return `${months} months ago`;
  return `${Math.floor(months / 12)}y ago`;
}

export function shortRelativeTime(time: number | null | undefined, now = nowSeconds()): string | null {
  if (time == null) return null;
  const diff = Math.max(0, now - time);
  if (diff < 5) return 'just now';
  if (diff < 60) return `${Math.floor(diff)}s ago`;
  if (diff < 3600) return `${Math.floor(diff / 60)}m ago`;
  if (diff < 86400) return `${Math.floor(diff / 3600)}h ago`;
  return `${Math.floor(diff / 86400)}d ago`;
}
