// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { NoteRecord, StoredSegment, TranscriptLine } from '../../types';
import type { TimelineItem } from '../layout';
import { proseItems, type ProseItem } from './paragraphs';
import { drawnWords, lineRun, rearrange } from './runs';
import { takeTurns } from './turns';
import { runWords, timingStarts } from './words';
import { noteRecord, segment } from '../../testing/fixtures';

const timings = (starts: number[]) => JSON.stringify(starts.map((t) => ({ word: 'w', startTime: t, endTime: t + 0.3 })));

describe('word times', () => {
  it('takes the timings when they match the words', () => {
    expect(runWords('one two  three', timings([1, 1.7, 2.2]), 1, 3).map((w) => [w.text, w.time, w.start, w.end])).toEqual([
      ['one', 1, 0, 3],
      ['two', 1.7, 4, 7],
      ['three', 2.2, 9, 14],
    ]);
  });

  it.each([
    ['more timings than words', timings([1, 2, 3, 4, 5])],
    ['an entry without a start', JSON.stringify([{ startTime: 1 }, { word: 'x' }, { startTime: 2 }, { startTime: 3 }])],
    ['text that is no JSON', '[{'],
    ['none', null],
  ])('spreads the words evenly over the span with %s', (_name, wt) => {
    expect(runWords('a b c d', wt, 10, 12).map((w) => w.time)).toEqual([10, 10.5, 11, 11.5]);
  });

  it('spreads at 2.6 words a second when the line has no end after its start', () => {
    expect(runWords('a b c d e f g h i j k l m', null, 5, 5).map((w) => w.time)[1]).toBeCloseTo(5 + 1 / 2.6);
    expect(runWords('a b', null, 5, 4).map((w) => w.time)).toEqual([5, 5 + 1 / 2.6]);
  });

  it('reads a timing list only with one numeric start per word', () => {
    expect(timingStarts(timings([1, 2]), 2)).toEqual([1, 2]);
    expect(timingStarts(JSON.stringify([{ startTime: '1' }]), 1)).toBeNull();
  });
});

const t = (from: number, step: number, n: number) => Array.from({ length: n }, (_, i) => from + step * i);

describe('turn-taking', () => {
  it('keeps another voice waiting until it has 3 words over 1.5 s, then gives it the floor', () => {
    // A talks on; B's words at 0.6, 1.2 wait; at 2.2 B takes the floor and A's later words wait in turn.
    const a = t(0, 0.5, 8);
    const b = [0.6, 1.2, 2.2, 2.6];
    expect(takeTurns([a, b])).toEqual([
      { utterance: 0, from: 0, to: 5 },
      { utterance: 1, from: 0, to: 4 },
      { utterance: 0, from: 5, to: 8 },
    ]);
  });

  it('keeps waiting words that are quick, however many', () => {
    expect(takeTurns([t(0, 0.5, 8), [0.6, 0.8, 1.0, 1.2, 5]])).toEqual([
      { utterance: 0, from: 0, to: 8 },
      { utterance: 1, from: 0, to: 5 },
    ]);
  });

  it('places a one-word interjection after the sentence it fell into', () => {
    // "yes" at 2.1; the holder says only two more words, right after it.
    expect(takeTurns([t(0, 0.4, 8), [2.1]])).toEqual([
      { utterance: 0, from: 0, to: 8 },
      { utterance: 1, from: 0, to: 1 },
    ]);
  });

  it('lets an interjection stand between two long stretches of the holder', () => {
    expect(takeTurns([t(0, 0.4, 16), [2.1]])).toEqual([
      { utterance: 0, from: 0, to: 6 },
      { utterance: 1, from: 0, to: 1 },
      { utterance: 0, from: 6, to: 16 },
    ]);
  });

  it('emits what still waits at the end, earliest first', () => {
    expect(takeTurns([[0, 0.2], [0.1, 0.15, 0.3]])).toEqual([
      { utterance: 0, from: 0, to: 2 },
      { utterance: 1, from: 0, to: 3 },
    ]);
  });
});

const seg = (id: string, startTime: number, endTime: number, text: string, over: Partial<StoredSegment> = {}): TranscriptLine =>
  segment(id, text, { source: 'mic', startTime, endTime, speakerId: `sp-${id}`, ...over });
const note = (id: string, segmentId: string | null, startTime: number | null): NoteRecord =>
  noteRecord({ id, segmentId, text: id, startTime, createdAt: 0, updatedAt: 0 });
