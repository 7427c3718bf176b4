// What the player bar shares with the parts it is built from (strip, transport,
// chapters, timing): apart from the bar so those parts need not import it back.
export type PlayerBarKind = 'live' | 'ended';

export interface ChapterRecord {
  timestamp: string;
  title: string;
}
