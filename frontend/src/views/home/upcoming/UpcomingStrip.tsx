// The upcoming meetings above the recordings: a sticky "Upcoming" header with
// its settings, the rows (up to the display limit) or one empty-state row.
//
//   <UpcomingStrip state="list" meetings={view.filteredUpcoming} now={now} maybes={maybes} />
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { CalendarDays, Settings2 } from 'lucide-react';
import { MeetingSettingsTrigger } from '../../../components/meetingSettings/MeetingSettingsTrigger';
import { IconButton } from '../../../components/shared/Buttons';
import type { Id } from '../../../query/keys';
import type { MeetingRow, RowSpeaker } from '../../../query/lists';
import { useEngineStore } from '../../../stores/engineStore';
import { useNavigationStore } from '../../../stores/navigationStore';
import { useSettingsStore } from '../../../stores/settingsStore';
import { useLibraryFilters } from '../../library/libraryFilters';
import { meetingSettingsInputs } from '../../meeting/header/meetingSettingsInputs';
import type { MeetingRow as MeetingRecord } from '../../meeting/types';
import type { StripState } from '../pageSelection';
import { RecordingRow } from '../RecordingRow';
import { limitRows, readUpcomingSettings } from './upcomingSettings';
import { UpcomingSettingsPopover } from './UpcomingSettingsPopover';

export interface UpcomingStripProps {
  state: StripState;
  meetings: readonly MeetingRow[];
  now: number;
  maybes?: ReadonlyMap<Id, RowSpeaker[]>;
}

function EmptyRow({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div data-testid="upcoming-empty" className="grid grid-cols-[auto_minmax(0,1fr)] items-center gap-3 px-3 py-2.5">
      <span aria-hidden className="size-2 rounded-full bg-ink-4" />
      <span className="min-w-0">
        <span className="block text-sm font-medium text-ink">{title}</span>
        <span className="flex items-center gap-1 text-xs text-ink-3">{children}</span>
      </span>
    </div>
  );
}

function UpcomingRow({ meeting, now, maybes }: { meeting: MeetingRow; now: number; maybes?: readonly RowSpeaker[] }) {
  const live = useEngineStore((s) => s.isSessionActive && s.activeMeetingId === meeting.id);
  const inputs = meetingSettingsInputs(meeting as unknown as MeetingRecord, live, meeting.state === 'ended');
  // The auto-record switch only for meetings still waiting to start.
  if (live) inputs.skipAutoRecord = null;
  return <RecordingRow meeting={meeting} now={now} maybes={maybes} extraActions={<MeetingSettingsTrigger meeting={inputs} size="sm" />} />;
}

export function UpcomingStrip({ state, meetings, now, maybes }: UpcomingStripProps) {
  const [expanded, setExpanded] = useState(false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const anchor = useRef<HTMLSpanElement | null>(null);
  const limit = useSettingsStore((s) => readUpcomingSettings(s.settings).displayLimit);
  const clearFilters = useLibraryFilters((s) => s.clearAll);
  const closeSettings = useCallback(() => setSettingsOpen(false), []);
  const { shown, hidden } = limitRows(meetings, limit, expanded);

  // A list that shrinks back within the limit collapses by itself.
  const fits = limit === null || meetings.length <= limit;
  useEffect(() => {
    if (expanded && fits) setExpanded(false);
  }, [expanded, fits]);

  return (
    <section data-testid="upcoming-strip" data-state={state} className="mb-2">
      <div className="sticky top-0 z-30 flex items-center gap-1 bg-bg px-3 pb-2 pt-3">
        <h2 className="text-xs font-semibold text-ink-3">Upcoming</h2>
        <span ref={anchor} className="inline-flex">
          <IconButton
            icon={<Settings2 size={13} />}
            label="Upcoming settings"
            size="xs"
            tooltip={settingsOpen ? null : 'Change time range and filters'}
            active={settingsOpen}
            onClick={() => setSettingsOpen((o) => !o)}
          />
        </span>
      </div>
      <UpcomingSettingsPopover anchor={anchor} open={settingsOpen} onClose={closeSettings} />
      {state === 'list' && (
        <>
          {shown.map((m) => (
            <UpcomingRow key={m.id} meeting={m} now={now} maybes={maybes?.get(m.id)} />
          ))}
          {(hidden > 0 || expanded) && (
            <button type="button" className="px-3 py-1.5 text-xs text-ink-3 hover:text-ink" onClick={() => setExpanded((e) => !e)}>
              {expanded ? 'Show less' : `+ ${hidden} more`}
            </button>
          )}
        </>
      )}
      {state === 'no-provider' && (
        <EmptyRow title="Nothing in your upcoming window">
          <button
            type="button"
            className="inline-flex items-center gap-1 text-accent-ink hover:underline"
            onClick={() => useNavigationStore.getState().navigateSettings('Calendar')}
          >
            <CalendarDays size={12} aria-hidden />
            Connect a calendar
          </button>
        </EmptyRow>
      )}
      {state === 'empty' && (
        <EmptyRow title="Nothing in your upcoming window">
          Widen it from the <Settings2 size={12} aria-label="settings" /> above.
        </EmptyRow>
      )}
      {state === 'filtered-out' && (
        <EmptyRow title="Filters are hiding every upcoming meeting">
          <button type="button" className="text-accent-ink hover:underline" onClick={clearFilters}>
            Clear filters
          </button>
        </EmptyRow>
      )}
    </section>
  );
}
