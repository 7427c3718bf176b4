// The one value every region of the meeting view reads: the meeting's data,
// its player and the holders through which regions reach each other.
//
//   <MeetingDetailProvider value={detail}>...</MeetingDetailProvider>
//   const { meeting, audioPlayer } = useMeetingDetailContext();
import { createContext, useContext, type ReactNode } from 'react';
import type { MeetingDetail } from '../types';

const MeetingDetailContext = createContext<MeetingDetail | null>(null);

export function MeetingDetailProvider({ value, children }: { value: MeetingDetail; children: ReactNode }) {
  return <MeetingDetailContext.Provider value={value}>{children}</MeetingDetailContext.Provider>;
}

export function useMeetingDetailContext(): MeetingDetail {
  const detail = useContext(MeetingDetailContext);
  if (!detail) throw new Error('useMeetingDetailContext must be used inside a MeetingDetailProvider');
  return detail;
}

/** The detail when inside a meeting view, else null (for parts also drawn elsewhere). */
export function useOptionalMeetingDetail(): MeetingDetail | null {
  return useContext(MeetingDetailContext);
}
