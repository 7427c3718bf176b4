import { afterEach, describe, expect, it, vi } from 'vitest';
import { readPage } from './page';
import {
  LEGACY_LAUNCH_CACHE,
  applyTheme,
  guardKey,
  quietInputs,
  removeLegacyLaunchCache,
  rootFontSize,
} from './pageSetup';

describe('page parameters', () => {
  it.each([
    ['', 'main', true, false, true, false],
    ['?window=notification&slot=2', 'notification', false, true, false, true],
    ['?window=dictation', 'dictation', false, true, false, true],
    ['?window=agent', 'agent', false, true, false, true],
    ['?window=ear', 'ear', false, true, false, true],
    ['?window=onboarding-preview', 'onboarding-preview', false, false, false, false],
    ['?window=settings', 'other', false, true, true, false],
  ] as const)('%s is %s', (search, kind, handshake, atOnce, tokens, transparent) => {
    const page = readPage(search);
    expect(page.kind).toBe(kind);
    expect(page.traits).toMatchObject({
      bootHandshake: handshake,
      startsStoresAtOnce: atOnce,
      awaitsTokenSeeding: tokens,
      transparent,
      installsBridge: kind !== 'onboarding-preview',
    });
  });

  it('reads the slot and capture parameters', () => {
    expect(readPage('?window=notification&slot=3&captureId=c1&monitorId=m2')).toMatchObject({
      slot: 3,
      captureId: 'c1',
      monitorId: 'm2',
    });
    expect(readPage('?window=notification&slot=x').slot).toBeNull();
  });
});

describe('keyboard guards', () => {
  const key = (k: string, ctrl = false, target: EventTarget = document.body) => {
    const ev = new KeyboardEvent('keydown', { key: k, ctrlKey: ctrl });
    Object.defineProperty(ev, 'target', { value: target });
    return ev;
  };

  it.each([
    ['F5', false, true],
    ['r', true, true],
    ['0', true, true],
    ['=', true, true],
    ['-', true, true],
    ['a', true, true],
    ['r', false, false],
    ['c', true, false],
  ])('%s (ctrl %s) swallowed: %s', (k, ctrl, swallowed) => {
    expect(guardKey(key(k, ctrl), { back: vi.fn(), forward: vi.fn() })).toBe(swallowed);
  });

  it('select-all works in an input', () => {
    const input = document.createElement('input');
    expect(guardKey(key('a', true, input), { back: vi.fn(), forward: vi.fn() })).toBe(false);
  });

  it('Control+[ goes back and Control+] forward', () => {
    const moves = { back: vi.fn(), forward: vi.fn() };
    guardKey(key('[', true), moves);
    guardKey(key(']', true), moves);
    expect(moves.back).toHaveBeenCalledTimes(1);
    expect(moves.forward).toHaveBeenCalledTimes(1);
  });
});

describe('page setup', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it('inputs get the quiet attributes unless they have their own, also when added later', async () => {
    document.body.innerHTML = '<input id="a"><input id="b" spellcheck="true">';
    const observer = quietInputs(document);
    const later = document.createElement('div');
    later.innerHTML = '<input id="c">';
    document.body.appendChild(later);
    await Promise.resolve();
    observer.disconnect();
    expect(document.getElementById('a')!.getAttribute('autocorrect')).toBe('off');
    expect(document.getElementById('b')!.getAttribute('spellcheck')).toBe('true');
    expect(document.getElementById('c')!.getAttribute('autocapitalize')).toBe('off');
  });

  it('the legacy launch cache is gone after start', () => {
    localStorage.setItem(LEGACY_LAUNCH_CACHE, '{}');
    removeLegacyLaunchCache(() => localStorage);
    expect(localStorage.getItem(LEGACY_LAUNCH_CACHE)).toBeNull();
    expect(() =>
      removeLegacyLaunchCache(() => {
        throw new Error('denied');
      }),
    ).not.toThrow();
  });

  it('"dark" selects the dark palette, anything else the light one', () => {
    applyTheme(document, 'dark');
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    applyTheme(document, 'light');
    expect(document.documentElement.classList.contains('dark')).toBe(false);
  });

  it.each([
    [100, '16px'],
    [125, '20px'],
    [75, '12px'],
  ])('scale %i%% is a root font size of %s', (scale, size) => {
    expect(rootFontSize(scale)).toBe(size);
  });
});
