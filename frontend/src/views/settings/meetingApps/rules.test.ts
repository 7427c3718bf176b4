// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { everyBehaviourChange, overallHint } from './behaviours';
import { callAppsAnswer } from './fixtures';
import { readCallApps, type CallAppEntry, type IgnoredApp } from './model';
import {
  addedNotice,
  appHint,
  idStateText,
  ignoredKind,
  keyHolding,
  listedApps,
  platformIds,
  recordingContext,
  refusalText,
  renameText,
  seenHint,
} from './rules';

const list = readCallApps(callAppsAnswer());
const builtIn = (over: Partial<CallAppEntry>): CallAppEntry => ({
  key: 'k',
  name: 'App',
  browser: false,
  behaviour: 'ask',
  ids: [],
  builtIn: true,
  ignored: false,
  example: null,
  ...over,
});
const id = (name: string, state: CallAppEntry['ids'][number]['state'], platform = 'linux') => ({ id: name, name, platform, state, wider: null });

describe('call-app refusals', () => {
  it.each([
    ['name_taken', 'zoom', 'Another app already goes by that name.'],
    ['empty_name', null, 'Give it a name.'],
    ['shared_host', 'electron', "electron runs many apps, so vorma can't tell them apart."],
    ['shared_host', null, "This runs many apps, so vorma can't tell them apart."],
    ['too_broad', 'x', 'That would match too many apps.'],
    ['cap', null, 'You can make up to 48 meeting apps of your own.'],
    ['unknown_key', null, "That didn't work. Try again."],
    [new Error('boom'), null, "That didn't work. Try again."],
  ])('%s (%s)', (error, programId, text) => expect(refusalText(error, programId)).toBe(text));
});

describe('call-app rules', () => {
  it('lists the user apps and the built-in apps not ignored, by name', () => {
    expect(listedApps(list).map((a) => a.name)).toEqual(['Jitsi', 'Microsoft Teams', 'Zoom']);
  });

  it('shows only the ids of this platform', () => {
    expect(platformIds(list.builtIn[0]!).map((i) => i.id)).toEqual(['zoom', 'zoomwebview']);
  });

  it.each([
    ['ignored', builtIn({ ignored: true, example: 'x' }), 'Ignored'],
    [
      'moved ids',
      builtIn({ ids: [id('zoom', { kind: 'moved', to: 'Jitsi' }), id('zoom-client', { kind: 'moved', to: 'Work' }), id('z', { kind: 'added' })] }),
      'You moved zoom to Jitsi, You moved zoom-client to Work',
    ],
    ['one added id', builtIn({ ids: [id('a', { kind: 'added' })] }), 'Plus 1 ID you added'],
    ['two added ids', builtIn({ ids: [id('a', { kind: 'added' }), id('b', { kind: 'added' })] }), 'Plus 2 IDs you added'],
    ['a move of another platform', builtIn({ ids: [id('zoom.exe', { kind: 'moved', to: 'J' }, 'windows')], example: 'zoom' }), 'e.g. zoom'],
    ['an example', builtIn({ example: 'teams-for-linux' }), 'e.g. teams-for-linux'],
    ['nothing', builtIn({}), null],
    ['a user app without ids', builtIn({ builtIn: false }), 'No IDs yet'],
    ['a user app with ids', builtIn({ builtIn: false, ids: [id('a', { kind: 'own' })] }), null],
  ])('hint: %s', (_, app, hint) => expect(appHint(app)).toBe(hint));

  it.each([
    [{ id: 'electron', name: 'electron', live: true, lastSeen: 5 }, { live: true, lastUsed: null, id: null }],
    [{ id: 'mumble', name: 'Mumble', live: false, lastSeen: 90_000 }, { live: false, lastUsed: 'Last used the microphone at t90', id: 'mumble' }],
    [{ id: 'x', name: 'x', live: false, lastSeen: null }, { live: false, lastUsed: null, id: null }],
  ])('seen hint of %o', (app, hint) => expect(seenHint(app, (s) => `t${s}`)).toEqual(hint));

  it.each([
    [{ id: 'chrome', name: 'Google Chrome', builtIn: true, wider: null }, 'Built-in app'],
    [{ id: 'arecord', name: 'arecord', builtIn: false, wider: null }, null],
    [{ id: '/opt/x/bin/x', name: 'x', builtIn: false, wider: null }, '/opt/x/bin/x'],
  ] as [IgnoredApp, string | null][])('ignored kind of %o', (app, kind) => expect(ignoredKind(app)).toBe(kind));

  it.each([
    [{ kind: 'moved', to: 'Jitsi' }, 'Moved to Jitsi'],
    [{ kind: 'added' }, 'Added by you'],
    [{ kind: 'ignored' }, 'Ignored'],
    [{ kind: 'own' }, null],
  ] as const)('id state %o', (state, text) => expect(idStateText(state)).toBe(text));

  const live = { generation: 7, live: { link: { kind: 'waiting' as const, app: null } } };
  it.each([
    ['no stored generation', null, live, null],
    ['no report', 7, null, null],
    ['a report of another generation', 6, live, null],
    ['a report without a live recording', 7, { generation: 7, live: null }, null],
    ['the waiting recording', 7, live, 7],
  ])('recording context: %s', (_, stored, outlook, generation) => expect(recordingContext(stored, outlook)).toBe(generation));

  const added = { id: 'mumble', key: 'u1', name: 'Jitsi' };
  const linked = { kind: 'app' as const, app: { key: 'u1', name: 'Jitsi' }, leaving: null };
  it.each([
    ['in context, linked to it', true, linked, { text: 'Added Jitsi. This recording will stop when Jitsi stops using the microphone.', long: true }],
    ['in context, still waiting', true, { kind: 'waiting' as const, app: null }, { text: 'Added Jitsi.', long: false }],
    ['without context', false, linked, { text: 'Added Jitsi.', long: false }],
  ])('added notice %s', (_, inContext, link, notice) => expect(addedNotice(added, inContext, link)).toEqual(notice));

  it('finds the key of the app that now holds an id', () => {
    const settings = { callApps: { apps: [{ key: 'a', ids: ['x'] }, { key: 'b', ids: ['mumble'] }] } };
    expect(keyHolding(settings, 'mumble')).toBe('b');
    expect(keyHolding(settings, 'none')).toBeNull();
    expect(keyHolding(null, 'mumble')).toBeNull();
  });

  it.each([
    ['Jitsi  ', null],
    ['Jitsi', null],
    ['Jitsi Meet ', 'Jitsi Meet '],
    ['', ''],
  ])('renaming Jitsi to %j sends %j', (text, sent) => expect(renameText(text, 'Jitsi')).toBe(sent));

  it.each([
    ['ask', null, { kind: 'setEveryBehaviour', behaviour: 'ask' }],
    ['ask', 'record', { kind: 'setEveryBehaviour', behaviour: 'ask' }],
    ['ask', 'ask', null],
  ] as const)('choosing %s with overall %s', (choice, overall, change) => expect(everyBehaviourChange(choice, overall)).toEqual(change));

  it('begins the hint with whether every app agrees', () => {
    expect([overallHint('ask'), overallHint(null)]).toEqual(['Same for every app. ', 'Varies by app. ']);
  });

  it('reads a malformed model as empty lists', () => {
    expect(readCallApps({ apps: [null, { name: 'no key' }], seen: 'x', overall: 'maybe' })).toEqual({
      apps: [],
      builtIn: [],
      seen: [],
      ignored: [],
      overall: null,
    });
  });
});
