// The visual lines of a laid-out paragraph, from its measured word boxes:
// what the gutter shows beside each (its time, and the faces where the turn
// changes).
//   const lines = visualLines(boxes);

export interface WordBox {
  top: number;
  height: number;
  left: number;
  width: number;
  time: number;
  /** The speaker, or the run itself for a run without one. */
  voice: string;
  runKey: string;
  important: boolean;
}

export interface Face {
  voice: string;
  runKey: string;
}

export interface VisualLine {
  top: number;
  height: number;
  time: number;
  faces: Face[];
  lastVoice: string;
  runKeys: string[];
  important: boolean;
  turnChanges: boolean;
}

/** A word box this close below a line's top sits on that line. */
export const SAME_LINE_PX = 10;

export const voiceOf = (speakerId: string | null, runKey: string) => speakerId ?? `run:${runKey}`;

export function visualLines(boxes: readonly WordBox[]): VisualLine[] {
  const sorted = [...boxes].sort((a, b) => a.top - b.top || a.left - b.left);
  const lines: VisualLine[] = [];
  for (const box of sorted) {
    const line = lines[lines.length - 1];
    if (line && box.top - line.top < SAME_LINE_PX) {
      line.time = Math.min(line.time, box.time);
      line.height = Math.max(line.height, box.height);
      if (!line.faces.some((f) => f.voice === box.voice)) line.faces.push({ voice: box.voice, runKey: box.runKey });
      if (!line.runKeys.includes(box.runKey)) line.runKeys.push(box.runKey);
      line.important ||= box.important;
      line.lastVoice = box.voice;
    } else {
      lines.push({
        top: box.top,
        height: box.height,
        time: box.time,
        faces: [{ voice: box.voice, runKey: box.runKey }],
        lastVoice: box.voice,
        runKeys: [box.runKey],
        important: box.important,
        turnChanges: false,
      });
    }
  }
  lines.forEach((line, i) => {
    line.turnChanges = i === 0 || line.faces.length > 1 || line.faces[0]!.voice !== lines[i - 1]!.lastVoice;
  });
  return lines;
}

/** The gutter line that holds the play position: the last one whose time is at or before it. */
export function playingLine(lines: readonly VisualLine[], position: number): number {
  let found = -1;
  lines.forEach((l, i) => {
    if (l.time <= position) found = i;
  });
  return found;
}

/** Runs of consecutive important lines, as [top, bottom] spans for the accent rule. */
export function importantSpans(lines: readonly VisualLine[]): [number, number][] {
  const spans: [number, number][] = [];
  let open: [number, number] | null = null;
  for (const l of lines) {
    if (l.important) {
      if (open) open[1] = l.top + l.height;
      else spans.push((open = [l.top, l.top + l.height]));
    } else open = null;
  }
  return spans;
}

/** The word nearest a point: the least vertical distance (within 1 px counts as equal), then horizontal. */
export function nearestWord(boxes: readonly WordBox[], x: number, y: number): WordBox | null {
  let best: WordBox | null = null;
  let bestDy = Infinity;
  let bestDx = Infinity;
  for (const b of boxes) {
    const dy = y < b.top ? b.top - y : y > b.top + b.height ? y - b.top - b.height : 0;
    const dx = x < b.left ? b.left - x : x > b.left + b.width ? x - b.left - b.width : 0;
    if (dy < bestDy - 1 || (Math.abs(dy - bestDy) <= 1 && dx < bestDx)) {
      best = b;
      bestDy = Math.min(dy, bestDy);
      bestDx = dx;
    }
  }
  return best;
}
