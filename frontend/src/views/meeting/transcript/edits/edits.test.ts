// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { TranscriptLine } from '../../types';
import { planMerge, planSplit, planTextEdit } from './operations';
import { parseWordTimings, realignWordTimings, splitWordTimings } from './wordTimings';
import { segment } from '../../testing/fixtures';

// Timings one second per word: "see" 0–1, "you" 1–2, …
const timed = (text: string) => JSON.stringify(text.split(' ').map((word, i) => ({ word, startTime: i, endTime: i + 1 })));

// The span of a line holding timed(…) of up to ten words.
const SPAN = { startTime: 0, endTime: 10 };

const line = (id: string, text: string, extra: Partial<TranscriptLine> = {}) => ({ ...segment(id, text, { endTime: 10 }), ...extra }) as TranscriptLine;

describe('realigning word timings', () => {
  it('gives a word replaced between two kept words the old word’s timing', () => {
    expect(realignWordTimings('see you at ten today', 'see you at eleven today', timed('see you at ten today'), SPAN)).toEqual([
      { word: 'see', startTime: 0, endTime: 1 },
      { word: 'you', startTime: 1, endTime: 2 },
      { word: 'at', startTime: 2, endTime: 3 },
      { word: 'eleven', startTime: 3, endTime: 4 },
      { word: 'today', startTime: 4, endTime: 5 },
    ]);
  });

  it('counts a substitution only between two kept words: a changed last word gets a zero-length guess at the end of the one before', () => {
    expect(realignWordTimings('see you at ten', 'see you at eleven', timed('see you at ten'), SPAN)![3]).toEqual({
      word: 'eleven',
      startTime: 3,
      endTime: 3,
    });
  });

  it('places an inserted word halfway between its timed neighbours', () => {
    const timings = JSON.stringify([
      { word: 'hello', startTime: 0, endTime: 1 },
      { word: 'world', startTime: 3, endTime: 4 },
    ]);
    expect(realignWordTimings('hello world', 'hello big world', timings, SPAN)![1]).toEqual({ word: 'big', startTime: 2, endTime: 2 });
  });

  it.each([
    ['absent', null, null],
    ['not JSON', '{oops', null],
    ['not a list', '{"word":"a"}', null],
    ['entries without times', '[{"word":"a"}]', null],
    ['an empty list', '[]', []],
  ])('with old timings %s gives %j', (_name, timings, expected) => {
    expect(realignWordTimings('a b', 'a c', timings, SPAN)).toEqual(expected);
  });

  it('gives a text without words an empty list', () => {
    expect(realignWordTimings('a b', '   ', timed('a b'), SPAN)).toEqual([]);
  });

  it('keeps case-sensitive equality: a re-cased word is a new word', () => {
    const result = realignWordTimings('a b c', 'a B c', timed('a b c'), SPAN)!;
    expect(result[1]).toEqual({ word: 'B', startTime: 1, endTime: 2 });
  });
});

describe('realigning a line no old word survives', () => {
  // A line from 0:30 to 0:40, as a meeting stores it.
  const span = { startTime: 30, endTime: 40 };
  const words = (timings: ReturnType<typeof realignWordTimings>) => timings!.map((w) => [w.word, w.startTime, w.endTime]);

  it('spreads a line retyped whole over its span by the characters of its words', () => {
    const old = JSON.stringify([
      { word: 'hello', startTime: 31, endTime: 33 },
      { word: 'there', startTime: 34, endTime: 36 },
    ]);
    // 16 characters laid one space apart: "good" 0–4, "morning" 5–12, "all" 13–16.
    expect(words(realignWordTimings('hello there', 'good morning all', old, span))).toEqual([
      ['good', 30, 32.5],
      ['morning', 33.125, 37.5],
      ['all', 38.125, 40],
    ]);
  });

  it.each([
    ['a corrected Chinese run (one word)', '你好世界', '大家好世界', [{ word: '你好世界', startTime: 30, endTime: 40 }]],
    ['timings that lie elsewhere in the meeting', 'a', 'x y', [{ word: 'zz', startTime: 5, endTime: 6 }]],
    ['a line retyped whole whose words were stored at 0:00', 'one two', 'three four five', [
      { word: 'one', startTime: 0, endTime: 0 },
      { word: 'two', startTime: 0, endTime: 0 },
    ]],
  ])('keeps %s inside the line, in order', (_name, oldText, newText, old) => {
    const result = realignWordTimings(oldText, newText, JSON.stringify(old), span)!;
    expect(result.map((w) => w.word)).toEqual(newText.split(' '));
    expect(result[0]!.startTime).toBe(30);
    expect(result.at(-1)!.endTime).toBe(40);
    for (const [k, w] of result.entries()) {
      expect(w.startTime).toBeLessThanOrEqual(w.endTime);
      if (k > 0) expect(w.startTime).toBeGreaterThanOrEqual(result[k - 1]!.endTime);
    }
  });

  it('reads kept words as stored, and holds a new word guessed from them inside the line', () => {
    const old = JSON.stringify([{ word: 'a', startTime: 0, endTime: 0 }]);
    expect(words(realignWordTimings('a', 'a b', old, span))).toEqual([
      ['a', 0, 0],
      ['b', 30, 30],
    ]);
  });
});

