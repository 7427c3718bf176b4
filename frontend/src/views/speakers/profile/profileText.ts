// The profile's sentences that depend on what happened.
import { countText } from '../peopleList';

export const nameOr = (label: string | null, fallback = 'this speaker') => label ?? fallback;

export const CONFIDENCE_LABEL = { high: 'Strong match', medium: 'Likely', low: 'Possible' } as const;

/** Why adding a clip as a voice print failed, in the user's words. */
export function addPrintFailure(error: string): string {
  if (error.includes('slots are full')) return "This speaker's voice prints are already full.";
  if (error.includes('similar')) return 'That clip is too similar to one already saved.';
  if (error.includes('attributed')) return 'That clip no longer belongs to this speaker.';
  return 'That clip is no longer available. Try another.';
}

export interface ReattachResult {
  meetingsUpdated: number;
  segmentsAssigned: number;
  failedMeetingIds: string[];
}

export function reattachToast(name: string, r: ReattachResult): { level: 'info' | 'error'; title: string; message: string } {
  const summary = `Added ${name} to ${countText(r.meetingsUpdated, 'meeting')} · ${countText(r.segmentsAssigned, 'utterance')}.`;
  const failed = r.failedMeetingIds.length;
  if (failed === 0) return { level: 'info', title: 'Speaker re-attached', message: summary };
  return {
    level: 'error',
    title: 'Partly re-attached',
    message: `${summary} Couldn't re-attach ${countText(failed, 'meeting')}. Try those again.`,
  };
}

export function mergeWarning(name: string, target: string) {
  return {
    title: `Permanently delete ${name}?`,
    sameness: `Only merge if ${name} and ${target} are genuinely the same person. If they're two different people, this is the wrong tool; keep them separate.`,
    effect: `Merging moves everything ${name} said, along with their email addresses and voice prints, over to ${target}, then deletes ${name} for good. Voice prints only fill ${target}'s free slots; any that don't fit are dropped. ${target} keeps its own name and colour. This cannot be undone.`,
    confirm: `Merge and delete ${name}`,
  };
}

export const deleteWarning = (name: string) => ({
  title: `Permanently delete ${name}?`,
  body: `Everything ${name} said stays in your transcripts, but it is no longer attributed to anyone. Their voice prints and email addresses are deleted with them. This cannot be undone.`,
});

/** Merge targets for a search text: label contains it; unnamed ones only without a text. */
export function mergeMatches<T extends { label: string | null }>(targets: readonly T[], search: string): T[] {
  const needle = search.trim().toLowerCase();
  if (needle === '') return [...targets];
  return targets.filter((t) => t.label !== null && t.label.toLowerCase().includes(needle));
}

/** The slot rows: filled, clipless, the first empty one fillable when candidates exist, else empty. */
export type SlotState<P> = { kind: 'filled' | 'clipless'; print: P } | { kind: 'fillable' } | { kind: 'empty' };

export function slotStates<P extends { slot: number; hasAudio: boolean }>(prints: readonly P[], hasCandidates: boolean): SlotState<P>[] {
  let offered = false;
  return [0, 1, 2].map((slot) => {
    const print = prints.find((p) => p.slot === slot);
    if (print) return { kind: print.hasAudio ? 'filled' : 'clipless', print };
    if (hasCandidates && !offered) {
      offered = true;
      return { kind: 'fillable' };
    }
    return { kind: 'empty' };
  });
}

export const scanProgressPercent = (done: number, total: number) => (total > 0 ? Math.round((done / total) * 100) : 0);
