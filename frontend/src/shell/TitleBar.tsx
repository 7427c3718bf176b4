// The main window's title bar: a drag region with history navigation, the
// status chip, the record controls or the recording capsule, and the page's
// own window buttons (the window has no native frame).
//   <TitleBar services={titleBarServices} />

import type { MouseEvent, ReactNode } from 'react';
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useNavigationStore } from '../stores/navigationStore';
import { useEngineStore } from '../stores/engineStore';
import { showsCapsule } from './recordOffer';
import { StatusChip, type ChipActions } from './StatusChip';
import { RecordControls, type RecordServices } from './RecordControls';
import { WindowControls, type WindowControlOps } from './WindowControls';

export interface TitleBarProps {
  chipActions: ChipActions;
  record: RecordServices;
  capsule: ReactNode;
  windowControls: WindowControlOps | null;
  startDragging(): void;
}

/** Presses on the bar itself (not on a control) move the window; a double press toggles maximising. */
function isDragTarget(e: MouseEvent): boolean {
  return !(e.target as Element).closest?.('button, a, input, select, textarea, [role="menu"], [data-no-drag]');
}

export function TitleBar({ chipActions, record, capsule, windowControls, startDragging }: TitleBarProps) {
  const canGoBack = useNavigationStore((s) => s.canGoBack);
  const canGoForward = useNavigationStore((s) => s.canGoForward);
  const importRunning = useEngineStore((s) => s.importProgress !== null);
  const isSessionActive = useEngineStore((s) => s.isSessionActive);
  const pendingTransition = useEngineStore((s) => s.pendingTransition);
  const withCapsule = showsCapsule({ importRunning, isSessionActive, pendingTransition });

  return (
    <header
      data-testid="title-bar"
      style={{ height: 'var(--chrome-h)' }}
      className="relative z-30 flex shrink-0 select-none items-center border-b border-line bg-bg pl-2"
      onMouseDown={(e) => {
        if (e.button === 0 && e.detail === 1 && isDragTarget(e)) startDragging();
      }}
      onDoubleClick={(e) => {
        if (isDragTarget(e)) windowControls?.toggleMaximize().catch(() => {});
      }}
    >
      <div className="flex items-center gap-0.5">
        <button type="button" aria-label="Back" title="Back" disabled={!canGoBack} onClick={() => useNavigationStore.getState().goBack()} className="rounded p-1 text-ink-2 hover:bg-hover disabled:opacity-40">
          <ChevronLeft size={16} />
        </button>
        <button type="button" aria-label="Forward" title="Forward" disabled={!canGoForward} onClick={() => useNavigationStore.getState().goForward()} className="rounded p-1 text-ink-2 hover:bg-hover disabled:opacity-40">
          <ChevronRight size={16} />
        </button>
      </div>
      <div className="pointer-events-none absolute inset-x-0 flex justify-center">
        <div className="pointer-events-auto">
          <StatusChip actions={chipActions} />
        </div>
      </div>
      <div className="ml-auto flex h-full items-center gap-2">
        <div className="flex items-center pr-2">{withCapsule ? capsule : <RecordControls services={record} />}</div>
        {windowControls && <WindowControls controls={windowControls} />}
      </div>
    </header>
  );
}
