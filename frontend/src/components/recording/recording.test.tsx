import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { outlookOfMeeting, readOutlook, useOutlookStore, type MeetingOutlook } from './outlook';
import {
  autoMicSubtitle,
  capsuleText,
  inputDeviceId,
  linkRows,
  micChip,
  plain,
  shortOutputName,
  startSentence,
  unknownAppsFootnote,
} from './wording';
import { RecordingMenu, type RecordingActions } from './RecordingMenu';

const zoom = { key: 'zoom', name: 'Zoom' };
const teams = { key: 'teams', name: 'Teams' };

function outlook(live: Record<string, unknown> = {}, revision = 1): unknown {
  return {
    meetingId: 'm1',
    generation: 7,
    revision,
    live: {
      link: { kind: 'none' },
      apps: [],
      unknownApps: 0,
      holdSecs: 30,
      mic: { state: 'auto', name: 'Headset', chosen: null },
      systemOutput: { picked: null, openName: null, saved: null, savedMissing: false },
      ...live,
    },
  };
}
const meetingOutlook = (live: Record<string, unknown> = {}) => outlookOfMeeting(readOutlook(outlook(live)), 'm1')!;

afterEach(() => {
  cleanup();
  useOutlookStore.setState({ last: null });
});

describe('outlook store', () => {
  it('keeps the newest revision; an older one is ignored', () => {
    const { receive } = useOutlookStore.getState();
    receive(outlook({ unknownApps: 2 }, 5));
    receive(outlook({ unknownApps: 9 }, 4));
    expect(useOutlookStore.getState().last?.live?.unknownApps).toBe(2);
    receive(outlook({ unknownApps: 3 }, 6));
    expect(useOutlookStore.getState().last?.live?.unknownApps).toBe(3);
  });

  it('gives a meeting its outlook only for that meeting and only when live', () => {
    const last = readOutlook(outlook());
    expect(outlookOfMeeting(last, 'm1')).toMatchObject({ meetingId: 'm1', generation: 7 });
    expect(outlookOfMeeting(last, 'm2')).toBeNull();
    expect(outlookOfMeeting(readOutlook({ meetingId: 'm1', generation: 1, revision: 1 }), 'm1')).toBeNull();
  });
});

describe('capsule text', () => {
  it.each([
    [{ kind: 'app', app: zoom, leaving: 'grace' }, 'Zoom', 'Stopping…', true],
    [{ kind: 'app', app: zoom, leaving: 'hold' }, 'Zoom', 'Waiting…', false],
    [{ kind: 'app', app: zoom, leaving: 'active' }, 'Zoom', 'Ends with call', false],
    [{ kind: 'waiting', app: teams }, 'Recording', 'Waiting for Teams', false],
    [{ kind: 'waiting' }, 'Recording', 'Waiting for a call', false],
    [{ kind: 'none' }, 'Recording', 'Until you stop', false],
  ])('%o', (link, label, state, warning) => {
    expect(capsuleText(meetingOutlook({ link }).link)).toEqual({ label, state, warning });
  });
  it('without an outlook reads "Recording", "Until you stop"', () => {
    expect(capsuleText(null)).toMatchObject({ label: 'Recording', state: 'Until you stop' });
  });
});

describe('start sentence', () => {
  const clock = (t: number) => `T${t}`;
  const facts = (startCause: string, extra: object = {}) => ({
    calendarTitle: null,
    startedAt: 100,
    provenance: { startCause, startApp: null },
    session: null,
    ...extra,
  });
  it.each([
    [facts('callDetected'), 'vorma noticed a call at T100.'],
    [facts('callDetected', { provenance: { startCause: 'callDetected', startApp: { short: 'Meet', browser: true } } }), 'vorma noticed a call in Meet at T100.'],
    [facts('callDetected', { provenance: { startCause: 'callDetected', startApp: { short: 'Zoom', browser: false } } }), 'vorma noticed a Zoom call at T100.'],
    [facts('callDetected', { provenance: { startCause: 'callDetected', startApp: { short: 'Outlook', browser: false } } }), 'vorma noticed an Outlook call at T100.'],
    [facts('callDetected', { provenance: { startCause: 'callDetected', startApp: { short: 'FaceTime call', browser: false } } }), 'vorma noticed a FaceTime call at T100.'],
    [facts('reminder', { calendarTitle: 'Standup' }), 'You joined Standup from a reminder at T100.'],
    [facts('reminder'), 'You joined a call from a reminder at T100.'],
    [facts('user', { calendarTitle: 'Standup' }), 'You started recording Standup at T100.'],
    [facts('user'), 'You started recording at T100.'],
    [facts('other'), ''],
    [facts('user', { session: { kind: 'restart', at: 200 } }), 'You started recording at T100. vorma restarted at T200 and carried on recording.'],
    [facts('user', { session: { kind: 'resumed', at: 300 } }), 'You resumed recording at T300.'],
  ])('%#', (f, text) => {
    expect(plain(startSentence(f, clock))).toBe(text);
  });
});

