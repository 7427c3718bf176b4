// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { stepperState, steppedValue } from './stepper';
import { retentionPartial, retentionValue } from './retention';
import { deleteQuestion, meetingCountText, mergeQuestion, readTagUsage, renameDecision, type TagUsageRow } from './tags';
import { afterMeetingKinds, kindOn, kindPartial, meetingStartingPartial, meetingStartingValue, readNotifications } from './notifications';

describe('seconds stepper', () => {
  const delay = { min: 1, max: 5 };
  const grace = { min: 0, max: 30 };
  it.each([
    ['at the lower bound', 1, delay, { shown: 1, canDecrease: false, canIncrease: true }],
    ['at the upper bound', 5, delay, { shown: 5, canDecrease: true, canIncrease: false }],
    ['between, rounded', 2.6, delay, { shown: 3, canDecrease: true, canIncrease: true }],
    ['above the bound, kept inside', 9, delay, { shown: 5, canDecrease: true, canIncrease: false }],
    ['missing', undefined, delay, { shown: 1, canDecrease: false, canIncrease: true }],
    ['grace period at 0', 0, grace, { shown: 0, canDecrease: false, canIncrease: true }],
  ])('%s', (_, value, bounds, expected) => expect(stepperState(value, bounds)).toEqual(expected));

  it.each([
    [1, -1, delay, null],
    [1, 1, delay, 2],
    [5, 1, delay, null],
    [1.4, 1, delay, 2],
    [1, -1, grace, 0],
    [0, -1, grace, null],
    [30, 1, grace, null],
  ] as const)('%s %s within %o gives %s', (value, delta, bounds, expected) =>
    expect(steppedValue(value, delta, bounds)).toBe(expected),
  );
});

describe('audio retention select', () => {
  it.each([
    [null, '-1'],
    [undefined, '-1'],
    [7, '7'],
    [365, '365'],
    // Not offered by the select: shown as the bare number.
    [14, '14'],
  ])('stored %s shows %s', (days, value) => expect(retentionValue(days)).toBe(value));

  it.each([
    ['-1', null],
    ['7', 7],
    ['30', 30],
    ['90', 90],
    ['365', 365],
  ])('choosing %s writes %s', (value, days) => expect(retentionPartial(value)).toEqual({ audioRetentionDays: days }));
});

describe('tag manager', () => {
  const tag = (id: string, name: string, meetingCount = 0): TagUsageRow => ({ id, name, hue: 40, meetingCount });
  const tags = [tag('1', 'Design', 2), tag('2', 'roadmap', 1), tag('3', 'Ünique')];

  it.each([
    ['the same name', 'Design', { kind: 'none' }],
    ['blank', '   ', { kind: 'none' }],
    ['a new name, trimmed', '  Product ', { kind: 'rename', name: 'Product' }],
    ['its own name in other case', 'design', { kind: 'rename', name: 'design' }],
    ['another tag in other case', 'ROADMAP', { kind: 'merge', into: tags[1] }],
    ['another tag exactly', 'roadmap', { kind: 'merge', into: tags[1] }],
    // NOCASE folds ASCII letters only.
    ['a non-ASCII case variant', 'ünique', { kind: 'rename', name: 'ünique' }],
  ])('renaming Design to %s', (_, text, decision) => expect(renameDecision(tags[0]!, text, tags)).toEqual(decision));

  it('words the questions, one meeting in the singular', () => {
    expect(mergeQuestion('Roadmap', 'roadmap')).toBe(
      "Merge Roadmap into roadmap? Their meetings combine and Roadmap is removed. This can't be undone.",
    );
    expect(deleteQuestion(tag('2', 'roadmap', 1))).toBe(
      "Deleting roadmap removes it from 1 meeting. The meetings themselves aren't affected.",
    );
    expect(deleteQuestion(tag('1', 'Design', 2))).toBe(
      "Deleting Design removes it from 2 meetings. The meetings themselves aren't affected.",
    );
    expect(deleteQuestion(tag('3', 'Unused'))).toBe('Deleting Unused removes it from your tag list.');
    expect([0, 1, 2].map(meetingCountText)).toEqual(['0 meetings', '1 meeting', '2 meetings']);
  });

  it('reads the usage rows, skipping malformed ones', () => {
    expect(readTagUsage([{ id: 5, name: 'A', hue: 10, meetingCount: 3 }, { id: 6 }, null, { id: 'x', name: 'B' }])).toEqual([
      { id: '5', name: 'A', hue: 10, meetingCount: 3 },
      { id: 'x', name: 'B', hue: null, meetingCount: 0 },
    ]);
    expect(readTagUsage('nope')).toEqual([]);
  });
});

describe('notification writes', () => {
  it.each([
    ['recording.started', false],
    ['call.inProgress', true],
    ['summary.failed', false],
  ])('the %s toggle writes only its own kind', (kind, on) =>
    expect(kindPartial(kind, on)).toEqual({ notifications: { types: { [kind]: on } } }),
  );

  const doc = (starting: boolean | undefined, lead = 60) =>
    readNotifications({ notifications: { enabled: true, meetingStartingLeadSecs: lead, types: starting === undefined ? {} : { 'meeting.starting': starting } } });

  it.each([
    ['kind off', doc(false, 300), 'off'],
    ['kind on at 2 minutes', doc(true, 120), '120'],
    ['kind not listed counts as on', doc(undefined, 300), '300'],
  ])('meeting starting shows %s', (_, n, value) => expect(meetingStartingValue(n)).toBe(value));

  it.each([
    ['off', { notifications: { types: { 'meeting.starting': false } } }],
    ['60', { notifications: { types: { 'meeting.starting': true }, meetingStartingLeadSecs: 60 } }],
    ['120', { notifications: { types: { 'meeting.starting': true }, meetingStartingLeadSecs: 120 } }],
    ['300', { notifications: { types: { 'meeting.starting': true }, meetingStartingLeadSecs: 300 } }],
  ])('choosing %s writes one partial', (value, partial) => expect(meetingStartingPartial(value)).toEqual(partial));

  it('lists the assistant kind only while the assistant is available', () => {
    expect(afterMeetingKinds(false).map((k) => k.kind)).toEqual(['summary.failed']);
    expect(afterMeetingKinds(true).map((k) => k.kind)).toEqual(['summary.failed', 'agent.proposal']);
  });

  it('reads a kind that is off as off and every other as on', () => {
    const n = readNotifications({ notifications: { types: { 'update.available': false } } });
    expect([kindOn(n, 'update.available'), kindOn(n, 'update.installed')]).toEqual([false, true]);
  });
});
