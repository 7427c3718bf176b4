// The rules of a meeting's chapters: their "HH:MM:SS" times, the decorated
// list the bar draws (sorted, each ending where the next begins), which
// chapter is active, where a new one may start and where a dragged one may go.
//
//   decorateChapters([{ timestamp: '00:01:00', title: 'Intro' }], 600)[0].durSeconds === 540
import type { ChapterRecord } from './types';

export interface DecoratedChapter extends ChapterRecord {
  atSeconds: number;
  endSeconds: number;
  durSeconds: number;
  /** 1-based position in the decorated list. */
  index: number;
}

/** Chapters closer than this to a new one's time refuse it. */
export const MIN_CHAPTER_GAP = 2;
/** A dragged chapter keeps this far from its neighbours. */
export const DRAG_MARGIN = 1;
export const MAX_CHAPTER_SECONDS = 359_999;

const TIMESTAMP = /^(\d{2}):(\d{2}):(\d{2})$/;

/** Seconds of an "HH:MM:SS" time (two digits each, minutes and seconds below 60), or null. */
export function parseChapterTime(text: string): number | null {
  const m = TIMESTAMP.exec(text);
  if (!m) return null;
  const [h, min, s] = [Number(m[1]), Number(m[2]), Number(m[3])];
  if (min >= 60 || s >= 60) return null;
  return h * 3600 + min * 60 + s;
}

export function formatChapterTime(seconds: number): string {
  const total = Math.min(MAX_CHAPTER_SECONDS, Math.max(0, Math.round(Number.isFinite(seconds) ? seconds : 0)));
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(Math.floor(total / 3600))}:${pad(Math.floor((total % 3600) / 60))}:${pad(total % 60)}`;
}

/** Whether the bar can draw the chapter: its time reads and lies within the meeting. */
function drawable(at: number | null, duration: number): at is number {
  return duration > 0 && at !== null && at <= duration;
}

export function decorateChapters(chapters: readonly ChapterRecord[], duration: number): DecoratedChapter[] {
  if (!(duration > 0) || chapters.length === 0) return [];
  const timed = chapters
    .map((c) => ({ c, at: parseChapterTime(c.timestamp) }))
    .filter((x): x is { c: ChapterRecord; at: number } => drawable(x.at, duration));
  // Array.prototype.sort is stable: equal times keep their order.
  timed.sort((a, b) => a.at - b.at);
  return timed.map(({ c, at }, i) => {
    const end = i + 1 < timed.length ? timed[i + 1]!.at : duration;
    return { timestamp: c.timestamp, title: c.title, atSeconds: at, endSeconds: end, durSeconds: Math.max(0, end - at), index: i + 1 };
  });
}

/**
 * The stored chapters the bar does not draw (a time in another form, or past
 * the end), as stored. A save sends them back unchanged: they are the user's,
 * and the editor that could not show them must not drop them.
 */
export function undrawnChapters(chapters: readonly ChapterRecord[], duration: number): ChapterRecord[] {
  return chapters
    .filter((c) => !drawable(parseChapterTime(c.timestamp), duration))
    .map((c) => ({ timestamp: c.timestamp, title: c.title }));
}

/** The 1-based index of the last chapter starting at or before `t`, or null before the first. */
export function activeChapterIndex(chapters: readonly DecoratedChapter[], t: number): number | null {
  let found: number | null = null;
  for (const c of chapters) {
    if (c.atSeconds <= t) found = c.index;
    else break;
  }
  return found;
}

/** Where a chapter added at `t` would start, or null when it may not be added there. */
export function newChapterTime(chapters: readonly DecoratedChapter[], t: number, duration: number): number | null {
  if (!(duration > 0)) return null;
  if (chapters.some((c) => Math.abs(c.atSeconds - t) < MIN_CHAPTER_GAP)) return null;
  return Math.min(Math.max(0, duration - 1), Math.max(0, Math.floor(t)));
}

/** The span a chapter may be dragged within. */
export function dragBounds(chapters: readonly DecoratedChapter[], index: number, duration: number): { min: number; max: number } {
  const i = chapters.findIndex((c) => c.index === index);
  const prev = i > 0 ? chapters[i - 1] : undefined;
  const next = i >= 0 ? chapters[i + 1] : undefined;
  return {
    min: prev ? prev.atSeconds + DRAG_MARGIN : 0,
    max: next ? next.atSeconds - DRAG_MARGIN : duration,
  };
}

/** Where a drag that moved `dx` pixels over a strip `width` wide puts a chapter that started at `start`. */
export function dragPosition(start: number, dx: number, width: number, duration: number, bounds: { min: number; max: number }): number {
  const raw = start + (dx / width) * duration;
  return Math.min(bounds.max, Math.max(bounds.min, raw));
}

/** The chapter "Previous chapter" or "Next chapter" goes to from the shown one (null: before the first). */
export function stepTarget(chapters: readonly DecoratedChapter[], shown: number | null, step: -1 | 1): DecoratedChapter | null {
  if (chapters.length === 0) return null;
  if (shown === null) return step === 1 ? chapters[0]! : null;
  const i = chapters.findIndex((c) => c.index === shown);
  return chapters[Math.min(chapters.length - 1, Math.max(0, i + step))]!;
}

/** The whole list as stored, with one chapter's fields replaced. */
export function withChapter(
  chapters: readonly DecoratedChapter[],
  index: number,
  change: Partial<ChapterRecord>,
): ChapterRecord[] {
  return chapters.map((c) => (c.index === index ? { timestamp: c.timestamp, title: c.title, ...change } : { timestamp: c.timestamp, title: c.title }));
}

/** "Add a chapter", "1 chapter" or the count and " chapters". */
export function chapterCount(n: number): string {
  if (n === 0) return 'Add a chapter';
  return n === 1 ? '1 chapter' : `${n} chapters`;
}
