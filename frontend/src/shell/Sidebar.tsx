// The collapsible sidebar: the brand row with its pinning buttons, the main
// sections, the live recording while one runs, and the footer.
//   <Sidebar environment="dev" onSearch={openPalette} onPrefetchDictations={warm} />

import { useState } from 'react';
import {
  BarChart3,
  Download,
  Mic,
  MessageSquare,
  PanelLeftClose,
  PanelLeftOpen,
  Pin,
  PinOff,
  Radio,
  Search,
  Settings,
  Users,
  Video,
} from 'lucide-react';
import type { ComponentType } from 'react';
import { useNow } from '../components/shared/hooks';
import { elapsed } from '../format/durations';
import { useEngineStore } from '../stores/engineStore';
import { sidebarSection, useNavigationStore } from '../stores/navigationStore';
import { useSettingsStore } from '../stores/settingsStore';
import {
  ENV_BADGE,
  SIDEBAR_COLLAPSED_REM,
  SIDEBAR_OPEN_REM,
  isActive,
  isExpanded,
  readSidebarMode,
  visibleItems,
  type ItemId,
  type SidebarItem,
  type SidebarMode,
} from './sidebarModel';

const ICONS: Record<ItemId, ComponentType<{ size?: number }>> = {
  search: Search,
  library: Video,
  imports: Download,
  dictations: Mic,
  insights: BarChart3,
  live: Radio,
  speakers: Users,
  feedback: MessageSquare,
  settings: Settings,
};

export interface SidebarProps {
  environment: string | null;
  animate: boolean;
  onSearch(): void;
  onPrefetchDictations(): void;
}

function LiveElapsed({ startedAt }: { startedAt: number | null }) {
  const now = useNow(1000);
  return <span className="ml-auto font-mono text-[11px] text-rec-ink">{elapsed(startedAt, now / 1000) ?? '00:00'}</span>;
}

