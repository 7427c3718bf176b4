// The command palette: a modal search over meetings, people and transcript
// lines, with the recording, import and settings actions.
//
//   <CommandPalette open={open} onClose={() => setOpen(false)} />

import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { Circle, FolderOpen, Plus, Search, Settings, Upload, Video } from 'lucide-react';
import { KeyCap } from '../../components/shared/Buttons';
import { cn } from '../../components/shared/cn';
import { useFocusTrap, useListNavigation } from '../../components/shared/hooks';
import { nowSeconds } from '../../format/durations';
import { useEngineStore } from '../../stores/engineStore';
import { useNavigationStore } from '../../stores/navigationStore';
import { usePage } from '../../windows/PageContext';
import { importEntryPoints } from '../imports/importEntryPoints';
import { highlightWords } from './highlight';
import { paletteActions, type ActionIcon, type ActionServices } from './paletteActions';
import type { PaletteItem } from './paletteItems';
import { buildPaletteList, openingTab, PALETTE_TABS, resultsLabel, tabCounts, type PaletteTab } from './paletteList';
import { PaletteRowView } from './PaletteRowView';
import { usePaletteSearch, usePreflight } from './usePaletteData';

const ACTION_ICONS: Record<ActionIcon, ReactNode> = {
  record: <Circle size={15} aria-hidden />,
  join: <Video size={15} aria-hidden />,
  start: <Plus size={15} aria-hidden />,
  importFiles: <Upload size={15} aria-hidden />,
  importFolder: <FolderOpen size={15} aria-hidden />,
  settings: <Settings size={15} aria-hidden />,
};

function useActionServices(): ActionServices {
  const { bridge } = usePage();
  return useMemo(() => {
    const engine = () => useEngineStore.getState();
    const imports = importEntryPoints(bridge?.engine);
    return {
      recordScheduled: (id) => engine().startSessionForScheduled(id),
      joinAndRecord: (id) => {
        bridge?.calendar
          .joinAndRecord(id)
          .catch((error: unknown) => console.error('[CommandPalette] join failed:', error));
      },
      startFresh: () => engine().startSessionFresh(),
      start: () => engine().startSession(null),
      importFiles: imports.importFiles,
      importFolder: imports.importFolder,
      openSettings: () => useNavigationStore.getState().navigateSettings(),
    };
  }, [bridge]);
}

