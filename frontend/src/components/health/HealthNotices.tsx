// Raises a toast for every new health warning of the engine store. Renders
// nothing itself; mounted once by the main window.
//   <HealthNotices />

import { useEffect, useRef } from 'react';
import { useEngineStore } from '../../stores/engineStore';
import { addToast, type ToastAction } from '../../stores/toastStore';
import { FRESH_MEMORY, takeNotices, type Notice, type NoticeMemory } from './notices';

export type ClearSelections = (selections: unknown[]) => Promise<unknown>;

export function raiseNotice(notice: Notice, clearSelections: ClearSelections): void {
  const actions: ToastAction[] = [];
  const { selections } = notice;
  if (notice.kind === 'audioSourceFallback' && selections) {
    actions.push({
      label: 'Always use this',
      action: () => {
        clearSelections(selections).catch((error: unknown) =>
          console.error('[EngineStatusBanner] clearing device selections failed:', error),
        );
      },
    });
  }
  addToast(notice.severity, notice.title, notice.message, { actions });
}

export function HealthNotices({ clearSelections }: { clearSelections: ClearSelections }) {
  const warnings = useEngineStore((s) => s.healthWarnings);
  const memory = useRef<NoticeMemory>(FRESH_MEMORY);
  useEffect(() => {
    const { notices, memory: next } = takeNotices(warnings, memory.current);
    memory.current = next;
    for (const notice of notices) raiseNotice(notice, clearSelections);
  }, [warnings, clearSelections]);
  return null;
}
