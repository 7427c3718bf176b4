// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  addedByDevice,
  deviceHint,
  deviceLabel,
  formatPairingCode,
  parsePairingCode,
  readSyncStatus,
  removeQuestion,
  statusLabel,
  otherProblems,
  syncErrorText,
  type SyncDevice,
  type SyncStatus,
} from './syncRules';

const status = (over: Partial<SyncStatus>): SyncStatus => ({
  state: 'idle',
  deviceName: 'Desk',
  problem: null,
  problems: [],
  notices: [],
  sending: null,
  receivingFrom: null,
  waitingOn: null,
  devices: [],
  pairing: { phase: 'idle' },
  ...over,
});

describe('pairing codes', () => {
  it.each([
    ['AB12CD34567890', 'AB12-CD34-567-890'],
    ['ab12 cd34 567 890', 'AB12-CD34-567-890'],
    ['ab12-cd34-567-890', 'AB12-CD34-567-890'],
    ['  ab12cd34567890999', 'AB12-CD34-567-890'],
    ['ab1', 'AB1'],
    ['ab12c', 'AB12-C'],
    ['ab12cd34', 'AB12-CD34'],
    ['ab12cd345', 'AB12-CD34-5'],
    ['äb12_cd!34', 'B12C-D34'],
    ['', ''],
  ])('%j is shown as %j', (typed, shown) => {
    expect(formatPairingCode(typed)).toBe(shown);
  });

  it.each([
    ['AB12-CD34-567-890', { label: 'AB12CD34', code: '567890' }],
    ['ab12 cd34 567 890', { label: 'AB12CD34', code: '567890' }],
    ['ab12cd34567890', { label: 'AB12CD34', code: '567890' }],
    // 13 characters.
    ['AB12-CD34-567-89', null],
    // The code part must be digits.
    ['AB12-CD34-567-89A', null],
    ['AB12-CD34-567-8901', null],
    ['', null],
  ])('%j parses as %o', (typed, parsed) => {
    expect(parsePairingCode(typed)).toEqual(parsed);
  });

  it('parses what it formats', () => {
    expect(parsePairingCode(formatPairingCode('k3y9 q2w8 123456'))).toEqual({ label: 'K3Y9Q2W8', code: '123456' });
  });
});

describe('sync status lines', () => {
  it.each([
    ['a problem first', { problem: 'The sync server is unreachable.', state: 'syncing', sending: { count: 2, to: 'Laptop' } }, 'The sync server is unreachable.'],
    ['sending one', { state: 'syncing', sending: { count: 1, to: 'Laptop' } }, 'Sending 1 meeting to Laptop'],
    ['sending several', { state: 'idle', sending: { count: 3, to: 'Laptop' } }, 'Sending 3 meetings to Laptop'],
    ['receiving', { state: 'syncing', receivingFrom: 'Laptop' }, 'Receiving meetings from Laptop'],
    ['finishing setup while sending', { state: 'finishingSetup', sending: { count: 3, to: 'Laptop' } }, 'Finishing setup'],
    ['syncing', { state: 'syncing' }, 'Syncing'],
    ['waiting on a device', { state: 'waiting', waitingOn: 'Laptop' }, 'Waiting for meetings from Laptop'],
    ['waiting on nobody named', { state: 'waiting' }, 'Syncing'],
    ['error', { state: 'error' }, "Sync isn't working right now."],
    ['stopped', { state: 'stopped' }, "Sync isn't working right now."],
    ['held', { state: 'held' }, 'Up to date'],
    ['idle', { state: 'idle' }, 'Up to date'],
  ])('%s', (_name, over, label) => {
    expect(statusLabel(status(over as Partial<SyncStatus>))).toBe(label);
  });

  it('lists the other problems under the label', () => {
    expect(otherProblems(status({ problem: 'A', problems: ['A', 'B', 'C'] }))).toEqual(['B', 'C']);
  });

  it.each([
    ["Sync isn't on.", "Sync isn't on."],
    [new Error('Pairing expired.'), 'Pairing expired.'],
    ['', 'Something went wrong with sync. Try again.'],
    [null, 'Something went wrong with sync. Try again.'],
    [42, 'Something went wrong with sync. Try again.'],
  ])('a failure %o reads %s', (error, shown) => {
    expect(syncErrorText(error)).toBe(shown);
  });

  it('reads a status view, leaving out what it cannot read', () => {
    expect(
      readSyncStatus({
        state: 'syncing',
        deviceName: 'Desk',
        problem: '',
        problems: ['x', 3],
        notices: null,
        sending: { count: 0, to: 'Laptop' },
        devices: [{ id: 'd1', name: 'Desk', kind: 'windows', isThisDevice: true }, { name: 'no id' }],
        pairing: { phase: 'offering', label: 'AB12CD34', code: '123456', expiresAt: 9 },
      }),
    ).toEqual(
      status({
        state: 'syncing',
        problems: ['x'],
        devices: [{ id: 'd1', name: 'Desk', kind: 'windows', isThisDevice: true, addedBy: null, addedByName: null, finishingSetup: false }],
        pairing: { phase: 'offering', label: 'AB12CD34', code: '123456' },
      }),
    );
    expect(readSyncStatus(null)).toBeNull();
    expect(readSyncStatus({ deviceName: 'Desk' })).toBeNull();
  });
});

describe('sync devices', () => {
  const device = (over: Partial<SyncDevice>): SyncDevice => ({
    id: 'd',
    name: null,
    kind: 'windows',
    isThisDevice: false,
    addedBy: null,
    addedByName: null,
    finishingSetup: false,
    ...over,
  });

  it.each([
    ['a named computer', { name: 'Laptop' }, 'Laptop', null],
    ['an unnamed phone', { kind: 'phone' }, 'Your phone', null],
    ['an unnamed computer added by another', { addedByName: 'Desk' }, 'Another computer', 'Added by Desk'],
    ['this computer', { name: 'Desk', isThisDevice: true, addedByName: 'Laptop' }, 'Desk', 'This computer'],
    ['one finishing setup', { name: 'Laptop', finishingSetup: true, addedByName: 'Desk' }, 'Laptop', 'Finishing setup, added by Desk'],
    ['one finishing setup, adder unknown', { name: 'Laptop', finishingSetup: true }, 'Laptop', 'Finishing setup'],
  ])('%s', (_name, over, label, hint) => {
    expect(deviceLabel(device(over))).toBe(label);
    expect(deviceHint(device(over))).toBe(hint);
  });

  it('asks about a computer with the devices it added, never this computer', () => {
    const laptop = device({ id: 'laptop', name: 'Laptop' });
    const phone = device({ id: 'phone', kind: 'phone', addedBy: 'laptop' });
    const me = device({ id: 'me', isThisDevice: true, addedBy: 'laptop' });
    expect(addedByDevice(laptop, [laptop, phone, me])).toEqual([phone]);
    expect(removeQuestion(laptop)).toEqual({
      title: 'Remove Laptop?',
      body: 'Removing a computer stops new meetings reaching it. It keeps what it already has.',
    });
    expect(removeQuestion(phone)).toEqual({ title: 'Remove Your phone?', body: 'Removing a phone stops new recordings arriving from it.' });
  });
});
