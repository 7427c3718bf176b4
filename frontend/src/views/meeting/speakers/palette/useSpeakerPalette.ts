// Who spoke a line: the palette's target and the answers it sends.
//   const palette = useSpeakerPalette(meetingId);  palette.open(line, button);
import { useCallback, useMemo, useState } from 'react';
import type { Bridge } from '../../../../bridge';
import { isRecord, str } from '../../../../stores/backend';
import type { Id, RosterSpeaker, TranscriptLine } from '../../types';
import { useSpeakersBridge } from '../useBridge';

export interface SpeakerPaletteApi {
  target: { line: TranscriptLine; anchor: HTMLElement | null } | null;
  open(line: TranscriptLine, anchor: HTMLElement | null): void;
  close(): void;
  assign(line: TranscriptLine, speaker: RosterSpeaker | { id: Id }): void;
  create(line: TranscriptLine, name: string): void;
  rename(speaker: { id: Id }, name: string): void;
  unassign(line: TranscriptLine): void;
}

const TAG = '[useSpeakerPalette]';

/** The palette's commands; none is awaited: the speaker events redraw the transcript. */
export function paletteCommands(bridge: Bridge) {
  const db = bridge.database;
  const log = (what: string) => (error: unknown) => console.error(`${TAG} ${what}`, error);
  return {
    assign: (segmentId: Id, speakerId: Id) => void db.reassignSegmentSpeaker(segmentId, speakerId).catch(log('reassign failed:')),
    create: (segmentId: Id, name: string) =>
      void db
        .createSpeaker(name)
        .then((created) => {
          const id = isRecord(created) ? str(created.id) : null;
          if (!id) throw new Error('The new speaker has no id');
          return db.reassignSegmentSpeaker(segmentId, id);
        })
        .catch(log('create + assign failed:')),
    rename: (speakerId: Id, name: string) => void db.renameSpeaker(speakerId, name).catch(log('rename failed:')),
    unassign: (segmentId: Id) => void db.unassignSegmentSpeaker(segmentId).catch(log('unassign failed:')),
    noteTap: (segmentId: Id) => void db.noteSegmentTap(segmentId).catch(() => {}),
  };
}

export function useSpeakerPalette(_meetingId: Id): SpeakerPaletteApi {
  const bridge = useSpeakersBridge();
  const commands = useMemo(() => paletteCommands(bridge), [bridge]);
  const [target, setTarget] = useState<SpeakerPaletteApi['target']>(null);
  const open = useCallback(
    (line: TranscriptLine, anchor: HTMLElement | null) => {
      setTarget({ line, anchor });
      commands.noteTap(line.id);
    },
    [commands],
  );
  const close = useCallback(() => setTarget(null), []);
  return useMemo(
    () => ({
      target,
      open,
      close,
      assign: (line, speaker) => commands.assign(line.id, speaker.id),
      create: (line, name) => commands.create(line.id, name),
      rename: (speaker, name) => commands.rename(speaker.id, name),
      unassign: (line) => commands.unassign(line.id),
    }),
    [target, open, close, commands],
  );
}
