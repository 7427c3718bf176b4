// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { placeMenu, placePopover, placeSelectList, placeTooltip } from './geometry';

const view = { width: 800, height: 600 };
const box = (left: number, top: number, width = 40, height = 20) => ({ left, top, width, height });

describe('tooltip placement', () => {
  const tip = { width: 100, height: 24 };
  it('sits 6 px above by default, centred', () => {
    expect(placeTooltip(box(300, 300), tip, view)).toEqual({ side: 'top', top: 300 - 6 - 24, left: 270 });
  });
  it('opens below near the top edge', () => {
    expect(placeTooltip(box(300, 10), tip, view)).toMatchObject({ side: 'bottom', top: 36 });
  });
  it('takes the preferred side clamped when neither fits', () => {
    const tall = { width: 100, height: 590 };
    expect(placeTooltip(box(300, 300), tall, view)).toMatchObject({ side: 'top', top: 6 });
  });
  it('keeps 6 px from the side edges', () => {
    expect(placeTooltip(box(0, 300), tip, view).left).toBe(6);
  });
});

describe('popover placement', () => {
  const card = { width: 200, height: 150 };
  it('aligns to the trigger end below it, 10 px away with the arrow', () => {
    expect(placePopover(box(400, 100), card, view)).toMatchObject({ top: 130, left: 240, side: 'below', align: 'end', arrowX: 180 });
    expect(placePopover(box(400, 100), card, view, { arrow: false }).top).toBe(124);
  });
  it('flips above when there is no room below', () => {
    expect(placePopover(box(400, 500), card, view)).toMatchObject({ side: 'above', top: 500 - 10 - 150 });
  });
  it('switches alignment when the end would overflow', () => {
    expect(placePopover(box(20, 100), card, view)).toMatchObject({ align: 'start', left: 20 });
  });
  it('keeps the arrow 18 px from the card edge', () => {
    expect(placePopover(box(780, 100, 20), card, view).arrowX).toBe(182);
  });
});

describe('menus and select lists', () => {
  it('keeps a context menu 8 px inside the window', () => {
    expect(placeMenu({ x: 790, y: 590 }, { width: 180, height: 120 }, view)).toEqual({ left: 612, top: 472 });
    expect(placeMenu({ x: 100, y: 100 }, { width: 180, height: 120 }, view)).toEqual({ left: 100, top: 100 });
  });
  it.each([
    [box(100, 100), false, false],
    [box(100, 500), true, false],
    [box(700, 100), false, true],
  ])('a select at %j opens up: %s, right-aligned: %s', (button, up, alignRight) => {
    expect(placeSelectList(button, { width: 160, height: 192 }, view)).toEqual({ up, alignRight });
  });
});
