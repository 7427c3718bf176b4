// The historical pane's own copy of the lines: seeded from the stored lines
// (with the live speaker overlay laid on) and changed at once by the edits.
import { useCallback, useEffect, useMemo, useReducer } from 'react';
import type { Id, TranscriptLine } from '../../types';
import type { LocalLineOps } from '../edits/useTranscriptEdits';

export type LinesAction =
  | { type: 'seed'; lines: TranscriptLine[] }
  | { type: 'update'; id: Id; fields: Partial<TranscriptLine> }
  | { type: 'insertAfter'; afterId: Id; line: TranscriptLine }
  | { type: 'remove'; id: Id }
  | { type: 'setAnnotation'; id: Id; field: 'important' | 'redacted'; value: boolean };

export function linesReducer(lines: TranscriptLine[], action: LinesAction): TranscriptLine[] {
  switch (action.type) {
    case 'seed':
      return action.lines;
    case 'update':
      return lines.map((l) => (l.id === action.id ? ({ ...l, ...action.fields } as TranscriptLine) : l));
    case 'insertAfter': {
      const index = lines.findIndex((l) => l.id === action.afterId);
      if (index < 0) return lines;
      return [...lines.slice(0, index + 1), action.line, ...lines.slice(index + 1)];
    }
    case 'remove':
      return lines.filter((l) => l.id !== action.id);
    case 'setAnnotation':
      return lines.map((l) => (l.id === action.id ? ({ ...l, [action.field]: action.value } as TranscriptLine) : l));
  }
}

export function useEditableLines(seed: TranscriptLine[]): { lines: TranscriptLine[]; ops: LocalLineOps } {
  const [lines, dispatch] = useReducer(linesReducer, seed);
  useEffect(() => dispatch({ type: 'seed', lines: seed }), [seed]);
  const updateSegment = useCallback((id: Id, fields: Partial<TranscriptLine>) => dispatch({ type: 'update', id, fields }), []);
  const insertAfter = useCallback((afterId: Id, line: TranscriptLine) => dispatch({ type: 'insertAfter', afterId, line }), []);
  const removeSegment = useCallback((id: Id) => dispatch({ type: 'remove', id }), []);
  const ops = useMemo(() => ({ updateSegment, insertAfter, removeSegment }), [updateSegment, insertAfter, removeSegment]);
  return { lines, ops };
}
