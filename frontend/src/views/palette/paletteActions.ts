// The palette's actions, in order: the record choices (only while nothing
// records, starts or imports), a plain start, the two imports and settings.
//   const actions = paletteActions(facts, preflight, nowSeconds(), services, icons)

import type { ReactNode } from 'react';
import { recordChoices, type RecordOffer } from '../../shell/recordOffer';
import type { Id, PaletteAction } from './paletteItems';

export interface RecorderFacts {
  isSessionActive: boolean;
  pendingTransition: string | null;
  importRunning: boolean;
}

export interface ActionServices {
  recordScheduled(meetingId: Id): void;
  joinAndRecord(meetingId: Id): void;
  startFresh(): void;
  start(): void;
  importFiles(): void;
  importFolder(): void;
  openSettings(): void;
}

export type ActionIcon = 'record' | 'join' | 'start' | 'importFiles' | 'importFolder' | 'settings';

export const recorderIdle = (f: RecorderFacts) =>
  !f.isSessionActive && f.pendingTransition !== 'starting' && !f.importRunning;

export function paletteActions(
  facts: RecorderFacts,
  preflight: Omit<RecordOffer, 'resumable'>,
  now: number,
  services: ActionServices,
  icon: (kind: ActionIcon) => ReactNode,
): PaletteAction[] {
  const out: PaletteAction[] = [];
  if (recorderIdle(facts)) {
    for (const choice of recordChoices({ ...preflight, resumable: false }, now)) {
      const meetingId = choice.meetingId ?? '';
      if (choice.kind === 'join')
        out.push({ id: choice.id, icon: icon('join'), label: choice.label, onSelect: () => services.joinAndRecord(meetingId) });
      else if (choice.kind === 'record')
        out.push({ id: choice.id, icon: icon('record'), label: choice.label, onSelect: () => services.recordScheduled(meetingId) });
    }
    const scheduled = preflight.viewed !== null || preflight.candidates.length > 0;
    out.push(
      scheduled
        ? { id: 'start-fresh', icon: icon('start'), label: 'Start a new recording', onSelect: services.startFresh }
        : { id: 'start', icon: icon('start'), label: 'Start recording', onSelect: services.start },
    );
  }
  out.push(
    { id: 'import-files', icon: icon('importFiles'), label: 'Import audio or video files…', onSelect: services.importFiles },
    { id: 'import-folder', icon: icon('importFolder'), label: 'Import a folder…', onSelect: services.importFolder },
    // Its ⌘, key caps belong to macOS only.
    { id: 'settings', icon: icon('settings'), label: 'Open settings', onSelect: services.openSettings },
  );
  return out;
}
