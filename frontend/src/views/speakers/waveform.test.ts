// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { barCount, barHeights, barPixels, decodeClip, liveProgress } from './waveform';

const base64Of = (floats: number[]) => {
  const view = new DataView(new ArrayBuffer(floats.length * 4));
  floats.forEach((f, i) => view.setFloat32(i * 4, f, true));
  return btoa(String.fromCharCode(...new Uint8Array(view.buffer)));
};

describe('clip decoding', () => {
  it.each([
    ['6 bytes', btoa('abcdef'), null],
    ['empty text', '', null],
    ['null', null, null],
    ['not Base64', '%%%', null],
  ])('%s gives no clip', (_n, input, out) => expect(decodeClip(input)).toBe(out));

  it('reads little-endian 32-bit floats', () => {
    expect(Array.from(decodeClip(base64Of([0.5, -0.25]))!)).toEqual([0.5, -0.25]);
  });
});

describe('bars', () => {
  it.each([
    [0, 1],
    [1, 1],
    [2, 1],
    [5, 2],
    [299, 100],
  ])('a %i px canvas has %i bars', (w, n) => expect(barCount(w)).toBe(n));

  it('takes each share’s peak over the loudest, square-rooted', () => {
    const bars = barHeights(new Float32Array([0.1, -0.25, 1, 0.5]), 2);
    expect(bars[0]).toBeCloseTo(0.5);
    expect(bars[1]).toBe(1);
  });

  it('a silent clip stays flat instead of dividing by zero', () => {
    expect(barHeights(new Float32Array([0, 0, 0]), 3)).toEqual([0, 0, 0]);
  });

  it.each([
    [0, 28, 2],
    [1, 100, 82],
  ])('value %d on %i px is %d px tall', (v, h, px) => expect(barPixels(v, h)).toBeCloseTo(px));

  it.each([
    [0.2, 1, 10, 0.3],
    [0.9, 5, 10, 1],
    [0.4, 1, 0, 0.4],
  ])('progress %d plus %ds of a %ds clip is %d', (p, s, d, out) => expect(liveProgress(p, s, d)).toBeCloseTo(out));
});
