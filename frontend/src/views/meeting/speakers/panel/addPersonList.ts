// Whom the add-person palette offers: the matcher's "maybe here" people first
// by voice distance, then everyone else by how close their voice is to this
// meeting's; a query narrows to names and drops the groups.
import { byLabel } from '../palette/listing';
import { rankConfidence } from '../palette/verdict';
import type { KnownSpeaker } from '../queries';

export type AddEntry =
  | { type: 'person'; key: string; speaker: KnownSpeaker; suggested: boolean; confidence: number }
  | { type: 'create'; key: 'create'; name: string };

export interface AddList {
  entries: AddEntry[];
  grouped: boolean;
  matchCount: number;
}

export function addPersonList(input: {
  all: readonly KnownSpeaker[];
  rosterIds: ReadonlySet<string>;
  /** Distances of the meeting's `maybe` suggestions. */
  suggested: ReadonlyMap<string, number | null>;
  closeness: ReadonlyMap<string, number>;
  query: string;
}): AddList {
  const q = input.query.trim().toLowerCase();
  const candidates = input.all.filter((s) => !input.rosterIds.has(s.id));
  const person = (speaker: KnownSpeaker): AddEntry => {
    const suggested = input.suggested.has(speaker.id);
    const d = input.suggested.get(speaker.id);
    return { type: 'person', key: speaker.id, speaker, suggested, confidence: suggested && d != null ? rankConfidence(d) : 0 };
  };
  let entries: AddEntry[];
  let grouped = false;
  if (q) {
    entries = candidates.filter((s) => s.label?.toLowerCase().includes(q)).sort(byLabel).map(person);
  } else {
    const dist = (s: KnownSpeaker) => input.suggested.get(s.id) ?? 1;
    const near = (s: KnownSpeaker) => input.closeness.get(s.id) ?? 2;
    const suggested = candidates.filter((s) => input.suggested.has(s.id)).sort((a, b) => dist(a) - dist(b) || byLabel(a, b));
    const rest = candidates.filter((s) => !input.suggested.has(s.id)).sort((a, b) => near(a) - near(b) || byLabel(a, b));
    grouped = suggested.length > 0;
    entries = [...suggested, ...rest].map(person);
  }
  const matchCount = entries.length;
  if (q && !input.all.some((s) => s.label?.trim().toLowerCase() === q)) {
    entries.push({ type: 'create', key: 'create', name: input.query.trim() });
  }
  return { entries, grouped, matchCount };
}
