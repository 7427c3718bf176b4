// The meeting's lines for the parts of the chrome that draw them (the player
// bar's timeline, the speakers' talk figures). They read the lines here rather
// than through their parents' props, so an appended live line redraws them and
// leaves the header and side column around them as they were.
//
//   <MeetingLinesProvider value={{ committed, pending, talk }}>...</MeetingLinesProvider>
//   const { committed, pending } = useMeetingLines();
import { createContext, useContext, type ReactNode } from 'react';
import type { TranscriptLine } from '../types';

export interface MeetingLines {
  committed: TranscriptLine[];
  pending: TranscriptLine[];
  /** The lines the speakers' figures count: the committed ones, or the chrome's talk figures while the transcript loads. */
  talk: TranscriptLine[];
}

const MeetingLinesContext = createContext<MeetingLines | null>(null);

export function MeetingLinesProvider({ value, children }: { value: MeetingLines; children: ReactNode }) {
  return <MeetingLinesContext.Provider value={value}>{children}</MeetingLinesContext.Provider>;
}

export function useMeetingLines(): MeetingLines {
  const lines = useContext(MeetingLinesContext);
  if (!lines) throw new Error('useMeetingLines must be used inside a MeetingLinesProvider');
  return lines;
}