export function CommandPalette({ open, onClose }: { open: boolean; onClose(): void }) {
  const viewKind = useNavigationStore((s) => s.view.kind);
  const [text, setText] = useState('');
  const [tab, setTab] = useState<PaletteTab>('all');
  const [wasOpen, setWasOpen] = useState(false);
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) {
      setText('');
      setTab(openingTab(viewKind));
    }
  }

  const { query, shownQuery, recents, result } = usePaletteSearch(open, text);
  const preflight = usePreflight(open);
  const isSessionActive = useEngineStore((s) => s.isSessionActive);
  const pendingTransition = useEngineStore((s) => s.pendingTransition);
  const importRunning = useEngineStore((s) => s.importProgress !== null);
  const services = useActionServices();

  const actions = useMemo(
    () =>
      paletteActions({ isSessionActive, pendingTransition, importRunning }, preflight, nowSeconds(), services, (k) => ACTION_ICONS[k]),
    [isSessionActive, pendingTransition, importRunning, preflight, services],
  );
  const rows = useMemo(
    () => buildPaletteList({ query, tab, recents, result, actions, now: nowSeconds() }),
    [query, tab, recents, result, actions],
  );
  const counts = tabCounts({ query, recents, result, actions });
  const words = useMemo(() => highlightWords(shownQuery), [shownQuery]);
  const keys = useMemo(() => rows.map((r) => r.item.id), [rows]);

  const choose = useCallback(
    (item: PaletteItem) => {
      const nav = useNavigationStore.getState();
      if (item.kind === 'action') item.action.onSelect();
      else if (item.kind === 'speaker') nav.selectSpeaker(item.speakerId);
      else nav.selectMeeting(item.meetingId);
      onClose();
    },
    [onClose],
  );

  const listRef = useRef<HTMLDivElement | null>(null);
  const dialogRef = useRef<HTMLDivElement | null>(null);
  const inputRef = useRef<HTMLInputElement | null>(null);
  const nav = useListNavigation(keys, {
    listRef,
    onClose,
    onChoose: (key) => {
      const row = rows.find((r) => r.item.id === key);
      if (row) choose(row.item);
    },
  });
  useFocusTrap(dialogRef, open);

  // No explicit selection means the first row, whatever arrives later.
  const { select } = nav;
  useEffect(() => {
    if (!open) return;
    select(undefined as unknown as string);
    if (listRef.current) listRef.current.scrollTop = 0;
  }, [open, query, tab, select]);

  useEffect(() => {
    if (!open) return;
    const frame = requestAnimationFrame(() => inputRef.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, [open]);

  if (!open) return null;

  // A press outside the buttons and the input keeps the focus where typing goes.
  const keepFocus = (e: MouseEvent) => {
    if (!(e.target instanceof Element) || !e.target.closest('button, input')) e.preventDefault();
  };

  return (
    <div data-testid="command-palette" className="fixed inset-0 z-[1000] flex items-start justify-center pt-[12vh]">
      <div data-testid="palette-backdrop" className="absolute inset-0 bg-black/40 backdrop-blur-sm" onClick={onClose} />
      <div
        ref={dialogRef}
        role="dialog"
        aria-modal="true"
        aria-label="Command palette"
        className="relative flex w-[40rem] max-w-[calc(100vw-2rem)] flex-col overflow-hidden rounded-lg border border-[var(--overlay-line)] bg-overlay text-ink"
        style={{ boxShadow: 'var(--overlay-shadow)' }}
        onKeyDown={nav.onKeyDown}
        onMouseDown={keepFocus}
      >
        <div className="flex items-center gap-2 border-b border-line px-3 py-2.5">
          <Search size={16} aria-hidden className="text-ink-3" />
          <input
            ref={inputRef}
            value={text}
            onChange={(e) => setText(e.target.value)}
            placeholder="Search meetings and transcripts…"
            aria-label="Search"
            autoComplete="off"
            autoCorrect="off"
            autoCapitalize="off"
            spellCheck={false}
            className="min-w-0 flex-1 bg-transparent text-sm text-ink outline-none placeholder:text-ink-3"
          />
          <KeyCap>esc</KeyCap>
        </div>
        <div role="tablist" className="flex gap-1 border-b border-line px-2 py-1.5">
          {PALETTE_TABS.map((t) => (
            <button
              key={t.value}
              type="button"
              role="tab"
              aria-selected={tab === t.value}
              data-testid={`palette-tab-${t.value}`}
              className={cn(
                'inline-flex items-center gap-1.5 rounded-md px-2 py-1 text-xs',
                tab === t.value ? 'bg-accent-soft text-accent-ink' : 'text-ink-2 hover:bg-hover',
              )}
              onClick={() => setTab(t.value)}
            >
              {t.label}
              <span className="tabular-nums text-ink-3">{counts[t.value]}</span>
            </button>
          ))}
        </div>
        <div ref={listRef} role="listbox" aria-label="Results" className="custom-scrollbar max-h-[27.5rem] overflow-y-auto py-1">
          {rows.length === 0 ? (
            <p className="px-4 py-6 text-center text-sm text-ink-3">
              {query ? `No matches for "${query}"` : 'Type to search.'}
            </p>
          ) : (
            rows.map((row, i) => (
              <PaletteRowView
                key={row.item.id}
                row={row}
                words={words}
                selected={i === nav.selectedIndex}
                onHover={() => nav.select(row.item.id)}
                onChoose={() => choose(row.item)}
              />
            ))
          )}
        </div>
        <footer className="flex items-center gap-3 border-t border-line px-3 py-1.5 text-2xs text-ink-3">
          <span>
            <KeyCap>↑</KeyCap>
            <KeyCap>↓</KeyCap> navigate
          </span>
          <span>
            <KeyCap>↵</KeyCap> open
          </span>
          <span data-testid="palette-count">{resultsLabel(rows.length)}</span>
          <span className="ml-auto">Ctrl+K to open</span>
        </footer>
      </div>
    </div>
  );
}
