// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { SPEAKER_COLORS, speakerColorValue } from './speakerColors';

// The stylesheets are read as text from disk (the test runner does not load CSS).
const fsModule = 'node:fs';
const fs = (await import(/* @vite-ignore */ fsModule)) as { readFileSync(path: URL, encoding: 'utf8'): string };
const read = (name: string) => fs.readFileSync(new URL(name, import.meta.url), 'utf8');
const tokens = read('./tokens.css');
const theme = read('./theme.css');

function block(selector: string): Map<string, string> {
  const start = tokens.indexOf(`${selector} {`);
  const body = tokens.slice(start, tokens.indexOf('\n}', start));
  return new Map([...body.matchAll(/(--[\w-]+):\s*([^;]+);/g)].map((m) => [m[1]!, m[2]!.replace(/\s+/g, ' ').trim()]));
}

const light = block(':root');
const dark = block(':root.dark');
// Tokens whose dark variant keeps the light value.
const sameInDark = ['--good', '--warn', '--r-sm', '--r-md', '--r-lg', '--r-xl'];
const themeIndependent = ['--font-sans', '--font-serif', '--font-mono', '--chrome-h', '--gutter', '--gutter-y', '--gutter-label', '--panel-eyebrow', '--side-panel-top'];

describe('design tokens', () => {
  it('every colour token has a dark value unless it keeps the light one', () => {
    const missing = [...light.keys()].filter((k) => !dark.has(k) && !sameInDark.includes(k) && !themeIndependent.includes(k));
    expect(missing).toEqual([]);
    for (const k of sameInDark) expect(dark.has(k)).toBe(false);
  });

  it('the CSS and code speaker palettes agree, 24 in each theme', () => {
    expect(SPEAKER_COLORS).toHaveLength(24);
    SPEAKER_COLORS.forEach((c, i) => {
      expect(light.get(`--color-speaker-${i + 1}`)).toBe(c.light);
      expect(dark.get(`--color-speaker-${i + 1}`)).toBe(c.dark);
    });
    expect(speakerColorValue(3, 'light')).toBe('oklch(69.8% 0.228 140.6)');
    expect(speakerColorValue(25, 'dark')).toBe(SPEAKER_COLORS[0]!.dark);
  });

  it('the framework names map to the tokens', () => {
    const names = new Map([...theme.matchAll(/--color-([\w-]+):\s*var\((--[\w-]+)\)/g)].map((m) => [m[1]!, m[2]!]));
    expect(Object.fromEntries(['bg-base', 'text-primary', 'bg-surface', 'bg-card', 'bg-muted', 'bg-elevated', 'border-default', 'accent-hover', 'status-success', 'status-error', 'overlay'].map((n) => [n, names.get(n)]))).toEqual({
      'bg-base': '--bg',
      'text-primary': '--ink',
      'bg-surface': '--bg-sunken',
      'bg-card': '--bg-elevated',
      'bg-muted': '--bg-active',
      'bg-elevated': '--bg-active',
      'border-default': '--line',
      'accent-hover': '--accent-ink',
      'status-success': '--good',
      'status-error': '--rec',
      overlay: '--bg-overlay',
    });
    for (const [, v] of names) expect(light.has(v)).toBe(true);
  });

  it('the title bar is lower on the Windows branch and the side panel follows it', () => {
    expect(light.get('--chrome-h')).toBe('2.75rem');
    expect(block(':root.platform-windows').get('--chrome-h')).toBe('2rem');
    expect(light.get('--side-panel-top')).toBe('calc(var(--chrome-h) + var(--panel-eyebrow))');
  });
});
