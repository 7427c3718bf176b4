// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { addPrintFailure, mergeMatches, mergeWarning, reattachToast, scanProgressPercent, slotStates } from './profileText';

describe('adding a clip as a voice print fails', () => {
  it.each([
    ['all voice reference slots are full', "This speaker's voice prints are already full."],
    ['a very similar clip is already saved for this speaker', 'That clip is too similar to one already saved.'],
    ['the clip is no longer attributed to that speaker', 'That clip no longer belongs to this speaker.'],
    ['clip is too short to be a reliable voice reference', 'That clip is no longer available. Try another.'],
  ])('%s', (error, text) => expect(addPrintFailure(error)).toBe(text));
});

describe('voice-print slots', () => {
  const print = (slot: number, hasAudio = true) => ({ slot, hasAudio });
  it.each([
    ['three prints offer nothing to fill', [print(0), print(1, false), print(2)], true, ['filled', 'clipless', 'filled']],
    ['a gap is fillable with candidates', [print(0), print(2)], true, ['filled', 'fillable', 'filled']],
    ['a gap is empty without candidates', [print(0), print(2)], false, ['filled', 'empty', 'filled']],
    ['only the first empty slot is fillable', [], true, ['fillable', 'empty', 'empty']],
  ])('%s', (_n, prints, candidates, kinds) => expect(slotStates(prints, candidates).map((s) => s.kind)).toEqual(kinds));
});

describe('re-attaching', () => {
  it.each([
    [{ meetingsUpdated: 1, segmentsAssigned: 1, failedMeetingIds: [] }, 'info', 'Speaker re-attached', 'Added Ada to 1 meeting · 1 utterance.'],
    [
      { meetingsUpdated: 2, segmentsAssigned: 7, failedMeetingIds: ['m3'] },
      'error',
      'Partly re-attached',
      "Added Ada to 2 meetings · 7 utterances. Couldn't re-attach 1 meeting. Try those again.",
    ],
  ])('%#', (result, level, title, message) => expect(reattachToast('Ada', result)).toEqual({ level, title, message }));

  it.each([
    [0, 0, 0],
    [1, 3, 33],
    [3, 3, 100],
  ])('%i of %i scanned is %i %%', (done, total, p) => expect(scanProgressPercent(done, total)).toBe(p));
});

describe('merging', () => {
  const people = [{ label: 'Ada' }, { label: null }, { label: 'Bob' }];
  it.each([
    ['', 3],
    ['ad', 1],
    ['  B ', 1],
    ['x', 0],
  ])('"%s" matches %i', (text, n) => expect(mergeMatches(people, text)).toHaveLength(n));

  it('names the target’s free slots in the warning', () => {
    expect(mergeWarning('Ada', 'Bob').effect).toContain("Voice prints only fill Bob's free slots; any that don't fit are dropped. Bob keeps its own name and colour.");
  });
});
