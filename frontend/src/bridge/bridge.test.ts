import { afterEach, describe, expect, it, vi } from 'vitest';
import { createChannel, type Channel } from '../ipc/transport';
import { createBridgeCore } from './core';
import { createBridge, installBridge, type Bridge } from './index';

/** A channel whose calls answer from a table and whose listens wait until released. */
function fakeChannel(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const invoked: { cmd: string; args: Record<string, unknown> }[] = [];
  const channel: Channel = {
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
      invoked.push({ cmd, args });
      const answer = answers[cmd];
      if (!answer) throw `${cmd} is not available`;
      return answer(args);
    }),
    listen: vi.fn(async () => () => {}),
    emit: vi.fn(),
    shellOp: vi.fn(async () => null),
  };
  return { channel, invoked };
}

const flush = () => new Promise((done) => setTimeout(done, 0));

describe('bridge namespaces', () => {
  const bridge = createBridge(createBridgeCore(fakeChannel().channel));

  it.each([
    ['engine', 21],
    ['database', 124],
    ['settings', 56],
    ['theme', 2],
    ['llm', 19],
    ['permissions', 8],
    ['updater', 4],
    ['app', 6],
    ['fileExport', 12],
    ['notifications', 6],
    ['audio', 10],
    ['playback', 14],
    ['webhook', 6],
    ['feedback', 1],
    ['callApps', 3],
    ['hotkey', 3],
    ['dictation', 9],
    ['calendar', 18],
    ['mcp', 5],
    ['sync', 15],
    ['liveCall', 2],
    ['agent', 36],
    ['links', 1],
    ['windowControls', 5],
  ] as const)('%s has %i methods', (name, count) => {
    expect(Object.keys(bridge[name])).toHaveLength(count);
  });

  it('has exactly the 24 namespaces', () => {
    expect(Object.keys(bridge)).toHaveLength(24);
  });

  type Case = [string, (b: Bridge) => unknown, string, Record<string, unknown>];
  const cases: Case[] = [
    ['fetchMeeting', (b) => b.database.fetchMeeting('m1'), 'db_fetch_meeting', { id: 'm1' }],
    [
      'createManualMeeting',
      (b) => b.database.createManualMeeting('', 100, null, null, 'https://x'),
      'db_create_manual_meeting',
      { title: '', startedAt: 100, durationMinutes: null, notes: null, meetingUrl: 'https://x' },
    ],
    ['deleteSpeaker default', (b) => b.database.deleteSpeaker('s1'), 'db_delete_speaker', { speakerId: 's1', reassignTo: null }],
    [
      'bindSpeakerEmail defaults',
      (b) => b.database.bindSpeakerEmail({ speakerId: 's', email: 'a@b' }),
      'db_bind_speaker_email',
      { speakerId: 's', email: 'a@b', suggestedLabel: null, forceMove: false },
    ],
    ['unlinkMeetingCalendar', (b) => b.database.unlinkMeetingCalendar('m'), 'calendar_unlink_meeting', { meetingId: 'm' }],
    ['startSessionFresh', (b) => b.engine.startSessionFresh(), 'engine_start_session', { fresh: true }],
    ['composeMeeting default', (b) => b.fileExport.composeMeeting('m'), 'export_compose_meeting', { meetingId: 'm', templateId: null }],
    [
      'playCandidate default',
      (b) => b.playback.playCandidate(5, 'seg'),
      'audio_playback_play_candidate',
      { token: 5, segmentId: 'seg', startFraction: 0 },
    ],
    ['switchWorkspace', (b) => b.agent.switchWorkspace('w'), 'agent_use_workspace', { id: 'w' }],
    ['stopLatch', (b) => b.agent.stopLatch(), 'agent_latch_stop', {}],
    ['getAuthHeader', (b) => b.webhook.getAuthHeader('a'), 'settings_get_webhook_auth', { actionId: 'a' }],
    ['openTab', (b) => b.settings.openTab('llms'), 'settings_open', { tab: 'llms' }],
    ['refine', (b) => b.dictation.refine('d', 'raw', null), 'refine_dictation', { id: 'd', source: 'raw', profileId: null }],
    ['liveCall.start default', (b) => b.liveCall.start(), 'live_call_start', { meetingId: null }],
    ['callApps.apply default', (b) => b.callApps.apply({}), 'call_apps_apply', { change: {}, linkGeneration: null }],
    ['links.openUrl', (b) => b.links.openUrl('https://a'), 'open_external_url', { url: 'https://a' }],
  ];
  it.each(cases)('%s calls its command with its arguments', async (_name, run, cmd, args) => {
    const { channel, invoked } = fakeChannel();
    const b = createBridge(createBridgeCore(channel, () => {}));
    await Promise.resolve(run(b)).catch(() => {});
    expect(invoked[0]).toEqual({ cmd, args: expect.objectContaining(args) });
    // Arguments that are not named are not sent.
    expect(Object.keys(invoked[0]!.args).sort()).toEqual(Object.keys(args).sort());
  });

  it('a rejected command rejects with the program message', async () => {
    const b = createBridge(createBridgeCore(fakeChannel().channel));
    await expect(b.database.fetchMeetings()).rejects.toBe('db_fetch_meetings is not available');
  });

  it('methods that only log never reject and return nothing', async () => {
    const log = vi.fn();
    const b = createBridge(createBridgeCore(fakeChannel().channel, log));
    expect(b.engine.stopSession()).toBeUndefined();
    await flush();
    expect(log).toHaveBeenCalledWith('[bridge] engine_stop_session failed:', 'engine_stop_session is not available');
  });
});

