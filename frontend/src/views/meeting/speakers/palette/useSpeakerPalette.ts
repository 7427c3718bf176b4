// Who spoke a line: the palette's target and the answers it sends.
//   const palette = useSpeakerPalette(meetingId);  palette.open(line, button);
import type { Id, RosterSpeaker, TranscriptLine } from '../../types';

export interface SpeakerPaletteApi {
  target: { line: TranscriptLine; anchor: HTMLElement | null } | null;
  open(line: TranscriptLine, anchor: HTMLElement | null): void;
  close(): void;
  assign(line: TranscriptLine, speaker: RosterSpeaker | { id: Id }): void;
  create(line: TranscriptLine, name: string): void;
  rename(speaker: { id: Id }, name: string): void;
  unassign(line: TranscriptLine): void;
}

export function useSpeakerPalette(_meetingId: Id): SpeakerPaletteApi {
  return { target: null, open: () => {}, close: () => {}, assign: () => {}, create: () => {}, rename: () => {}, unassign: () => {} };
}
