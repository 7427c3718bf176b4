// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  HISTORY_LIMIT,
  contentKey,
  goBack,
  goForward,
  initialNavigation,
  leaveMeeting,
  meetingGone,
  pruneHistory,
  pushView,
  sidebarSection,
  speakerDeleted,
  speakerMerged,
  viewIdentity,
  type NavigationState,
  type View,
} from './navigationHistory';

const pushAll = (views: View[], s: NavigationState = initialNavigation()) => views.reduce(pushView, s);
const ids = (s: NavigationState) => s.history.map(viewIdentity);
const profile = (speakerId: string): View => ({ kind: 'speaker', speakerId });
const meeting = (meetingId: string): View => ({ kind: 'meeting', meetingId });

describe('push, back and forward', () => {
  it('another settings tab while the settings are shown adds no entry', () => {
    const s = pushAll([{ kind: 'settings', tab: 'General' }, { kind: 'settings', tab: 'LLMs' }]);
    expect(ids(s)).toEqual(['home', 'settings']);
    expect(s.view).toEqual({ kind: 'settings', tab: 'LLMs' });
    // The entry keeps the older view.
    expect(s.history[1]).toEqual({ kind: 'settings', tab: 'General' });
  });

  it('the 51st distinct view drops the oldest; back then forward returns to it', () => {
    const views = Array.from({ length: HISTORY_LIMIT }, (_, i) => meeting(`m${i}`));
    const s = pushAll(views); // home + 50 meetings = 51 distinct views
    expect(s.history).toHaveLength(HISTORY_LIMIT);
    expect(ids(s)[0]).toBe('meeting-m0');
    expect(s.cursor).toBe(HISTORY_LIMIT - 1);
    const back = goBack(s);
    expect(back.view).toEqual(meeting('m48'));
    expect(back.canGoForward).toBe(true);
    expect(goForward(back).view).toEqual(meeting('m49'));
    expect(goForward(s)).toBe(s);
    expect(goBack(initialNavigation())).toEqual(initialNavigation());
  });

  it('a push after going back drops the forward entries', () => {
    const s = pushView(goBack(pushAll([meeting('a'), meeting('b')])), { kind: 'insights' });
    expect(ids(s)).toEqual(['home', 'meeting-a', 'insights']);
    expect(s).toMatchObject({ canGoBack: true, canGoForward: false });
  });

  it('meeting and live views of one meeting share an entry', () => {
    const s = pushAll([{ kind: 'live', meetingId: 'a' }, meeting('a')]);
    expect(ids(s)).toEqual(['home', 'meeting-a']);
    expect(s.view.kind).toBe('meeting');
  });
});

describe('keys and sections', () => {
  it.each<[View, string, string, string]>([
    [{ kind: 'speakersReview' }, 'speakers-review', 'speakers', 'speakers'],
    [profile('x'), 'speaker-x', 'speakers', 'speakers'],
    [{ kind: 'live', meetingId: 'a' }, 'meeting-a', 'meeting-a', 'home'],
    [{ kind: 'feedback', page: 'bug' }, 'feedback-bug', 'feedback', 'feedback'],
    [{ kind: 'settings', tab: 'MCP' }, 'settings', 'settings', 'settings'],
  ])('%j: identity %s, content key %s, section %s', (v, identity, key, section) => {
    expect(viewIdentity(v)).toBe(identity);
    expect(contentKey(v)).toBe(key);
    expect(sidebarSection(v)).toBe(section);
  });

  it('a meeting in the import list belongs to the imports section', () => {
    expect(sidebarSection(meeting('a'), (id) => id === 'a')).toBe('imports');
  });
});

describe('pruning', () => {
  it('deleting a speaker shown three times removes all and collapses neighbours', () => {
    const s = pushAll([
      { kind: 'speakers' },
      profile('x'),
      { kind: 'insights' },
      profile('x'),
      { kind: 'insights' },
      profile('x'),
    ]);
    const next = speakerDeleted(s, 'x');
    expect(ids(next)).toEqual(['home', 'speakers', 'insights', 'speakers']);
    expect(next.view).toEqual({ kind: 'speakers' });
    expect(next.cursor).toBe(3);
  });

  it('the cursor moves to the last kept entry at or before it', () => {
    const s = goBack(goBack(pushAll([meeting('a'), meeting('b'), meeting('c')])));
    expect(s.view).toEqual(meeting('a'));
    const next = pruneHistory(s, (v) => v.kind !== 'meeting' || v.meetingId !== 'a');
    expect(ids(next)).toEqual(['home', 'meeting-b', 'meeting-c']);
    expect(next.view).toEqual({ kind: 'home' });
    expect(pruneHistory(s, () => true)).toBe(s);
    expect(pruneHistory(s, () => false)).toEqual(initialNavigation());
  });

  it('with no kept entry at or before the cursor, the first one is current', () => {
    const s = goBack(goBack(pushAll([meeting('a'), meeting('b')])));
    const next = pruneHistory(s, (v) => v.kind === 'meeting');
    expect(next.cursor).toBe(0);
    expect(next.view).toEqual(meeting('a'));
  });

  it('a vanished meeting is left and pruned', () => {
    const s = pushAll([{ kind: 'insights' }, meeting('a'), { kind: 'speakers' }, meeting('a')]);
    const next = meetingGone(s, 'a');
    // Leaving pushes home (the previous entry is not home), then both entries go.
    expect(ids(next)).toEqual(['home', 'insights', 'speakers', 'home']);
    expect(next).toMatchObject({ view: { kind: 'home' }, cursor: 3 });
    expect(ids(meetingGone(pushAll([meeting('b')]), 'a'))).toEqual(['home', 'meeting-b']);
  });
});

describe('leaving a meeting', () => {
  it('goes back onto home or imports, else pushes home', () => {
    const fromImports = leaveMeeting(pushAll([{ kind: 'imports' }, meeting('a')]));
    expect(fromImports).toMatchObject({ view: { kind: 'imports' }, cursor: 1 });
    const fromInsights = leaveMeeting(pushAll([{ kind: 'insights' }, meeting('a')]));
    expect(ids(fromInsights)).toEqual(['home', 'insights', 'meeting-a', 'home']);
    const notInMeeting = pushAll([{ kind: 'insights' }]);
    expect(leaveMeeting(notInMeeting)).toBe(notInMeeting);
  });
});

describe('merging speakers', () => {
  it('replaces the current profile by the survivor and prunes the merged one', () => {
    const s = pushAll([profile('gone'), { kind: 'speakers' }, profile('gone'), { kind: 'insights' }]);
    const back = goBack(s); // on the second profile of "gone"
    const next = speakerMerged(back, 'gone', 'kept');
    expect(ids(next)).toEqual(['home', 'speakers', 'speaker-kept']);
    expect(next).toMatchObject({ view: profile('kept'), canGoForward: false });
  });

  it('steps back when the previous entry is already the survivor', () => {
    const s = pushAll([profile('kept'), profile('gone'), { kind: 'insights' }]);
    const next = speakerMerged(goBack(s), 'gone', 'kept');
    expect(ids(next)).toEqual(['home', 'speaker-kept']);
    expect(next.view).toEqual(profile('kept'));
  });
});
