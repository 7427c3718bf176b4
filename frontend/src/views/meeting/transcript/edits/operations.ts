// The edits of a transcript line as plans: the local change that shows at
// once, the command that stores it and where the caret goes. Pure, so that
// both panes and the tests share one reading of every rule.
import type { Id, TranscriptLine } from '../../types';
import type { FocusTarget } from '../layout';
import { parseWordTimings, realignWordTimings, splitWordTimings, timingsText } from './wordTimings';

export type LocalOp =
  | { kind: 'update'; id: Id; fields: Partial<TranscriptLine> }
  | { kind: 'insertAfter'; afterId: Id; line: TranscriptLine }
  | { kind: 'remove'; id: Id };

export type EditCommand =
  | { cmd: 'db_update_segment_text'; segmentId: Id; text: string; wordTimings: string | null }
  | { cmd: 'db_delete_segment'; segmentId: Id }
  | { cmd: 'db_split_segment'; segmentId: Id; newId: Id; textBefore: string; textAfter: string; splitOffset: number }
  | { cmd: 'db_merge_segments'; absorbingId: Id; deletedId: Id };

export interface EditPlan {
  ops: LocalOp[];
  command: EditCommand;
  focus?: FocusTarget;
}

export function planTextEdit(line: TranscriptLine, text: string): EditPlan {
  if (text.trim() === '') return { ops: [{ kind: 'remove', id: line.id }], command: { cmd: 'db_delete_segment', segmentId: line.id } };
  const wordTimings = timingsText(realignWordTimings(line.text, text, line.wordTimings, line));
  return {
    ops: [{ kind: 'update', id: line.id, fields: { text, wordTimings } }],
    command: { cmd: 'db_update_segment_text', segmentId: line.id, text, wordTimings },
  };
}

export function planSplit(line: TranscriptLine, before: string, after: string, newId: Id): EditPlan {
  const splitOffset = before.length;
  const { time, first, second } = splitWordTimings(line.wordTimings, splitOffset, line);
  const copy = { ...line, id: newId, text: after, startTime: time, endTime: line.endTime, wordTimings: timingsText(second) } as TranscriptLine;
  return {
    ops: [
      { kind: 'update', id: line.id, fields: { text: before, endTime: time, wordTimings: timingsText(first) } },
      { kind: 'insertAfter', afterId: line.id, line: copy },
    ],
    command: { cmd: 'db_split_segment', segmentId: line.id, newId, textBefore: before, textAfter: after, splitOffset },
    focus: { segmentId: newId, offset: 0 },
  };
}

const sourceOf = (line: TranscriptLine) => (line.source === 'microphone' ? 'microphone' : 'system');

/** Merging `line` into the nearest earlier line of its source; null when it cannot merge. */
export function planMerge(lines: readonly TranscriptLine[], line: TranscriptLine, text: string): EditPlan | null {
  const index = lines.findIndex((l) => l.id === line.id);
  if (index <= 0) return null;
  if (text.trim() === '') {
    const above = lines[index - 1]!;
    return {
      ops: [{ kind: 'remove', id: line.id }],
      command: { cmd: 'db_delete_segment', segmentId: line.id },
      focus: { segmentId: above.id, offset: above.text.length },
    };
  }
  let target: TranscriptLine | undefined;
  for (let k = index - 1; k >= 0 && !target; k--) if (sourceOf(lines[k]!) === sourceOf(line)) target = lines[k];
  if (!target) return null;
  const merged = target.text === '' ? text : text === '' ? target.text : `${target.text} ${text}`;
  const a = parseWordTimings(target.wordTimings);
  const b = parseWordTimings(line.wordTimings);
  const wordTimings = a && b ? timingsText([...a, ...b]) : null;
  return {
    ops: [
      { kind: 'update', id: target.id, fields: { text: merged, wordTimings, endTime: line.endTime } },
      { kind: 'remove', id: line.id },
    ],
    command: { cmd: 'db_merge_segments', absorbingId: target.id, deletedId: line.id },
    focus: { segmentId: target.id, offset: target.text === '' ? 0 : target.text.length + 1 },
  };
}
