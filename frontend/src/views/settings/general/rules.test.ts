// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { environmentBadge, readUpdater, updaterPartial } from './about';
import { nearestScaleStep, scaleHint } from './appearance';
import {
  MISSING_MIC_HINT,
  micHint,
  micOptions,
  micPartial,
  micSelectLabel,
  outputHint,
  outputOptions,
  outputPartial,
  readInputDevices,
  readOutputDevices,
  readSavedOutput,
} from './devices';
import { diagnosticText, runtimeLine, shellBackend } from './diagnostics';

const mic = (deviceUid: string, name: string, isDefault = false) => ({ deviceUid, name, isDefault });
const out = (id: string, name: string, isDefault = false) => ({ id, name, isDefault });

describe('UI scale snapping', () => {
  it.each([
    [112, 110],
    [102.5, 100],
    [107.5, 105],
    [100, 100],
    [60, 75],
    [175, 150],
    [Number.NaN, 100],
  ])('an effective scale of %s %% sits on %s %%', (effective, step) => {
    expect(nearestScaleStep(effective)).toBe(step);
  });

  it('names the percent in the hint', () => {
    expect(scaleHint(110)).toBe('110%. Adjusts the overall size of the interface.');
  });
});

describe('microphone select', () => {
  it.each([
    ['a flagged default names it', [mic('a', 'Desk'), mic('b', 'Headset', true)], 'System default (Headset)'],
    ['no flagged default', [mic('a', 'Desk')], 'System default'],
    ['no devices', [], 'System default'],
  ])('first option: %s', (_, devices, label) => {
    expect(micOptions(devices)[0]).toEqual({ value: '', label });
  });

  it('lists each device by its identifier and name after the default', () => {
    expect(micOptions([mic('a', 'Desk'), mic('b', 'Headset')]).map((o) => o.value)).toEqual(['', 'a', 'b']);
  });

  it.each([
    ['saved device missing, show-all off', 'gone', [mic('a', 'Desk')], false, MISSING_MIC_HINT],
    ['saved device listed', 'a', [mic('a', 'Desk')], false, null],
    ['show-all on', 'gone', [mic('a', 'Desk')], true, null],
    ['nothing saved', null, [mic('a', 'Desk')], false, null],
    ['the list is empty (not read yet)', 'gone', [], false, null],
  ])('fallback hint: %s', (_, saved, devices, showAll, hint) => {
    expect(micHint(saved, devices, showAll)).toBe(hint);
  });

  it.each([
    [true, 'Otherwise, record from'],
    [false, 'Always record from'],
  ])('label with the call app toggle %s', (on, label) => expect(micSelectLabel(on)).toBe(label));

  it('reads the devices, leaving out entries without an identifier', () => {
    expect(readInputDevices([{ deviceUid: 'a', name: 'Desk', isDefault: true }, { name: 'no id' }, 'x'])).toEqual([mic('a', 'Desk', true)]);
    expect(readInputDevices(null)).toEqual([]);
  });
});

describe('system output select', () => {
  const outputs = [out('sink-1', 'Speakers', true), out('sink-2', 'HDMI')];

  it('offers a saved output that is not connected as the last option, with the hint', () => {
    const saved = { id: 'usb', name: 'USB headset' };
    expect(outputOptions(outputs, saved)).toEqual([
      { value: '', label: 'System default output (Speakers)' },
      { value: 'sink-1', label: 'Speakers' },
      { value: 'sink-2', label: 'HDMI' },
      { value: 'usb', label: 'USB headset' },
    ]);
    expect(outputHint(saved, outputs)).toBe("USB headset isn't connected. vorma records the system default output until it is.");
  });

  it('adds nothing for a connected or no saved output', () => {
    expect(outputOptions(outputs, { id: 'sink-2', name: 'HDMI' })).toHaveLength(3);
    expect(outputHint({ id: 'sink-2', name: 'HDMI' }, outputs)).toBeNull();
    // A list not read yet (or never read) calls nothing missing.
    expect(outputHint({ id: 'sink-2', name: 'HDMI' }, null)).toBeNull();
    expect(outputOptions([out('a', 'A')], null)[0]!.label).toBe('System default output');
  });

  it('reads the outputs and the saved output', () => {
    expect(readOutputDevices([{ id: 'a', name: 'A', isDefault: false }, {}])).toEqual([out('a', 'A')]);
    expect(readSavedOutput({ id: 'a', name: 'A' })).toEqual({ id: 'a', name: 'A' });
    expect(readSavedOutput(null)).toBeNull();
  });
});

describe('what each device choice writes', () => {
  const outputs = [out('sink-1', 'Speakers'), out('sink-2', 'HDMI')];
  const missing = { id: 'usb', name: 'USB headset' };
  it.each([
    ['the default microphone', () => micPartial(''), { selectedMicDeviceUID: null }],
    ['a microphone', () => micPartial('a'), { selectedMicDeviceUID: 'a' }],
    ['another output', () => outputPartial('sink-2', outputs, null), { systemAudioOutput: { id: 'sink-2', name: 'HDMI' } }],
    ['the default output over a missing one', () => outputPartial('', outputs, missing), { systemAudioOutput: null }],
    ['the current output', () => outputPartial('sink-1', outputs, { id: 'sink-1', name: 'Speakers' }), null],
    ['the default while it is current', () => outputPartial('', outputs, null), null],
    ['the missing saved output itself', () => outputPartial('usb', outputs, missing), null],
  ])('%s', (_, choose, partial) => expect(choose()).toEqual(partial));
});

describe('update preferences', () => {
  it.each([
    ['no updater object', {}, { autoCheck: true, autoDownload: true }],
    ['both stored', { updater: { autoCheck: false, autoDownload: true } }, { autoCheck: false, autoDownload: true }],
  ])('reads %s', (_, settings, prefs) => expect(readUpdater(settings)).toEqual(prefs));

  it('rewrites the whole object with one field changed', () => {
    expect(updaterPartial({ autoCheck: true, autoDownload: false }, 'autoCheck', false)).toEqual({
      updater: { autoCheck: false, autoDownload: false },
    });
  });

  it.each([
    ['production', null],
    [null, null],
    ['', null],
    ['e2e', 'e2e'],
    ['dev', 'dev'],
  ])('environment %s shows the badge %s', (environment, badge) => expect(environmentBadge(environment)).toBe(badge));
});

describe('diagnostic info', () => {
  const report = { version: '1.18.0', environment: 'production', platform: 'linux', engineRunning: false };
  it('copies four lines naming the shell the page runs in', () => {
    expect(diagnosticText(report, 'gtk')).toBe('vorma v1.18.0\nPlatform: linux\nEngine: not running\nRuntime: gtk (WebKitGTK)');
    expect(runtimeLine('loopback')).toBe('Runtime: loopback');
  });

  it('tells the native window from the loopback page by its message handler', () => {
    expect(shellBackend({ webkit: { messageHandlers: { vorma: { postMessage() {} } } } })).toBe('gtk');
    expect(shellBackend({})).toBe('loopback');
  });
});
