// The edit operations both panes share: each shows its local change at once,
// then sends its command without waiting (the next refetch brings the stored
// truth back should it fail).
//
//   const edits = useTranscriptEdits(lines, { updateSegment, insertAfter, removeSegment });
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { Bridge } from '../../../../bridge';
import type { Id, TranscriptLine } from '../../types';
import type { FocusTarget, TranscriptEdits } from '../layout';
import { logFailure, useOptionalBridge } from '../pane/useBridge';
import { planMerge, planSplit, planTextEdit, type EditCommand, type EditPlan } from './operations';

export interface LocalLineOps {
  updateSegment(id: Id, fields: Partial<TranscriptLine>): void;
  insertAfter(afterId: Id, line: TranscriptLine): void;
  removeSegment(id: Id): void;
}

const randomId = (): Id => crypto.randomUUID();

export function sendEdit(database: Bridge['database'] | undefined, command: EditCommand): void {
  if (!database) return;
  const log = logFailure('useTranscriptEdits', command.cmd);
  switch (command.cmd) {
    case 'db_update_segment_text':
      database.updateSegmentText(command.segmentId, command.text, command.wordTimings).catch(log);
      break;
    case 'db_delete_segment':
      database.deleteSegment(command.segmentId).catch(log);
      break;
    case 'db_split_segment':
      database
        .splitSegment(command.segmentId, command.newId, command.textBefore, command.textAfter, command.splitOffset)
        .catch(log);
      break;
    case 'db_merge_segments':
      database.mergeSegments(command.absorbingId, command.deletedId).catch(log);
      break;
  }
}

export function useTranscriptEdits(
  lines: readonly TranscriptLine[],
  ops: LocalLineOps,
  newId: () => Id = randomId,
): TranscriptEdits {
  const bridge = useOptionalBridge();
  const [focusTarget, setFocusTarget] = useState<FocusTarget | null>(null);
  const linesRef = useRef(lines);
  linesRef.current = lines;
  const opsRef = useRef(ops);
  opsRef.current = ops;

  // The caret hint is for the update the edit caused; the one after drops it.
  const focusLines = useRef<readonly TranscriptLine[] | null>(null);
  useEffect(() => {
    if (focusTarget === null) return;
    if (focusLines.current === null) focusLines.current = lines;
    else if (focusLines.current !== lines) {
      focusLines.current = null;
      setFocusTarget(null);
    }
  }, [lines, focusTarget]);

  const apply = useCallback(
    (plan: EditPlan | null) => {
      if (!plan) return;
      for (const op of plan.ops) {
        if (op.kind === 'update') opsRef.current.updateSegment(op.id, op.fields);
        else if (op.kind === 'insertAfter') opsRef.current.insertAfter(op.afterId, op.line);
        else opsRef.current.removeSegment(op.id);
      }
      if (plan.focus) {
        focusLines.current = null;
        setFocusTarget(plan.focus);
      }
      sendEdit(bridge?.database, plan.command);
    },
    [bridge],
  );

  const handleTextEdit = useCallback((line: TranscriptLine, text: string) => apply(planTextEdit(line, text)), [apply]);
  const handleSplit = useCallback(
    (line: TranscriptLine, before: string, after: string) => apply(planSplit(line, before, after, newId())),
    [apply, newId],
  );
  const handleMerge = useCallback(
    (line: TranscriptLine, text: string) => apply(planMerge(linesRef.current, line, text)),
    [apply],
  );
  const handleCorrected = useCallback(
    (changes: { segmentId: Id; text: string; wordTimings: string | null }[]) => {
      for (const c of changes) opsRef.current.updateSegment(c.segmentId, { text: c.text, wordTimings: c.wordTimings });
    },
    [],
  );

  return useMemo(
    () => ({ handleTextEdit, handleSplit, handleMerge, handleCorrected, focusTarget }),
    [handleTextEdit, handleSplit, handleMerge, handleCorrected, focusTarget],
  );
}
