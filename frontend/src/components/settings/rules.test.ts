// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { chipCommit, chipKey } from './chipRules';
import { downloadPercent, downloadReadout } from './DownloadProgressBar';
import { isEmailAddress, normaliseEmail } from './emailRules';
import { hotkeyConflicts, hotkeyTakenBy } from './hotkeys';
import { acceleratorOf, displayParts, isModifierCode, keyNameFromCode } from './keyNames';
import { sheetPlacement } from './sheetPlacement';
import { autosaveDue, savedTextCommit } from './textCommit';

describe('key naming from the physical key code', () => {
  it.each([
    ['KeyA', 'A'],
    ['KeyZ', 'Z'],
    ['Digit0', '0'],
    ['Digit7', '7'],
    ['Numpad3', 'Num3'],
    ['F1', 'F1'],
    ['F9', 'F9'],
    ['F24', 'F24'],
    ['F25', null],
    ['Space', 'Space'],
    ['Backquote', 'Backquote'],
    ['Slash', 'Slash'],
    ['PageDown', 'PageDown'],
    ['ArrowUp', 'Up'],
    ['ArrowLeft', 'Left'],
    ['NumpadAdd', 'NumAdd'],
    ['NumpadSubtract', 'NumSub'],
    ['NumpadMultiply', 'NumMult'],
    ['NumpadDivide', 'NumDiv'],
    ['NumpadDecimal', 'NumDec'],
    ['NumpadEqual', 'NumEq'],
    ['NumpadEnter', 'Enter'],
    ['MediaPlayPause', null],
    ['AudioVolumeUp', null],
    ['IntlBackslash', null],
    ['CapsLock', null],
  ])('%s gives %s', (code, name) => {
    expect(keyNameFromCode(code)).toBe(name);
  });

  it('knows the modifiers pressed alone', () => {
    for (const code of ['ShiftLeft', 'ShiftRight', 'ControlLeft', 'ControlRight', 'AltLeft', 'AltRight', 'MetaLeft', 'MetaRight'])
      expect(isModifierCode(code)).toBe(true);
    expect(isModifierCode('KeyS')).toBe(false);
  });

  it.each([
    [{}, 'F9', 'F9'],
    [{ shift: true, ctrl: true }, 'K', 'Control+Shift+K'],
    [{ shift: true, alt: true, ctrl: true, meta: true }, 'Space', 'Command+Control+Alt+Shift+Space'],
    [{ alt: true }, 'Num1', 'Alt+Num1'],
  ])('joins %o and %s as %s', (held, key, accelerator) => {
    expect(acceleratorOf(held, key)).toBe(accelerator);
  });

  it.each([
    ['CommandOrControl+Shift+R', ['Ctrl', 'Shift', 'R']],
    ['Control+Alt+D', ['Ctrl', 'Alt', 'D']],
    ['Command+Space', ['Super', 'Space']],
    ['F9', ['F9']],
  ])('shows %s as %o', (accelerator, parts) => {
    expect(displayParts(accelerator)).toEqual(parts);
  });
});

describe('hotkey conflicts', () => {
  const settings = { hotkey: 'Control+Shift+R', dictationHotkey: 'Alt+D', screenshotHotkey: null, agentStopHotkey: 'F8' };

  it('lists the other three actions with their labels', () => {
    expect(hotkeyConflicts(settings, 'dictation')).toEqual([
      { label: 'recording', accelerator: 'Control+Shift+R' },
      { label: 'screenshot', accelerator: null },
      { label: 'assistant stop', accelerator: 'F8' },
    ]);
  });

  it.each([
    ['dictation', 'Control+Shift+R', 'recording'],
    ['recording', 'F8', 'assistant stop'],
    ['agentStop', 'Alt+D', 'dictation'],
    ['recording', 'Control+K', 'search in vorma'],
    ['dictation', 'CommandOrControl+K', 'search in vorma'],
    ['recording', 'Control+Shift+R', null],
    ['screenshot', 'Control+Alt+K', null],
  ] as const)('for %s, %s is held by %s', (action, accelerator, holder) => {
    expect(hotkeyTakenBy(accelerator, hotkeyConflicts(settings, action))).toBe(holder);
  });
});

