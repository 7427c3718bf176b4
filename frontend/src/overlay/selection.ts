// The region picker's geometry: the rectangle between the drag's start and the
// pointer, whether it is big enough to send, and the veil around it.
//   const rect = between({ x: 10, y: 10 }, { x: 4, y: 30 }) // { left: 4, top: 10, width: 6, height: 20 }

export interface Point {
  x: number;
  y: number;
}

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export const MIN_SIDE_PX = 4;

export function between(a: Point, b: Point): Rect {
  return {
    left: Math.min(a.x, b.x),
    top: Math.min(a.y, b.y),
    width: Math.abs(a.x - b.x),
    height: Math.abs(a.y - b.y),
  };
}

export const bigEnough = (r: Rect) => r.width >= MIN_SIDE_PX && r.height >= MIN_SIDE_PX;

/** The four veil bands outside the selection (above, below, left, right). */
export function veilBands(r: Rect): Rect[] {
  const right = r.left + r.width;
  const bottom = r.top + r.height;
  return [
    { left: 0, top: 0, width: Infinity, height: r.top },
    { left: 0, top: bottom, width: Infinity, height: Infinity },
    { left: 0, top: r.top, width: r.left, height: r.height },
    { left: right, top: r.top, width: Infinity, height: r.height },
  ];
}

export interface OverlayParams {
  captureId: string;
  monitorId: number;
}

/** The page parameters, or null when the capture id is missing or the display is not a number. */
export function readOverlayParams(search: string): OverlayParams | null {
  const params = new URLSearchParams(search);
  const captureId = params.get('captureId');
  const monitorText = params.get('monitorId');
  if (!captureId || monitorText === null || monitorText.trim() === '') return null;
  const monitorId = Number(monitorText);
  if (!Number.isFinite(monitorId)) return null;
  return { captureId, monitorId };
}
