// Texts the speaker views share: how long ago someone spoke, how much, names.

/** "just now", "recently", "5m ago", "2h ago" or "long ago". */
export function lastSpokeText(ms: number): string {
  if (ms < 20_000) return 'just now';
  if (ms < 60_000) return 'recently';
  if (ms < 3_600_000) return `${Math.floor(ms / 60_000)}m ago`;
  if (ms < 86_400_000) return `${Math.floor(ms / 3_600_000)}h ago`;
  return 'long ago';
}

/** Whole seconds, rounded: "45s", "3m 20s", "3m", "1h 5m". */
export function contributionText(ms: number): string {
  const total = Math.round(ms / 1000);
  if (total < 60) return `${total}s`;
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  if (h > 0) return `${h}h ${m}m`;
  return s === 0 ? `${m}m` : `${m}m ${s}s`;
}

export const firstWord = (label: string | null | undefined): string | null => label?.trim().split(/\s+/)[0] || null;

export const displayName = (label: string | null | undefined): string => label?.trim() || 'Unnamed voice';