const lineItem = (line: TranscriptLine, notes: NoteRecord[] = []): TimelineItem => ({ kind: 'segment', key: line.id, time: line.startTime, line, notes });
const noteItem = (n: NoteRecord): TimelineItem => ({ kind: 'note', key: n.id, time: n.startTime ?? 0, note: n });
const shape = (items: ProseItem[]) =>
  items.map((i) => (i.kind === 'paragraph' ? [i.key, i.runs.map((r) => r.runKey), i.notes.map((n) => `${n.note.id}:${n.number}@${n.runKey}`)] : i.key));

describe('paragraphs', () => {
  it.each([
    [3, [['para-a', ['a'], []], ['para-b', ['b'], []]]],
    [2.9, [['para-a', ['a', 'b'], []]]],
  ])('a line %s s after the latest end starts a new paragraph or not', (gap, expected) => {
    expect(shape(proseItems([lineItem(seg('a', 0, 2, 'one')), lineItem(seg('b', 2 + gap, 6 + gap, 'two'))]))).toEqual(expected);
  });

  it('keeps every later line with a partial line', () => {
    const items = [lineItem(seg('a', 0, 1, 'still talking', { state: 'partial' })), lineItem(seg('b', 30, 31, 'much later'))];
    // The later line is placed within the partial one's time: its words after the cut come after it.
    expect(shape(proseItems(items))).toEqual([['para-a', ['a', 'b', 'a_1'], []]]);
  });

  it('skips blank lines, ends a paragraph at a screenshot and keeps early notes standalone', () => {
    const shot = { kind: 'screenshot', key: 's', time: 1, screenshot: { id: 's1', meetingId: 'm1', startTime: 1 } } as TimelineItem;
    const items = [noteItem(note('n0', null, 0)), lineItem(seg('a', 0, 1, 'one')), lineItem(seg('x', 1, 1.5, '   ')), shot, lineItem(seg('b', 1.5, 2, 'two'))];
    expect(shape(proseItems(items))).toEqual(['note-n0', ['para-a', ['a'], []], 'screenshot-s1', ['para-b', ['b'], []]]);
  });

  it('numbers footnotes by run, then time, continuing across paragraphs', () => {
    const items = [
      lineItem(seg('a', 0, 2, 'one two'), [note('na2', 'a', 1.5), note('na1', 'a', null)]),
      noteItem(note('free', null, 5.5)),
      lineItem(seg('b', 4.9, 6, 'three')),
      lineItem(seg('c', 20, 21, 'four'), [note('nc', 'c', 20)]),
    ];
    expect(shape(proseItems(items))).toEqual([
      ['para-a', ['a', 'b'], ['na1:1@a', 'na2:2@a', 'free:3@b']],
      ['para-c', ['c'], ['nc:4@c']],
    ]);
  });

  it('numbers a note of a line split into two runs after its last run', () => {
    // B interrupts A for a long stretch: A's line becomes two runs, a and a_1.
    const a = seg('a', 0, 8, 'w '.repeat(17).trim(), { wordTimings: timings(t(0, 0.5, 17)) });
    const b = seg('b', 0.6, 3, 'x x x x', { wordTimings: timings([0.6, 1.2, 2.2, 2.8]) });
    const items = proseItems([lineItem(a, [note('n', 'a', 0.1)]), lineItem(b, [note('m', 'b', 0.7)])]);
    expect(shape(items)).toEqual([['para-a', ['a', 'b', 'a_1'], ['m:1@b', 'n:2@a_1']]]);
    const runs = (items[0] as Extract<ProseItem, { kind: 'paragraph' }>).runs;
    expect(runs.map((r) => [r.textOffset, r.startTime, r.endTime])).toEqual([
      [0, 0, 2.5],
      [0, 0.6, 3],
      [10, 2.5, 8],
    ]);
    expect(JSON.parse(runs[2]!.wordTimings!)).toHaveLength(12);
  });
});

describe('live runs among overlapping lines', () => {
  it('cuts a partial run into windows at the pieces around it, each drawing its own words', () => {
    const a = lineRun(seg('a', 0, 1.2, 'a b c', { wordTimings: timings([0, 0.5, 1]) }));
    const live = lineRun(seg('l', 0.5, 5, 'p q r', { state: 'partial', wordTimings: timings([0.6, 2, 4]) }));
    const b = lineRun(seg('b', 3, 3.8, 'x y', { wordTimings: timings([3, 3.5]) }));
    const runs = rearrange([a, live, b]);
    expect(runs.map((r) => [r.runKey, r.sliceFrom, r.sliceTo, r.continuation, drawnWords(r).map((w) => w.text).join(' ')])).toEqual([
      ['a', null, null, false, 'a b c'],
      ['l', null, 3, false, 'p q'],
      ['b', null, null, false, 'x y'],
      ['l_1', 3, null, true, 'r'],
    ]);
  });
});
