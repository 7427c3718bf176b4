// The circle chart's layout: who sits next to whom (a chain of the people
// who share most meetings), how close each sits to "You" and how big, the
// three name labels and the caption of a person.
//   circleLayout(snapshot.circle, snapshot.people) → nodes around (210, 150)
import { countOf, insightLength } from '../../format/insights';
import { initials } from '../../format/speaker';
import { speakerName } from './figures';

export interface CirclePair {
  a: string;
  b: string;
  meetings: number;
}

export interface CirclePerson {
  speakerId: string;
  label: string | null;
  color: unknown;
  meetings: number;
  secondsTogether: number;
}

export const CIRCLE = { width: 420, height: 300, cx: 210, cy: 150, youRadius: 17, rings: [60, 100, 140] };

export function sharedMeetings(pairs: readonly CirclePair[], a: string, b: string): number {
  let total = 0;
  for (const p of pairs) if ((p.a === a && p.b === b) || (p.a === b && p.b === a)) total += p.meetings;
  return total;
}

/** The people in chain order: each next is the one who shared most meetings with the last taken. */
export function circleOrder(ids: readonly string[], pairs: readonly CirclePair[], present: ReadonlySet<string>): string[] {
  const left = [...ids];
  const order: string[] = [];
  if (left.length > 0) order.push(left.shift()!);
  while (left.length > 0) {
    const last = order[order.length - 1]!;
    let best = 0;
    for (let i = 1; i < left.length; i++)
      if (sharedMeetings(pairs, last, left[i]!) > sharedMeetings(pairs, last, left[best]!)) best = i;
    order.push(left.splice(best, 1)[0]!);
  }
  return order.filter((id) => present.has(id));
}

export interface CircleNode {
  person: CirclePerson;
  angle: number;
  distance: number;
  radius: number;
  x: number;
  y: number;
  initials: string;
  fontSize: number;
  /** The name shown beside the node (the first three only). */
  name: string | null;
  labelSide: 'after' | 'before' | 'above' | 'below';
}

/** The names beside the nodes: the first word, with the next word's initial when two share it. */
export function shortNames(labels: readonly (string | null)[]): string[] {
  const words = labels.map((label) => (label ?? '').trim().split(/\s+/).filter(Boolean));
  const firstWords = words.map((w) => w[0] ?? 'Unnamed');
  return words.map((w, i) => {
    const first = firstWords[i]!;
    const shared = firstWords.filter((f) => f === first).length > 1;
    const rest = w.slice(1).join(' ');
    return shared && rest !== '' ? `${first} ${rest[0]!.toUpperCase()}.` : first;
  });
}

export function labelSide(angle: number): CircleNode['labelSide'] {
  const cos = Math.cos(angle);
  if (cos > 0.3) return 'after';
  if (cos < -0.3) return 'before';
  return Math.sin(angle) < 0 ? 'above' : 'below';
}

export function circleLayout(
  circle: { people: readonly string[]; pairs: readonly CirclePair[] },
  people: readonly CirclePerson[],
): CircleNode[] {
  const byId = new Map(people.map((p) => [p.speakerId, p]));
  const order = circleOrder(circle.people, circle.pairs, new Set(byId.keys())).map((id) => byId.get(id)!);
  const n = order.length;
  const maxSeconds = Math.max(0, ...order.map((p) => p.secondsTogether));
  const maxMeetings = Math.max(0, ...order.map((p) => p.meetings));
  const byTime = [...order].sort((a, b) => b.secondsTogether - a.secondsTogether);
  const names = shortNames(order.map((p) => p.label));
  return order.map((person, i) => {
    const angle = -Math.PI / 2 + (2 * Math.PI * i) / n;
    const rank = byTime.indexOf(person);
    const timeShare = maxSeconds > 0 ? person.secondsTogether / maxSeconds : 0;
    const closeness = 0.5 * Math.pow(timeShare, 0.8) + 0.5 * (1 - rank / Math.max(1, n - 1));
    const distance = 52 + (1 - closeness) * (150 - 26 - 52);
    const radius = 9 + Math.sqrt(maxMeetings > 0 ? person.meetings / maxMeetings : 0) * 13;
    return {
      person,
      angle,
      distance,
      radius,
      x: CIRCLE.cx + Math.cos(angle) * distance,
      y: CIRCLE.cy + Math.sin(angle) * distance,
      initials: initials(person.label),
      fontSize: Math.max(9.5, radius / 2.3),
      name: i < 3 ? names[i]! : null,
      labelSide: labelSide(angle),
    };
  });
}

export const CIRCLE_HINT = 'Closer: more time together. Bigger: more meetings. Hover someone to see who they meet with.';

/** What the caption says of a hovered person: their figures and their two most frequent partners. */
export function personCaption(person: CirclePerson, others: readonly CirclePerson[], pairs: readonly CirclePair[]): string {
  const head = `${speakerName(person.label)}: ${countOf(person.meetings, 'meeting')}, ${insightLength(person.secondsTogether)}.`;
  const partners = others
    .filter((o) => o.speakerId !== person.speakerId)
    .map((o) => ({ name: speakerName(o.label), shared: sharedMeetings(pairs, person.speakerId, o.speakerId) }))
    .filter((o) => o.shared > 0)
    .sort((a, b) => b.shared - a.shared)
    .slice(0, 2);
  if (partners.length === 0) return head;
  return `${head} Usually with ${partners.map((p) => `${p.name} (${p.shared})`).join(' and ')}.`;
}
