// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { CIRCLE, circleLayout, circleOrder, labelSide, personCaption, shortNames, type CirclePerson } from './circle';

const person = (speakerId: string, label: string | null, meetings: number, secondsTogether: number): CirclePerson => ({
  speakerId,
  label,
  color: 1,
  meetings,
  secondsTogether,
});

const pairs = [
  { a: 'a', b: 'c', meetings: 4 },
  { a: 'c', b: 'd', meetings: 2 },
  { a: 'b', b: 'a', meetings: 1 },
];

describe('the circle order', () => {
  it.each([
    ['follows the most shared meetings from the last taken', ['a', 'b', 'c', 'd'], ['a', 'c', 'd', 'b']],
    ['takes the first left when nobody shares with the last', ['b', 'd', 'c', 'a'], ['b', 'a', 'c', 'd']],
    ['keeps the first of a tie', ['x', 'y', 'z'], ['x', 'y', 'z']],
    ['keeps nobody of none', [], []],
  ])('%s', (_name, ids, order) => {
    expect(circleOrder(ids, pairs, new Set(['a', 'b', 'c', 'd', 'x', 'y', 'z']))).toEqual(order);
  });

  it('leaves out people missing from the people list', () => {
    expect(circleOrder(['a', 'b', 'c', 'd'], pairs, new Set(['a', 'b', 'd']))).toEqual(['a', 'd', 'b']);
  });
});

describe('the circle layout', () => {
  const people = [person('a', 'Ada Lovelace', 8, 7200), person('b', 'Ben', 2, 600), person('c', 'Ada Byron', 4, 3600), person('d', null, 1, 0)];
  const nodes = circleLayout({ people: ['a', 'b', 'c', 'd'], pairs }, people);

  it('places the people around the centre in chain order, the first at the top', () => {
    expect(nodes.map((n) => n.person.speakerId)).toEqual(['a', 'c', 'd', 'b']);
    expect(nodes[0]!.angle).toBeCloseTo(-Math.PI / 2, 9);
    expect(nodes[1]!.angle).toBeCloseTo(0, 9);
    expect(nodes[0]!.x).toBeCloseTo(CIRCLE.cx, 9);
  });

  it.each([
    // Most time and first in rank: closeness 1, the inner distance; the biggest node.
    ['a', 52, 22, 'Ada L.'],
    // Half the time (0.5^0.8) and second of four.
    ['c', 52 + (1 - (0.5 * Math.pow(0.5, 0.8) + 0.5 * (2 / 3))) * 72, 9 + Math.sqrt(0.5) * 13, 'Ada B.'],
    // No time together and last in rank: the outer distance.
    ['d', 124, 9 + Math.sqrt(1 / 8) * 13, 'Unnamed'],
    ['b', 52 + (1 - (0.5 * Math.pow(600 / 7200, 0.8) + 0.5 * (1 / 3))) * 72, 9 + Math.sqrt(2 / 8) * 13, null],
  ])('%s sits %s from the centre with radius %s, named %s', (id, distance, radius, name) => {
    const node = nodes.find((n) => n.person.speakerId === id)!;
    expect(node.distance).toBeCloseTo(distance, 9);
    expect(node.radius).toBeCloseTo(radius, 9);
    expect(node.name).toBe(name);
  });

  it('sizes the initials at least 9.5', () => {
    expect(nodes.map((n) => n.fontSize)).toEqual(nodes.map((n) => Math.max(9.5, n.radius / 2.3)));
    expect(nodes[0]!.initials).toBe('AL');
  });
});

describe('the circle names', () => {
  it.each([
    [['Ada Lovelace', 'Ada Byron', 'Ben Ng'], ['Ada L.', 'Ada B.', 'Ben']],
    [['Ada', 'Ada Byron'], ['Ada', 'Ada B.']],
    [[null, ''], ['Unnamed', 'Unnamed']],
    [['  Kim  Lee '], ['Kim']],
  ])('%j are shown as %j', (labels, names) => expect(shortNames(labels)).toEqual(names));

  it.each([
    [0, 'after'],
    [Math.PI, 'before'],
    [-Math.PI / 2, 'above'],
    [Math.PI / 2, 'below'],
    [Math.acos(0.3) - 0.01, 'after'],
    [Math.acos(0.3) + 0.01, 'below'],
  ])('a node at angle %s is labelled %s', (angle, side) => expect(labelSide(angle)).toBe(side));
});

describe('the caption of a person', () => {
  const people = [person('a', 'Ada Lovelace', 8, 7260), person('b', 'Ben', 2, 600), person('c', 'Cy', 4, 3600), person('d', null, 1, 0)];

  it.each([
    ['a', 'Ada Lovelace: 8 meetings, 2h 01m. Usually with Cy (4) and Ben (1).'],
    ['d', 'Unnamed speaker: 1 meeting, 0s. Usually with Cy (2).'],
    ['b', 'Ben: 2 meetings, 10m. Usually with Ada Lovelace (1).'],
  ])('%s reads %s', (id, text) => {
    expect(personCaption(people.find((p) => p.speakerId === id)!, people, [...pairs, { a: 'd', b: 'x', meetings: 0 }])).toBe(text);
  });

  it('names no partner when nobody shared a meeting', () => {
    expect(personCaption(people[0]!, people, [])).toBe('Ada Lovelace: 8 meetings, 2h 01m.');
  });
});
