// Where an anchored sheet opens: under its button, shifted left to stay
// inside the window, or above the button when there is no room below.
//
//   const { left, top } = sheetPlacement({ anchor: rect, width: 368, height: 240, viewport: { width: 1280, height: 800 } });

export const SHEET_MARGIN = 8;
export const SHEET_GAP = 6;

export interface SheetAnchor {
  left: number;
  top: number;
  bottom: number;
}

export interface SheetPlacementInput {
  anchor: SheetAnchor;
  width: number;
  /** The sheet's measured height. */
  height: number;
  viewport: { width: number; height: number };
}

export function sheetPlacement({ anchor, width, height, viewport }: SheetPlacementInput): { left: number; top: number } {
  let left = anchor.left;
  if (left + width + SHEET_MARGIN > viewport.width) left = viewport.width - width - SHEET_MARGIN;
  left = Math.max(SHEET_MARGIN, left);

  let top = anchor.bottom + SHEET_GAP;
  if (top + height + SHEET_MARGIN > viewport.height) {
    const above = anchor.top - height - SHEET_GAP;
    top = above >= SHEET_MARGIN ? above : Math.max(viewport.height - height - SHEET_MARGIN, SHEET_MARGIN);
  }
  return { left, top };
}

/** The tallest a sheet may be; beyond it the sheet scrolls. */
export function sheetMaxHeight(viewportHeight: number): number {
  return viewportHeight - 2 * SHEET_MARGIN;
}
