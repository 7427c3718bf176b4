// The home view's page for an empty library: a welcome and a card for each
// other thing the program can do, each with a small animated preview.
//
//   <WelcomePage importBlockedReason={gateText(gate)} />

import { useState, type ReactNode } from 'react';
import { FEATURES } from '../../../boot/features';
import { calendarIntegrationAvailable } from '../../../components/calendar/providers';
import { hotkeyLabel } from '../../../components/cards/hotkeyLabel';
import { GETTING_READY } from '../../../components/health/readiness';
import { PageFrame, PageHeader } from '../../../components/shared/Frame';
import { Tooltip } from '../../../components/shared/Tooltip';
import { cn } from '../../../components/shared/cn';
import { useReducedMotion } from '../../../components/shared/hooks';
import { useNavigationStore } from '../../../stores/navigationStore';
import { useSettingsStore } from '../../../stores/settingsStore';
import { usePage } from '../../../windows/PageContext';
import { importEntryPoints } from '../../imports/importEntryPoints';
import { CalendarPreview, DictationPreview, ImportsPreview, McpPreview } from './previews';
import { welcomeCards, type WelcomeCard, type WelcomeFeatures } from './welcomeCards';

const BUILD_FEATURES: WelcomeFeatures = {
  dictation: FEATURES.dictation,
  calendar: calendarIntegrationAvailable(),
};

export function WelcomePage({ importBlockedReason }: { importBlockedReason: string | null }) {
  const { bridge } = usePage();
  const navigateSettings = useNavigationStore((s) => s.navigateSettings);
  const stored = useSettingsStore((s) => s.settings?.dictationHotkey);
  // This build runs on Linux: hotkeys show in their non-macOS form.
  const hotkey = typeof stored === 'string' && stored !== '' ? hotkeyLabel(stored, false) : null;

  const open = (card: WelcomeCard) => {
    if (card.settingsTab !== null) navigateSettings(card.settingsTab);
    else importEntryPoints(bridge?.engine).importFiles();
  };

  return (
    <PageFrame>
      <div data-testid="meetings-empty" className="@container">
        <PageHeader title="Welcome to vorma" />
        <p className="mb-6 max-w-xl text-sm text-ink-2">
          Your recorded meetings will appear here. In the meantime, here are a few other things vorma can do:
        </p>
        <div className="grid grid-cols-1 gap-4 @min-[60rem]:grid-cols-2">
          {welcomeCards(BUILD_FEATURES).map((card) => (
            <FeatureCard
              key={card.id}
              card={card}
              blockedReason={card.id === 'import' ? importBlockedReason : null}
              onOpen={() => open(card)}
              preview={(playing) => previewOf(card, playing, hotkey)}
            />
          ))}
        </div>
      </div>
    </PageFrame>
  );
}

function previewOf(card: WelcomeCard, playing: boolean, hotkey: string | null): ReactNode {
  switch (card.id) {
    case 'dictation':
      return <DictationPreview playing={playing} hotkey={hotkey} />;
    case 'calendar':
      return <CalendarPreview playing={playing} />;
    case 'import':
      return <ImportsPreview playing={playing} />;
    case 'mcp':
      return <McpPreview playing={playing} />;
  }
}

interface FeatureCardProps {
  card: WelcomeCard;
  /** Why the card cannot be used now; null when it can. */
  blockedReason: string | null;
  onOpen(): void;
  preview(playing: boolean): ReactNode;
}

function FeatureCard({ card, blockedReason, onOpen, preview }: FeatureCardProps) {
  const reduced = useReducedMotion();
  // Each pointer entry plays the preview from the beginning; before the first, it shows its end.
  const [entries, setEntries] = useState(0);
  const dimmed = blockedReason !== null;
  const body = (
    <div
      data-testid={`welcome-card-${card.id}`}
      data-dimmed={dimmed}
      onPointerEnter={() => setEntries((n) => n + 1)}
      className={cn(
        'relative flex flex-col overflow-hidden rounded-xl border border-line bg-elevated shadow-sm',
        dimmed ? 'opacity-50' : 'hover:border-line-strong',
      )}
    >
      <div className="px-5 pt-4 pb-3">
        <h2>
          <button
            type="button"
            disabled={dimmed}
            onClick={onOpen}
            className="font-serif text-lg font-medium text-ink after:absolute after:inset-0 after:content-[''] enabled:cursor-pointer disabled:cursor-default"
          >
            {card.title}
          </button>
        </h2>
        <p className="mt-1 text-sm text-ink-2">{card.description}</p>
      </div>
      <div
        aria-hidden="true"
        inert
        data-testid={`welcome-preview-${card.id}`}
        className="pointer-events-none flex h-52 items-center justify-center overflow-hidden bg-sunken px-6"
      >
        <div key={entries} className="w-full max-w-[22rem]">
          {preview(!reduced && entries > 0)}
        </div>
      </div>
    </div>
  );
  if (!dimmed) return body;
  return <Tooltip content={blockedReason || GETTING_READY}>{body}</Tooltip>;
}
