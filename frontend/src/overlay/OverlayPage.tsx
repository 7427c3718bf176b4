// The screenshot region picker covering one display: the user drags a
// rectangle and the page sends it (or, on Escape, a cancellation) once; after
// that it ignores all input. The back end closes every overlay of the capture.
//   <OverlayPage params={readOverlayParams(location.search)} invoke={channel.invoke} />

import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { between, bigEnough, veilBands, type OverlayParams, type Point, type Rect } from './selection';

export type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

const VEIL = 'rgba(0, 0, 0, 0.4)';

const box = (r: Rect): CSSProperties => ({
  position: 'fixed',
  left: r.left,
  top: r.top,
  width: Number.isFinite(r.width) ? r.width : '100vw',
  height: Number.isFinite(r.height) ? r.height : '100vh',
  background: VEIL,
  pointerEvents: 'none',
});

export function OverlayPage({ params, invoke }: { params: OverlayParams | null; invoke: Invoke | null }) {
  const [selection, setSelection] = useState<Rect | null>(null);
  const start = useRef<Point | null>(null);
  const finished = useRef(false);

  useEffect(() => {
    if (!params || !invoke) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || finished.current) return;
      finished.current = true;
      invoke('screenshot_cancel_region', { captureId: params.captureId }).catch((error: unknown) =>
        console.error('[screenshot-overlay] cancel_region failed:', error),
      );
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [params, invoke]);

  if (!params || !invoke) return <div data-testid="screenshot-overlay-empty" />;

  const down = (e: React.MouseEvent) => {
    if (finished.current) return;
    start.current = { x: e.clientX, y: e.clientY };
    setSelection({ left: e.clientX, top: e.clientY, width: 0, height: 0 });
  };
  const move = (e: React.MouseEvent) => {
    if (finished.current || !start.current) return;
    setSelection(between(start.current, { x: e.clientX, y: e.clientY }));
  };
  const up = (e: React.MouseEvent) => {
    if (finished.current || !start.current) return;
    const rect = between(start.current, { x: e.clientX, y: e.clientY });
    start.current = null;
    if (!bigEnough(rect)) {
      setSelection(null);
      return;
    }
    setSelection(rect);
    finished.current = true;
    invoke('screenshot_finalize_region', {
      captureId: params.captureId,
      monitorId: params.monitorId,
      region: { x: rect.left, y: rect.top, width: rect.width, height: rect.height },
    }).catch((error: unknown) => console.error('[screenshot-overlay] finalize_region failed:', error));
  };

  return (
    <div
      data-testid="screenshot-overlay"
      onMouseDown={down}
      onMouseMove={move}
      onMouseUp={up}
      style={{ position: 'fixed', inset: 0, cursor: 'crosshair', userSelect: 'none', background: 'transparent' }}
    >
      {selection === null ? (
        <div data-testid="veil-full" style={{ position: 'fixed', inset: 0, background: VEIL, pointerEvents: 'none' }} />
      ) : (
        <>
          {veilBands(selection).map((band, i) => (
            <div key={i} data-testid="veil-band" style={box(band)} />
          ))}
          <div
            data-testid="selection"
            style={{
              position: 'fixed',
              left: selection.left,
              top: selection.top,
              width: selection.width,
              height: selection.height,
              boxSizing: 'border-box',
              border: '1px solid rgba(255, 255, 255, 0.9)',
              boxShadow: 'inset 0 0 0 1px rgba(0, 0, 0, 0.6)',
              pointerEvents: 'none',
            }}
          />
        </>
      )}
    </div>
  );
}
