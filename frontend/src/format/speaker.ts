// How a speaker is coloured and labelled in every view.
//   speakerColorVar(speaker.color, speaker.id) === 'var(--color-speaker-7)'

export const SPEAKER_COLOR_COUNT = 24;

/** A stable colour index from an id: Java-style 32-bit string hash, |h| mod 24 + 1. */
export function hashColorIndex(id: string): number {
  let h = 0;
  for (let i = 0; i < id.length; i++) h = ((h << 5) - h + id.charCodeAt(i)) | 0;
  return (Math.abs(h) % SPEAKER_COLOR_COUNT) + 1;
}

/**
 * The colour index of a speaker: a stored whole number 1..24 is used as is, any
 * other stored value gives 1; without a stored colour the id decides.
 */
export function speakerColorIndex(stored: unknown, id: string | null | undefined): number {
  if (stored !== null && stored !== undefined && stored !== '') {
    const n = typeof stored === 'string' ? Number(stored) : stored;
    return typeof n === 'number' && Number.isInteger(n) && n >= 1 && n <= SPEAKER_COLOR_COUNT ? n : 1;
  }
  return hashColorIndex(id ?? '');
}

export function speakerColorVar(stored: unknown, id: string | null | undefined): string {
  return `var(--color-speaker-${speakerColorIndex(stored, id)})`;
}

/** "?" without a name; first letters of the first and last words, upper-cased. */
export function initials(name: string | null | undefined): string {
  const words = (name ?? '').trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return '?';
  const first = Array.from(words[0]!)[0] ?? '';
  if (words.length === 1) return first.toUpperCase();
  const last = Array.from(words[words.length - 1]!)[0] ?? '';
  return (first + last).toUpperCase();
}