describe('updateActionPoint', () => {
  it.each([
    ['assignee cleared', { assigneeSpeakerId: null }, { assigneeSpeakerId: null, clearAssignee: true }],
    ['assignee left out', { description: 'x' }, { assigneeSpeakerId: null, clearAssignee: false, description: 'x' }],
    ['assignee set', { assigneeSpeakerId: 's2' }, { assigneeSpeakerId: 's2', clearAssignee: false }],
  ])('%s', async (_name, change, expected) => {
    const { channel, invoked } = fakeChannel({ db_update_action_point: () => null });
    await createBridge(createBridgeCore(channel)).database.updateActionPoint('a1', change);
    expect(invoked[0]!.args).toEqual({
      id: 'a1',
      description: null,
      status: null,
      ...expected,
    });
  });
});

describe('import picking', () => {
  it.each([
    ['a cancelled file dialog imports nothing', 'files', [], null],
    ['chosen files are imported', 'files', ['/a.wav', '/b.m4a'], ['/a.wav', '/b.m4a']],
    ['a cancelled folder dialog imports nothing', 'folder', null, null],
    ['a chosen folder is imported as one path', 'folder', '/music', ['/music']],
  ] as const)('%s', async (_name, kind, chosen, imported) => {
    const { channel, invoked } = fakeChannel({
      engine_pick_import_files: () => chosen,
      engine_pick_import_folder: () => chosen,
      engine_import_paths: () => null,
    });
    const b = createBridge(createBridgeCore(channel));
    if (kind === 'files') b.engine.pickAndImportFiles();
    else b.engine.pickAndImportFolder();
    await flush();
    const imports = invoked.filter((c) => c.cmd === 'engine_import_paths');
    expect(imports).toEqual(imported === null ? [] : [{ cmd: 'engine_import_paths', args: { paths: imported } }]);
  });
});