describe('link options and footnote', () => {
  it('rows: apps, the waiting row, none; what each sends', () => {
    const rows = linkRows(meetingOutlook({ link: { kind: 'app', app: zoom, leaving: 'hold' }, apps: [zoom, teams] }))!;
    expect(rows.map((r) => [r.label, r.checked, r.choose])).toEqual([
      ['Zoom', true, undefined],
      ['Teams', false, 'teams'],
      ["None, I'll stop it", false, null],
    ]);
    expect(rows[0]?.hint).toBe('Waiting up to 30s for Zoom to come back.');
    const waiting = linkRows(meetingOutlook({ link: { kind: 'waiting' } }))!;
    expect(waiting.map((r) => [r.label, r.checked, r.choose])).toEqual([
      ['Waiting for a call', true, undefined],
      ["None, I'll stop it", false, null],
    ]);
    expect(linkRows(meetingOutlook())).toBeNull();
  });

  it.each([
    [0, true, null],
    [1, true, 'Also on the microphone: an unknown app'],
    [3, true, 'Also on the microphone: 3 unknown apps'],
    [0, false, 'No other apps are using the microphone.'],
    [1, false, 'An unknown app is using the microphone.'],
    [2, false, '2 unknown apps are using the microphone.'],
  ])('%i unknown apps, options %s', (count, shown, text) => {
    expect(unknownAppsFootnote(count, shown)?.text ?? null).toBe(text);
  });
});

describe('device chips', () => {
  it.each([
    [{ state: 'auto', name: 'Headset', chosen: null }, 'Auto', null, 'Following your call app'],
    [{ state: 'elsewhere', name: 'Desk mic', chosen: null }, 'Desk mic', '!', null],
    [{ state: 'elsewhere', name: 'Desk mic', chosen: 'x' }, 'Desk mic', '!', 'Differs from your call app'],
    [{ state: 'unsure', name: 'Headset', chosen: null }, 'Auto', '?', 'Could not follow your call app'],
    [{ state: 'vorma', name: 'Headset', chosen: 'x' }, 'Headset', null, 'You selected this mic'],
    [{ state: 'vorma', name: 'Headset', chosen: null }, 'Auto', null, 'Your microphone in Settings'],
  ])('mic %o', (mic, label, badge, tooltip) => {
    expect(micChip(meetingOutlook({ mic }), true)).toMatchObject({ label, badge, tooltip });
  });

  it('a followed call app hides the settings tooltip and names the Auto subtitle', () => {
    const o = meetingOutlook({ link: { kind: 'app', app: zoom }, mic: { state: 'vorma', name: 'Headset', chosen: null } });
    expect(micChip(o, true).tooltip).toBeNull();
    expect(micChip(o, false).tooltip).toBe('Your microphone in Settings');
    expect(autoMicSubtitle(o, true)).toBe('Same as Zoom');
    expect(autoMicSubtitle(meetingOutlook(), true)).toBe('Headset, same as your call app');
    expect(autoMicSubtitle(meetingOutlook({ mic: { state: 'unsure', name: 'Headset', chosen: null } }), true)).toBe('Headset, from Settings');
  });

  it('identifies a microphone without an endpoint id by its device uid', () => {
    expect(inputDeviceId({ name: 'A', endpointId: null, deviceUid: 'uid-1' })).toBe('uid-1');
    expect(inputDeviceId({ name: 'A', endpointId: 'ep', deviceUid: 'uid-1' })).toBe('ep');
  });

  it('shortens an output name to its product name', () => {
    expect(shortOutputName('Speakers - Realtek HD Audio (2- High Definition)')).toBe('Realtek HD Audio');
    expect(shortOutputName('Headphones')).toBe('Headphones');
  });
});

describe('recording menu', () => {
  const actions = (): RecordingActions & { [k: string]: ReturnType<typeof vi.fn> } =>
    ({
      setLink: vi.fn(async () => null),
      setMic: vi.fn(async () => null),
      setSystemOutput: vi.fn(async () => null),
      listInputs: vi.fn(async () => [{ name: 'Desk', deviceUid: 'uid-9' }]),
      listOutputs: vi.fn(async () => []),
      stop: vi.fn(),
      addApps: vi.fn(),
    }) as never;
  const facts = { calendarTitle: null, startedAt: null, provenance: null, session: null };

  it('sends a link choice with the generation; the checked app sends nothing', () => {
    const a = actions();
    const o: MeetingOutlook = meetingOutlook({ link: { kind: 'app', app: zoom }, apps: [zoom, teams] });
    render(<RecordingMenu outlook={o} facts={facts} useCallAppMic showAllDevices={false} actions={a} onClose={() => {}} />);
    fireEvent.click(screen.getByLabelText('Zoom'));
    expect(a.setLink).not.toHaveBeenCalled();
    fireEvent.click(screen.getByLabelText('Teams'));
    expect(a.setLink).toHaveBeenCalledWith(7, 'teams');
    fireEvent.click(screen.getByLabelText("None, I'll stop it"));
    expect(a.setLink).toHaveBeenLastCalledWith(7, null);
  });

  it('with nothing on the microphone shows the footnote and no radio group', () => {
    render(<RecordingMenu outlook={meetingOutlook()} facts={facts} useCallAppMic showAllDevices={false} actions={actions()} onClose={() => {}} />);
    expect(screen.getByText('No other apps are using the microphone.')).toBeTruthy();
    expect(screen.queryByRole('radiogroup')).toBeNull();
  });

  it('"Stop now" closes the menu and stops', () => {
    const a = actions();
    const close = vi.fn();
    render(<RecordingMenu outlook={meetingOutlook()} facts={facts} useCallAppMic showAllDevices={false} actions={a} onClose={close} />);
    fireEvent.click(screen.getByText('Stop now'));
    expect(close).toHaveBeenCalled();
    expect(a.stop).toHaveBeenCalled();
  });

  it('picks a microphone by its uid with the generation', async () => {
    const a = actions();
    render(<RecordingMenu outlook={meetingOutlook()} facts={facts} useCallAppMic showAllDevices={false} actions={a} onClose={() => {}} />);
    fireEvent.click(screen.getByLabelText('Microphone: Headset'));
    fireEvent.click(await screen.findByText('Desk'));
    expect(a.setMic).toHaveBeenCalledWith(7, 'uid-9');
  });
});
