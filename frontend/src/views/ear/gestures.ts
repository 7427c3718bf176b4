// The ear's pointer gestures: a click opens the assistant window (or runs the
// action button), a press held for 300 ms speaks a question until it is let
// go, and a press that moves more than 4 px drags the window.
//
//   const g = createEarGestures(deps);
//   onPointerDown → g.press(id, x, y, onButton); onPointerMove → g.move(id, x, y); onPointerUp → g.release(id)

export const HOLD_MS = 300;
export const DRAG_PX = 4;
/** A click this soon after a release belongs to that release. */
export const CLICK_AFTER_RELEASE_MS = 700;
/** How long a drag may keep ignoring clicks when no release comes back. */
export const DRAG_IGNORE_MAX_MS = 10_000;

export interface GestureDeps {
  now(): number;
  after(ms: number, run: () => void): () => void;
  canHold(): boolean;
  capture(pointerId: number): void;
  releaseCapture(pointerId: number): void;
  listenStart(): void;
  listenStop(): void;
  drag(): void;
  click(): void;
  runButton(): void;
}

interface Press {
  id: number;
  x: number;
  y: number;
  onButton: boolean;
  holding: boolean;
  cancelTimer: (() => void) | null;
}

export function createEarGestures(deps: GestureDeps) {
  let press: Press | null = null;
  let lastRelease = -Infinity;
  let ignoreUntil = -Infinity;

  const endHold = () => {
    if (press?.holding) deps.listenStop();
  };
  const clear = () => {
    press?.cancelTimer?.();
    press = null;
  };

  return {
    press(id: number, x: number, y: number, onButton: boolean, primary = true) {
      if (!primary || press) return;
      deps.capture(id);
      const current: Press = { id, x, y, onButton, holding: false, cancelTimer: null };
      press = current;
      if (onButton) return;
      current.cancelTimer = deps.after(HOLD_MS, () => {
        current.cancelTimer = null;
        if (press !== current || !deps.canHold()) return;
        current.holding = true;
        deps.listenStart();
      });
    },
    move(id: number, x: number, y: number) {
      if (!press || press.id !== id || press.holding) return;
      if (Math.hypot(x - press.x, y - press.y) <= DRAG_PX) return;
      deps.releaseCapture(id);
      clear();
      ignoreUntil = deps.now() + DRAG_IGNORE_MAX_MS;
      deps.drag();
    },
    release(id: number) {
      lastRelease = deps.now();
      ignoreUntil = -Infinity;
      if (!press || press.id !== id) return;
      const ended = press;
      clear();
      if (ended.holding) deps.listenStop();
      else if (ended.onButton) deps.runButton();
      else deps.click();
    },
    /** A cancelled press or a lost capture: a hold ends, anything else is dropped. */
    cancel(id: number) {
      if (!press || press.id !== id) return;
      endHold();
      clear();
    },
    /** A click event (keyboard, assistive tools); pointer clicks are handled by their release. */
    click(onButton: boolean) {
      const now = deps.now();
      if (press || now < ignoreUntil || now - lastRelease <= CLICK_AFTER_RELEASE_MS) return;
      if (onButton) deps.runButton();
      else deps.click();
    },
    /** The window closes: a hold ends as if released. */
    close() {
      endHold();
      clear();
    },
  };
}

export type EarGestures = ReturnType<typeof createEarGestures>;
