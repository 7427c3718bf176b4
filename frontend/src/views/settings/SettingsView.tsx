// The settings view: a column of tabs beside the selected tab's content. It
// is the one place where the settings document and its collections are
// edited; every plain change goes through the settings store's `update`.
//   <SettingsView />
import { useEffect, useState, type ComponentType } from 'react';
import { useQuery } from '@tanstack/react-query';
import {
  Bell,
  Bot,
  BotMessageSquare,
  Calendar,
  Captions,
  CircleHelp,
  FlaskConical,
  FolderSync,
  Info,
  Network,
  PhoneCall,
  Play,
  Send,
  Settings as Gear,
  Sparkles,
  Users,
  Volume2,
} from 'lucide-react';
import { cn } from '../../components/shared';
import { useNavigationStore } from '../../stores/navigationStore';
import { useSettingsStore } from '../../stores/settingsStore';
import { usePage } from '../../windows/PageContext';
import { TabContent } from './TabContent';
import { dividersAfter, shownTab, tabHeading, visibleTabs, type SettingsTab } from './tabTable';

const ICONS: Record<SettingsTab, ComponentType<{ size?: number; 'aria-hidden'?: boolean }>> = {
  General: Gear,
  'Recording behaviour': Play,
  'Meeting apps': PhoneCall,
  Notifications: Bell,
  Transcription: Volume2,
  Speakers: Users,
  LLMs: Bot,
  Summaries: Sparkles,
  Dictation: Captions,
  Calendar: Calendar,
  Exports: Send,
  MCP: Network,
  Assistant: BotMessageSquare,
  Sync: FolderSync,
  Experimental: FlaskConical,
  About: Info,
  Help: CircleHelp,
};

/** The tab asked for by the navigation; a plain "open settings" keeps the current one. */
function useSelectedTab(): [string | undefined, (tab: SettingsTab) => void] {
  const view = useNavigationStore((s) => s.view);
  const asked = view.kind === 'settings' ? view.tab : undefined;
  const [selected, setSelected] = useState<string | undefined>(asked);
  useEffect(() => {
    if (view.kind === 'settings' && view.tab !== undefined) setSelected(view.tab);
  }, [view]);
  return [selected, setSelected];
}

export function SettingsView() {
  const { queries } = usePage();
  const settings = useSettingsStore((s) => s.settings);
  const update = useSettingsStore((s) => s.update);
  const reset = useSettingsStore((s) => s.reset);
  const sync = useQuery({ ...queries!.syncAvailable });
  const [selected, select] = useSelectedTab();

  const syncKnown = !sync.isPending || sync.fetchStatus === 'idle';
  if (settings === null || !syncKnown)
    return (
      <div className="p-6 text-sm text-ink-3" data-testid="settings-loading">
        Loading…
      </div>
    );

  const visible = visibleTabs({ settings, syncAvailable: sync.data === true });
  const tab = shownTab(selected, visible);
  const lines = dividersAfter(visible);
  const heading = tabHeading(tab);

  return (
    <div
      data-testid="settings-view"
      className="mx-auto grid max-w-[64rem] grid-cols-[12.5rem_minmax(0,1fr)] gap-12 px-8 pb-16 pt-6"
    >
      {/* The window chrome sits above the scrolling main area, so the tab column sticks at the top of the content. */}
      <nav aria-label="Settings" className="sticky top-2 self-start">
        <ul className="flex flex-col gap-0.5">
          {visible.map((t) => {
            const Icon = ICONS[t];
            return (
              <li key={t}>
                <button
                  type="button"
                  data-testid={`settings-tab-${t}`}
                  aria-current={t === tab ? 'page' : undefined}
                  className={cn(
                    'flex h-8 w-full items-center gap-2 rounded-md px-2.5 text-left text-sm',
                    t === tab ? 'bg-hover font-medium text-ink' : 'text-ink-2 hover:bg-hover hover:text-ink',
                  )}
                  onClick={() => select(t)}
                >
                  <Icon size={15} aria-hidden />
                  {t}
                </button>
                {lines.has(t) && <div role="separator" className="mx-2.5 my-2 h-px bg-line" />}
              </li>
            );
          })}
        </ul>
      </nav>
      <section aria-label={tab} data-testid="settings-content" data-tab={tab} className="min-w-0">
        {heading && (
          <h1 data-testid="settings-heading" className="mb-6 text-xl font-semibold text-ink">
            {heading}
          </h1>
        )}
        <TabContent key={tab} tab={tab} settings={settings} update={update} reset={reset} />
      </section>
    </div>
  );
}
