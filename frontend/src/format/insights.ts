// The figures of the insights screens (the insights view and a meeting's
// insights tab): counts, lengths and shares in British English form.
//   insightCount(1234.4) === '1,234'; insightLength(3900) === '1h 05m'; insightShare(0.256) === '26%'

const counter = new Intl.NumberFormat('en-GB', { maximumFractionDigits: 0 });

/** Rounded to a whole number, with thousands separators. */
export function insightCount(value: number): string {
  return counter.format(Math.round(value));
}

/** 45s, 12m, 1h 05m; from 100 hours only the rounded hours, as 123h. */
export function insightLength(seconds: number): string {
  const s = Math.round(seconds);
  if (s < 60) return `${s}s`;
  if (s < 3600) return `${Math.floor(s / 60)}m`;
  const hours = s / 3600;
  if (hours >= 100) return `${insightCount(hours)}h`;
  const minutes = Math.floor((s % 3600) / 60);
  return `${Math.floor(hours)}h ${String(minutes).padStart(2, '0')}m`;
}

/** A turn's length: 45s, 2m, 2m 5s. */
export function turnLength(seconds: number): string {
  const s = Math.round(seconds);
  if (s < 60) return `${s}s`;
  const m = Math.floor(s / 60);
  const rest = s % 60;
  return rest === 0 ? `${m}m` : `${m}m ${rest}s`;
}

/** A share of 0..1 as a whole percentage. */
export function insightShare(share: number): string {
  return `${Math.round(share * 100)}%`;
}

/** The count and the word, singular for exactly 1: "1 meeting", "2 meetings". */
export function countOf(n: number, singular: string, plural = `${singular}s`): string {
  return `${insightCount(n)} ${Math.round(n) === 1 ? singular : plural}`;
}