describe('text commit rules', () => {
  it.each([
    ['  Ada  ', 'Ada', false, { kind: 'restore' }],
    ['Ada L', 'Ada', false, { kind: 'send', text: 'Ada L' }],
    ['', 'Ada', false, { kind: 'restore' }],
    ['   ', 'Ada', false, { kind: 'restore' }],
    ['', 'Ada', true, { kind: 'send', text: '' }],
    ['', '', true, { kind: 'restore' }],
  ])('a saved name %j over %j (empty resets: %s)', (text, stored, emptyResets, outcome) => {
    expect(savedTextCommit({ text, stored, emptyResets })).toEqual(outcome);
  });

  it.each([
    ['', null, false],
    ['', '', false],
    ['a', null, true],
    ['a', 'a', false],
    ['', 'a', true],
    [' a', 'a', true],
  ])('autosave of %j over %j is due: %s', (text, stored, due) => {
    expect(autosaveDue(text, stored)).toBe(due);
  });
});

describe('chip input rules', () => {
  it.each([
    ['Enter', 'x', 'commit'],
    [',', '', 'commit'],
    ['Backspace', '', 'removeLast'],
    ['Backspace', 'x', null],
    ['Escape', 'x', 'clear'],
    ['Escape', '', null],
    ['a', '', null],
  ])('%s with input %j asks for %s', (key, input, action) => {
    expect(chipKey(key, input)).toBe(action);
  });

  it.each([
    [' Kubernetes ', ['Acme'], 1, { clear: true, add: 'Kubernetes' }],
    ['ab', [], 3, { clear: false, add: null }],
    ['abc', [], 3, { clear: true, add: 'abc' }],
    // Two characters of the user's, four UTF-16 units.
    ['😀😀', [], 3, { clear: false, add: null }],
    ['ÉTÉ', [], 3, { clear: true, add: 'ÉTÉ' }],
    ['acme', ['Acme'], 1, { clear: true, add: null }],
    ['   ', [], 1, { clear: false, add: null }],
  ])('committing %j over %o with minimum %d', (input, terms, min, outcome) => {
    expect(chipCommit(input, terms, min)).toEqual(outcome);
  });

  it.each([
    ['ada@example.org', true],
    ['a@b.c', true],
    ['ada@sub.example.org', true],
    ['ada@example', false],
    ['ada example.org', false],
    ['@example.org', false],
    ['ada@@example.org', false],
    ['ada@.org', false],
    ['ada@example.', false],
  ])('%s is an address: %s', (text, ok) => {
    expect(isEmailAddress(text)).toBe(ok);
  });

  it('trims and lower-cases an entered address', () => {
    expect(normaliseEmail('  Ada@Example.ORG ')).toBe('ada@example.org');
  });
});

describe('anchored sheet placement', () => {
  const viewport = { width: 1280, height: 800 };
  it.each([
    ['under the anchor', { left: 100, top: 50, bottom: 80 }, 368, 200, viewport, { left: 100, top: 86 }],
    ['shifted left at the right edge', { left: 1100, top: 50, bottom: 80 }, 368, 200, viewport, { left: 904, top: 86 }],
    ['at least 8 px from the left', { left: 2, top: 50, bottom: 80 }, 424, 200, viewport, { left: 8, top: 86 }],
    ['above when no room below', { left: 100, top: 600, bottom: 630 }, 368, 300, viewport, { left: 100, top: 294 }],
    ['pinned to the bottom when no room either side', { left: 100, top: 200, bottom: 230 }, 368, 700, viewport, { left: 100, top: 92 }],
    ['at the top when taller than the window', { left: 100, top: 200, bottom: 230 }, 368, 900, viewport, { left: 100, top: 8 }],
    // A small window, a button near its bottom right.
    ['above, inside a small window', { left: 560, top: 420, bottom: 450 }, 368, 260, { width: 640, height: 480 }, { left: 264, top: 154 }],
  ])('%s', (_name, anchor, width, height, vp, place) => {
    expect(sheetPlacement({ anchor, width, height, viewport: vp })).toEqual(place);
  });
});

describe('download progress readout', () => {
  const MB = 1_048_576;
  it.each([
    [0, 0, 0, '0 / 0 MB (0%)'],
    [12 * MB, 80 * MB, 15, '12 / 80 MB (15%)'],
    [1.5 * MB, 3 * MB, 50, '2 / 3 MB (50%)'],
    [80 * MB, 80 * MB, 100, '80 / 80 MB (100%)'],
    [90 * MB, 80 * MB, 100, '90 / 80 MB (100%)'],
    [MB / 3, 100 * MB, 1 / 3, '0 / 100 MB (0%)'],
  ])('%d of %d bytes fills %d%% and reads %s', (downloaded, total, percent, readout) => {
    expect(downloadPercent(downloaded, total)).toBeCloseTo(percent);
    expect(downloadReadout(downloaded, total)).toBe(readout);
  });
});
