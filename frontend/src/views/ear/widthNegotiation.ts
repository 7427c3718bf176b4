// The ear's width, agreed with the back end, which owns the window: the page
// asks for the width its words need, shows new words only once that width is
// granted, hides the pill while it moves to the other side, and says when a
// change has finished animating so the window may shrink.
//
//   const fit = createEarFit({ start: Date.now(), send, timers, onShow: setShown });
//   fit.measured(words, 148);  fit.granted({ seq, width, anchor });

export type Anchor = 'left' | 'right';

export interface Grant {
  seq: number;
  width: number;
  anchor: Anchor;
}

export type EarReport =
  | { kind: 'wants'; seq: number; width: number }
  | { kind: 'anchoring'; anchor: Anchor }
  | { kind: 'settled'; seq: number };

export interface Shown<W> {
  words: W;
  width: number;
  anchor: Anchor;
  seq: number;
  /** Hidden (opacity 0) while the pill changes sides. */
  hidden: boolean;
}

export interface FitTimers {
  after(ms: number, run: () => void): () => void;
  /** Two animation frames, or at most 120 ms. */
  twoFrames(run: () => void): void;
  reducedMotion(): boolean;
}

export const MIN_WIDTH = 60;
export const MAX_WIDTH = 266;
/** The 300 ms width animation and a little more. */
export const SETTLE_MS = 340;

export const clampWidth = (measured: number): number =>
  Math.ceil(Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, measured)));

export interface EarFitOptions<W> {
  /** The page's start time in ms: the first request number follows it. */
  start: number;
  send(report: EarReport): void;
  timers: FitTimers;
  onShow(shown: Shown<W>): void;
}

export function createEarFit<W>({ start, send, timers, onShow }: EarFitOptions<W>) {
  let seq = start;
  let reported: number | null = null;
  let grantedSeq: number | null = null;
  let wanted: W | null = null;
  let shown: Shown<W> | null = null;
  let moving = false;
  let queued: Grant | null = null;
  let cancelSettle: (() => void) | null = null;

  const settleLater = () => {
    cancelSettle?.();
    const report = () => {
      cancelSettle = null;
      if (shown) send({ kind: 'settled', seq: shown.seq });
    };
    if (timers.reducedMotion()) report();
    else cancelSettle = timers.after(SETTLE_MS, report);
  };

  const show = (next: Shown<W>) => {
    const changed = !shown || shown.seq !== next.seq || shown.width !== next.width || shown.anchor !== next.anchor;
    shown = next;
    onShow(next);
    if (changed) settleLater();
  };

  const apply = (grant: Grant, hidden = false) => {
    if (grant.seq === seq && wanted !== null) {
      grantedSeq = seq;
      show({ words: wanted, width: grant.width, anchor: grant.anchor, seq, hidden });
    } else if (shown) show({ ...shown, anchor: grant.anchor, hidden });
  };

  const moveAnchor = (grant: Grant) => {
    moving = true;
    shown = { ...shown!, hidden: true };
    onShow(shown);
    timers.twoFrames(() => {
      send({ kind: 'anchoring', anchor: grant.anchor });
      apply(grant, true);
      timers.twoFrames(() => {
        moving = false;
        show({ ...shown!, hidden: false });
        const next = queued;
        queued = null;
        if (next) granted(next);
      });
    });
  };

  function granted(grant: Grant) {
    if (moving) {
      queued = grant;
      return;
    }
    if (shown && grant.anchor !== shown.anchor) moveAnchor(grant);
    else apply(grant);
  }

  return {
    /** The words now wanted and the width their row measured at. */
    measured(words: W, measuredWidth: number) {
      const width = clampWidth(measuredWidth);
      wanted = words;
      if (width !== reported) {
        reported = width;
        seq += 1;
        send({ kind: 'wants', seq, width });
      } else if (grantedSeq === seq && shown && !moving) {
        show({ ...shown, words });
      }
      // Before the first grant there are no older words to keep: these show at their own width.
      if (!shown) onShow({ words, width, anchor: 'right', seq, hidden: false });
    },
    granted,
    dispose() {
      cancelSettle?.();
    },
  };
}

export type EarFit<W> = ReturnType<typeof createEarFit<W>>;

export function readGrant(v: unknown): Grant | null {
  if (typeof v !== 'object' || v === null) return null;
  const { seq, width, anchor } = v as Record<string, unknown>;
  if (typeof seq !== 'number' || typeof width !== 'number') return null;
  return { seq, width, anchor: anchor === 'left' ? 'left' : 'right' };
}
