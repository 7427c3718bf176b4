// Placement rules of the floating parts (tooltips, popovers, menus, select
// lists), as pure functions of measured boxes so they can be tested.
//   const { top, left, side } = placeTooltip(anchor, size, viewport, 'top')

export interface Box {
  top: number;
  left: number;
  width: number;
  height: number;
}
export interface Size {
  width: number;
  height: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.max(lo, Math.min(v, Math.max(lo, hi)));
const right = (b: Box) => b.left + b.width;
const bottom = (b: Box) => b.top + b.height;

export type Side = 'top' | 'bottom' | 'left' | 'right';

export const TOOLTIP_GAP = 6;
export const TOOLTIP_MARGIN = 6;

const opposite: Record<Side, Side> = { top: 'bottom', bottom: 'top', left: 'right', right: 'left' };

function tooltipAt(anchor: Box, tip: Size, side: Side): { top: number; left: number } {
  switch (side) {
    case 'top':
      return { top: anchor.top - TOOLTIP_GAP - tip.height, left: anchor.left + (anchor.width - tip.width) / 2 };
    case 'bottom':
      return { top: bottom(anchor) + TOOLTIP_GAP, left: anchor.left + (anchor.width - tip.width) / 2 };
    case 'left':
      return { top: anchor.top + (anchor.height - tip.height) / 2, left: anchor.left - TOOLTIP_GAP - tip.width };
    case 'right':
      return { top: anchor.top + (anchor.height - tip.height) / 2, left: right(anchor) + TOOLTIP_GAP };
  }
}

function tooltipFits(p: { top: number; left: number }, tip: Size, view: Size, side: Side): boolean {
  if (side === 'top' || side === 'bottom')
    return p.top >= TOOLTIP_MARGIN && p.top + tip.height <= view.height - TOOLTIP_MARGIN;
  return p.left >= TOOLTIP_MARGIN && p.left + tip.width <= view.width - TOOLTIP_MARGIN;
}

/** The preferred side, else the opposite one, else the preferred side clamped in. */
export function placeTooltip(anchor: Box, tip: Size, view: Size, preferred: Side = 'top') {
  let side = preferred;
  let p = tooltipAt(anchor, tip, side);
  if (!tooltipFits(p, tip, view, side)) {
    const other = tooltipAt(anchor, tip, opposite[side]);
    if (tooltipFits(other, tip, view, opposite[side])) {
      side = opposite[side];
      p = other;
    }
  }
  return {
    side,
    top: clamp(p.top, TOOLTIP_MARGIN, view.height - TOOLTIP_MARGIN - tip.height),
    left: clamp(p.left, TOOLTIP_MARGIN, view.width - TOOLTIP_MARGIN - tip.width),
  };
}

export const POPOVER_MARGIN = 8;
export const POPOVER_ARROW_EDGE = 18;

export interface PopoverOptions {
  align?: 'start' | 'end';
  side?: 'below' | 'above';
  arrow?: boolean;
}

export function placePopover(anchor: Box, card: Size, view: Size, options: PopoverOptions = {}) {
  let side = options.side ?? 'below';
  let align = options.align ?? 'end';
  const offset = options.arrow === false ? 4 : 10;
  const m = POPOVER_MARGIN;
  const topFor = (s: 'below' | 'above') => (s === 'below' ? bottom(anchor) + offset : anchor.top - offset - card.height);
  const leftFor = (a: 'start' | 'end') => (a === 'end' ? right(anchor) - card.width : anchor.left);
  const vFits = (t: number) => t >= m && t + card.height <= view.height - m;
  const hFits = (l: number) => l >= m && l + card.width <= view.width - m;

  let top = topFor(side);
  const otherSide = side === 'below' ? 'above' : 'below';
  if (!vFits(top) && vFits(topFor(otherSide))) {
    side = otherSide;
    top = topFor(side);
  }
  let left = leftFor(align);
  const otherAlign = align === 'end' ? 'start' : 'end';
  if (!hFits(left) && hFits(leftFor(otherAlign))) {
    align = otherAlign;
    left = leftFor(align);
  }
  top = clamp(top, m, view.height - m - card.height);
  left = clamp(left, m, view.width - m - card.width);
  const arrowX = clamp(anchor.left + anchor.width / 2 - left, POPOVER_ARROW_EDGE, card.width - POPOVER_ARROW_EDGE);
  return { top, left, side, align, arrowX };
}

export const MENU_MARGIN = 8;

/** A context menu opened at a point, moved to stay 8 px inside the window. */
export function placeMenu(point: { x: number; y: number }, menu: Size, view: Size) {
  return {
    left: clamp(point.x, MENU_MARGIN, view.width - MENU_MARGIN - menu.width),
    top: clamp(point.y, MENU_MARGIN, view.height - MENU_MARGIN - menu.height),
  };
}

/** A select's list: below unless it lacks room and above has more; right-aligned when it would overflow. */
export function placeSelectList(button: Box, list: Size, view: Size) {
  const below = view.height - bottom(button);
  const above = button.top;
  const up = below < list.height + 8 && above > below;
  const alignRight = button.left + list.width > view.width - 8;
  return { up, alignRight };
}