describe('splitting word timings', () => {
  it('starts the second half at the first word the split offset reaches', () => {
    const { time, first, second } = splitWordTimings(timed('hello there world'), 'hello '.length, { startTime: 0, endTime: 3 });
    expect(time).toBe(1);
    expect(first!.map((w) => w.word)).toEqual(['hello']);
    expect(second!.map((w) => w.word)).toEqual(['there', 'world']);
  });

  it.each([
    ['no timings', null, { time: 5, first: null, second: null }],
    ['an empty list', '[]', { time: 5, first: null, second: null }],
  ])('with %s splits the line’s span in the middle', (_name, timings, expected) => {
    expect(splitWordTimings(timings, 3, { startTime: 0, endTime: 10 })).toEqual(expected);
  });

  it('cuts a line of one word at the split, the two pieces sharing its span by their characters', () => {
    const timings = JSON.stringify([{ word: '你好世界', startTime: 30, endTime: 40 }]);
    expect(splitWordTimings(timings, 1, { startTime: 30, endTime: 40 })).toEqual({
      time: 32.5,
      first: [{ word: '你', startTime: 30, endTime: 32.5 }],
      second: [{ word: '好世界', startTime: 32.5, endTime: 40 }],
    });
  });

  it.each([
    ['words at 0:00', [{ word: 'one', startTime: 0, endTime: 0 }, { word: 'two', startTime: 0, endTime: 0 }], 'one '.length, 30],
    ['one word at 0:00', [{ word: '你好世界', startTime: 0, endTime: 0 }], 2, 30],
    ['words after its end', [{ word: 'one', startTime: 50, endTime: 51 }, { word: 'two', startTime: 52, endTime: 53 }], 'one '.length, 40],
  ])('holds the split time inside the line when its words were stored %s', (_name, timings, offset, time) => {
    const split = splitWordTimings(JSON.stringify(timings), offset, { startTime: 30, endTime: 40 });
    expect(split.time).toBe(time);
  });

  it('uses the last word’s end when the offset lies past every word', () => {
    expect(splitWordTimings(timed('a b'), 99, { startTime: 0, endTime: 10 }).time).toBe(2);
  });
});

