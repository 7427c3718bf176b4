// Where a note marker's popover opens: 360 px wide inside its line, 6 px
// below the marker, or above it when the window has too little room below.
import type { Box } from '../../../components/shared/geometry';

export const NOTE_POPOVER_WIDTH = 360;
const GAP = 6;
const ROOM_BELOW = 280;

export interface NotePlacement {
  /** Left edge relative to the line's left. */
  left: number;
  above: boolean;
  /** Distance from the line's top to the popover's top (below) or bottom (above). */
  offset: number;
}

export function placeNotePopover(marker: Box, line: Box, windowHeight: number): NotePlacement {
  const max = Math.max(0, line.width - NOTE_POPOVER_WIDTH);
  const left = Math.round(Math.min(max, Math.max(0, marker.left - line.left - 12)));
  const markerBottom = marker.top + marker.height;
  const above = windowHeight - markerBottom < ROOM_BELOW;
  return {
    left,
    above,
    offset: Math.round(above ? marker.top - line.top - GAP : markerBottom - line.top + GAP),
  };
}