describe('listening over the channel', () => {
  /** A real channel over a link whose confirmations the test releases. */
  function linkedChannel() {
    const sent: Record<string, unknown>[] = [];
    let deliver: (message: unknown) => void = () => {};
    const channel = createChannel((d) => {
      deliver = d;
      return { send: (text) => sent.push(JSON.parse(text) as Record<string, unknown>) };
    });
    return { channel, sent, deliver: (m: unknown) => deliver(m) };
  }

  it('a listener stopped before its registration completes never fires and is undone', async () => {
    const { channel, sent, deliver } = linkedChannel();
    const core = createBridgeCore(channel);
    const cb = vi.fn();
    const stop = core.listen('db:invalidated', cb);
    stop();
    const listen = sent.find((f) => f.t === 'listen')!;
    deliver({ t: 'listening', id: listen.id, listener: 7 });
    await flush();
    deliver({ t: 'event', listener: 7, event: 'db:invalidated', payload: { domains: ['meetings'] } });
    expect(cb).not.toHaveBeenCalled();
    expect(sent.filter((f) => f.t === 'unlisten')).toEqual([{ t: 'unlisten', listener: 7 }]);
  });

  it('a listener receives the payload until stopped', async () => {
    const { channel, sent, deliver } = linkedChannel();
    const core = createBridgeCore(channel);
    const cb = vi.fn();
    const { stop, ready } = core.listenReady('settings:changed', cb);
    deliver({ t: 'listening', id: sent[0]!.id, listener: 3 });
    await ready;
    deliver({ t: 'event', listener: 3, event: 'settings:changed', payload: { a: 1 } });
    stop();
    deliver({ t: 'event', listener: 3, event: 'settings:changed', payload: { a: 2 } });
    expect(cb.mock.calls).toEqual([[{ a: 1 }]]);
  });

  it('a refused registration is silent and its readiness still settles', async () => {
    const { channel, sent, deliver } = linkedChannel();
    const { ready } = createBridgeCore(channel).listenReady('x:y', vi.fn());
    deliver({ t: 'result', id: sent[0]!.id, ok: false, error: 'no' });
    await expect(ready).resolves.toBeUndefined();
  });

  it('a once listener removes itself before its callback runs', async () => {
    const { channel, sent, deliver } = linkedChannel();
    const seen: string[] = [];
    const registered = createBridgeCore(channel).listenOnce('meeting:gone', (ev) => {
      seen.push(`${ev.event}:${String(sent.some((f) => f.t === 'unlisten'))}`);
    });
    deliver({ t: 'listening', id: sent[0]!.id, listener: 9 });
    await registered;
    deliver({ t: 'event', listener: 9, event: 'meeting:gone', payload: 'm1' });
    deliver({ t: 'event', listener: 9, event: 'meeting:gone', payload: 'm1' });
    expect(seen).toEqual(['meeting:gone:true']);
  });

  it('emits go to every window or one target', () => {
    const { channel } = fakeChannel();
    const core = createBridgeCore(channel);
    core.emit('notification:ready', { id: 'n' });
    core.emitTo('main', 'record:choose');
    expect(vi.mocked(channel.emit).mock.calls).toEqual([
      ['notification:ready', { id: 'n' }, null],
      ['record:choose', null, 'main'],
    ]);
  });
});

describe('playback tokens', () => {
  it('after a reload the first token exceeds every token of the earlier page', async () => {
    let newest = 0;
    const backend = {
      audio_playback_token_floor: () => newest,
      audio_playback_play: (args: Record<string, unknown>) => {
        newest = Math.max(newest, args.token as number);
        return null;
      },
    };
    // The first page ran with a clock ahead of the second (clock adjusted back).
    const first = createBridge(createBridgeCore(fakeChannel(backend).channel), { now: () => 5_000 });
    await first.playback.seedTokens();
    const used: number[] = [];
    for (let i = 0; i < 50; i++) {
      const token = first.playback.reserveToken();
      used.push(token);
      await first.playback.play(token);
    }
    const second = createBridge(createBridgeCore(fakeChannel(backend).channel), { now: () => 1_000 });
    await second.playback.seedTokens();
    expect(second.playback.reserveToken()).toBeGreaterThan(Math.max(...used));
  });

  it('asks for the floor once per page and ignores a failure', async () => {
    const { channel, invoked } = fakeChannel();
    const b = createBridge(createBridgeCore(channel), { now: () => 100 });
    const a = b.playback.seedTokens();
    expect(b.playback.seedTokens()).toBe(a);
    await a;
    expect(invoked.filter((c) => c.cmd === 'audio_playback_token_floor')).toHaveLength(1);
    expect(b.playback.reserveToken()).toBe(101);
  });

  it('a floor below the clock keeps the clock', async () => {
    const b = createBridge(createBridgeCore(fakeChannel({ audio_playback_token_floor: () => 40 }).channel), {
      now: () => 100,
    });
    await b.playback.seedTokens();
    expect(b.playback.reserveToken()).toBe(101);
  });
});

describe('installBridge', () => {
  afterEach(() => {
    for (const name of Object.getOwnPropertyNames(window)) {
      if (name === '__vormaBridge') delete (window as unknown as Record<string, unknown>)[name];
    }
  });

  it('installs each namespace once, non-enumerable and configurable', () => {
    const { channel } = fakeChannel();
    const first = installBridge(channel, window);
    expect(installBridge(channel, window)).toBe(first);
    const descriptor = Object.getOwnPropertyDescriptor(window, 'database')!;
    expect(descriptor.enumerable).toBe(false);
    expect(descriptor.configurable).toBe(true);
    expect(window.database).toBe(first.bridge.database);
    expect(Object.keys(window)).not.toContain('engine');
  });
});