export function Sidebar({ environment, animate, onSearch, onPrefetchDictations }: SidebarProps) {
  const settings = useSettingsStore((s) => s.settings);
  const mode = readSidebarMode(settings?.sidebarMode);
  const setMode = (next: SidebarMode) => {
    if (settings) useSettingsStore.getState().update({ sidebarMode: next });
  };
  const view = useNavigationStore((s) => s.view);
  const section = sidebarSection(view);
  const active = useEngineStore((s) => s.isSessionActive);
  const meetingId = useEngineStore((s) => s.activeMeetingId);
  const importing = useEngineStore((s) => s.importProgress !== null);
  const startedAt = useEngineStore((s) => s.sessionStartedAt);
  const [hovering, setHovering] = useState(false);
  const [clickCollapsed, setClickCollapsed] = useState(false);
  const expanded = isExpanded(mode, hovering, clickCollapsed);
  const liveShown = active && meetingId !== null && !importing;

  const act = (id: ItemId) => {
    const nav = useNavigationStore.getState();
    switch (id) {
      case 'search':
        return onSearch();
      case 'library':
        return nav.navigateHome();
      case 'imports':
        return nav.navigateImports();
      case 'dictations':
        return nav.navigateDictations();
      case 'insights':
        return nav.navigateInsights();
      case 'live':
        return meetingId !== null && nav.navigateLive(meetingId);
      case 'speakers':
        return nav.navigateSpeakers();
      case 'feedback':
        return nav.navigateFeedback();
      case 'settings':
        return nav.navigateSettings();
    }
  };

  const item = (i: SidebarItem) => {
    const Icon = ICONS[i.id];
    const on = isActive(i, section);
    return (
      <button
        key={i.id}
        type="button"
        data-testid={`rail-item-${i.id}`}
        aria-current={on ? 'page' : undefined}
        title={mode === 'closed' || !expanded ? i.label : undefined}
        onPointerEnter={() => {
          setClickCollapsed(false);
          if (i.id === 'dictations') onPrefetchDictations();
        }}
        onClick={(e) => {
          // A real mouse click in hover mode folds the sidebar away at once.
          if (mode === 'hover' && e.detail > 0) setClickCollapsed(true);
          act(i.id);
        }}
        className={`flex h-8 w-full items-center gap-2.5 rounded-md px-2.5 text-sm ${on ? 'bg-active text-ink' : 'text-ink-2 hover:bg-hover'}`}
      >
        <span className="relative flex shrink-0">
          <Icon size={16} />
          {i.id === 'live' && <span className="absolute -right-0.5 -top-0.5 size-1.5 rounded-full bg-rec" />}
        </span>
        {expanded && <span className="truncate">{i.label}</span>}
        {expanded && i.hint && <span className="ml-auto text-[11px] text-ink-3">{i.hint}</span>}
        {expanded && i.id === 'live' && <LiveElapsed startedAt={startedAt} />}
      </button>
    );
  };

  const items = visibleItems(liveShown);
  const group = (g: SidebarItem['group']) => items.filter((i) => i.group === g);
  const badge = environment && environment !== 'production' ? ENV_BADGE[environment] : undefined;
  const brand = expanded ? 'vorma' : 'v';

  return (
    <nav
      data-testid="sidebar"
      data-mode={mode}
      data-expanded={expanded}
      onPointerEnter={() => setHovering(true)}
      onPointerLeave={() => {
        setHovering(false);
        setClickCollapsed(false);
      }}
      style={{
        width: `${expanded ? SIDEBAR_OPEN_REM : SIDEBAR_COLLAPSED_REM}rem`,
        transition: animate ? 'width 200ms ease' : undefined,
      }}
      className={`absolute bottom-0 left-0 top-0 z-20 flex flex-col gap-1 overflow-hidden border-r border-line bg-sunken p-2 ${mode === 'hover' && expanded ? 'shadow-lg' : ''}`}
    >
      <div className="flex h-8 items-center gap-1 px-1">
        {mode === 'closed' ? (
          <button type="button" aria-label="Show sidebar" title="Show sidebar" onClick={() => setMode('hover')} className="font-semibold">
            <span className={badge ? `rounded px-1 ${badge}` : ''}>{brand}</span>
          </button>
        ) : (
          <span className="font-semibold">
            <span className={badge ? `rounded px-1 ${badge}` : ''}>{brand}</span>
          </span>
        )}
        {expanded && (
          <span className="ml-auto flex gap-0.5">
            {mode === 'open' ? (
              <button type="button" aria-label="Unpin sidebar" title="Unpin sidebar" onClick={() => setMode('hover')} className="rounded p-1 text-ink-3 hover:bg-hover">
                <PinOff size={14} />
              </button>
            ) : (
              <button type="button" aria-label="Keep sidebar open" title="Keep sidebar open" onClick={() => setMode('open')} className="rounded p-1 text-ink-3 hover:bg-hover">
                <Pin size={14} />
              </button>
            )}
            <button type="button" aria-label="Keep sidebar collapsed" title="Keep sidebar collapsed" onClick={() => setMode('closed')} className="rounded p-1 text-ink-3 hover:bg-hover">
              {mode === 'closed' ? <PanelLeftOpen size={14} /> : <PanelLeftClose size={14} />}
            </button>
          </span>
        )}
      </div>
      {group('top').map(item)}
      {(['Recordings', 'People'] as const).map((g) => (
        <div key={g} className="flex flex-col gap-0.5 pt-2">
          {expanded ? (
            <div className="px-2.5 text-[10px] uppercase tracking-wider text-ink-3">{g}</div>
          ) : (
            <hr className="mx-2 border-line" />
          )}
          {group(g).map(item)}
        </div>
      ))}
      <div className="mt-auto flex flex-col gap-0.5 border-t border-line pt-2">{group('footer').map(item)}</div>
    </nav>
  );
}