describe('edit plans', () => {
  it('deletes a line whose text was cleared', () => {
    expect(planTextEdit(line('a', 'hi'), '  ')).toEqual({
      ops: [{ kind: 'remove', id: 'a' }],
      command: { cmd: 'db_delete_segment', segmentId: 'a' },
    });
  });

  it('sends the untrimmed text with realigned timings, null when the line had none', () => {
    const plain = planTextEdit(line('a', 'hi there'), 'hi there ');
    expect(plain.command).toEqual({ cmd: 'db_update_segment_text', segmentId: 'a', text: 'hi there ', wordTimings: null });
    const withTimings = planTextEdit(line('a', 'hi there', { wordTimings: timed('hi there') }), 'hi you');
    expect(parseWordTimings((withTimings.command as { wordTimings: string }).wordTimings)!.map((w) => w.word)).toEqual(['hi', 'you']);
  });

  it('splits a line into a copy after it that starts at the split time, caret at its start', () => {
    const plan = planSplit(line('a', 'hello there world', { wordTimings: timed('hello there world'), speakerId: 's1' }), 'hello ', 'there world', 'b');
    expect(plan.ops[0]).toMatchObject({ kind: 'update', id: 'a', fields: { text: 'hello ', endTime: 1 } });
    expect(plan.ops[1]).toMatchObject({ kind: 'insertAfter', afterId: 'a', line: { id: 'b', text: 'there world', startTime: 1, endTime: 10, speakerId: 's1' } });
    expect(plan.command).toEqual({ cmd: 'db_split_segment', segmentId: 'a', newId: 'b', textBefore: 'hello ', textAfter: 'there world', splitOffset: 6 });
    expect(plan.focus).toEqual({ segmentId: 'b', offset: 0 });
  });

  it('splits a line without timings at the middle of its span', () => {
    const plan = planSplit(line('a', 'one two', { startTime: 4, endTime: 8 }), 'one', ' two', 'b');
    expect(plan.ops[0]).toMatchObject({ fields: { endTime: 6, wordTimings: null } });
    expect(plan.ops[1]).toMatchObject({ line: { startTime: 6, wordTimings: null } });
  });

  it.each([
    ['a line retyped whole', 'one two three', 'we shipped the new build', 'we shipped '.length],
    ['a corrected Chinese line', '我们测试了新版本', '我们用新版本测试了', 3],
  ])('keeps both halves of %s, split afterwards, inside the line and in order', (_name, text, retyped, at) => {
    const original = line('a', text, { startTime: 30, endTime: 40, wordTimings: timed(text) });
    const edit = planTextEdit(original, retyped);
    const edited = { ...original, ...(edit.ops[0] as { fields: Partial<TranscriptLine> }).fields } as TranscriptLine;
    const plan = planSplit(edited, retyped.slice(0, at), retyped.slice(at), 'b');
    const head = (plan.ops[0] as { fields: TranscriptLine }).fields;
    const tail = (plan.ops[1] as { line: TranscriptLine }).line;
    expect(head.endTime).toBe(tail.startTime);
    expect(tail.startTime).toBeGreaterThan(30);
    expect(tail.startTime).toBeLessThan(40);
    expect(tail.endTime).toBe(40);
    const times = [...parseWordTimings(head.wordTimings)!, ...parseWordTimings(tail.wordTimings)!].flatMap((w) => [w.startTime, w.endTime]);
    expect(times).toEqual([...times].sort((x, y) => x - y));
    expect(Math.min(...times)).toBe(30);
    expect(Math.max(...times)).toBe(40);
  });

  const mic = line('m', 'from the mic', { source: 'microphone' });
  const sys = line('s', 'from the call', { source: 'system', wordTimings: timed('from the call') });
  const later = line('x', 'and more', { source: 'system', endTime: 20, wordTimings: timed('and more') });

  it.each([
    ['the first line', [sys, later], sys, 'from the call', null],
    ['a system line under a microphone line only', [mic, later], later, 'and more', null],
  ])('does not merge %s', (_name, lines, target, text, expected) => {
    expect(planMerge(lines, target, text)).toBe(expected);
  });

  it('merges into the nearest earlier line of the same source, skipping a line of the other source', () => {
    const plan = planMerge([sys, mic, later], later, 'and more')!;
    expect(plan.command).toEqual({ cmd: 'db_merge_segments', absorbingId: 's', deletedId: 'x' });
    expect(plan.ops[0]).toMatchObject({ id: 's', fields: { text: 'from the call and more', endTime: 20 } });
    expect(parseWordTimings((plan.ops[0] as { fields: { wordTimings: string } }).fields.wordTimings)).toHaveLength(5);
    expect(plan.ops[1]).toEqual({ kind: 'remove', id: 'x' });
    expect(plan.focus).toEqual({ segmentId: 's', offset: 'from the call '.length });
  });

  it('drops the timings of a merge when one side has none, and puts the caret at the start after an empty line', () => {
    const empty = line('e', '', { source: 'system' });
    const plan = planMerge([empty, later], later, 'and more')!;
    expect(plan.ops[0]).toMatchObject({ fields: { text: 'and more', wordTimings: null } });
    expect(plan.focus).toEqual({ segmentId: 'e', offset: 0 });
  });

  it('deletes an erased line on merge and puts the caret at the end of the line above', () => {
    const plan = planMerge([mic, later], later, '')!;
    expect(plan.command).toEqual({ cmd: 'db_delete_segment', segmentId: 'x' });
    expect(plan.focus).toEqual({ segmentId: 'm', offset: 'from the mic'.length });
  });
});
