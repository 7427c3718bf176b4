// The calendars of one expanded account: each with a switch that decides
// whether its events are synced, and a refresh from the provider.
import { useEffect, useRef, useState } from 'react';
import { Badge, Button, Spinner, Switch, cn } from '../../../components/shared';
import { usePage } from '../../../windows/PageContext';
import { mergeSelection, readCalendars, type ConnectionCalendar } from './calendarRules';
import { failureText } from './failureText';

export function ConnectionCalendars({ connectionId, refresh }: { connectionId: string; refresh: number }) {
  const { bridge } = usePage();
  const calendar = bridge!.calendar;
  const [calendars, setCalendars] = useState<ConnectionCalendar[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [toggling, setToggling] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const alive = useRef(true);
  // Set again on every mount: a development remount runs the cleanup once before the real mount.
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const take = (list: unknown) => {
    if (alive.current) setCalendars((shown) => mergeSelection(readCalendars(list), shown));
  };

  const load = () =>
    calendar.listConnectionCalendars(connectionId).then(take, (e: unknown) => {
      if (alive.current) setError(failureText(e, "Couldn't load calendars."));
    });

  const refreshFromProvider = () => {
    setRefreshing(true);
    return calendar
      .refreshConnectionCalendars(connectionId)
      .then((list) => {
        take(list);
        if (alive.current) setError(null);
      }, (e: unknown) => {
        if (alive.current) setError(failureText(e, "Couldn't refresh calendars."));
      })
      .finally(() => alive.current && setRefreshing(false));
  };

  // Opened: the stored list at once, and the provider's list once.
  useEffect(() => {
    void load().then(refreshFromProvider);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- once per opening
  }, [connectionId]);

  // Every calendar status change reloads the stored list.
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    void load();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- follows the refresh counter only
  }, [refresh]);

  const toggle = (c: ConnectionCalendar, selected: boolean) => {
    const set = (value: boolean) =>
      setCalendars((list) => list?.map((x) => (x.calendarId === c.calendarId ? { ...x, isSelected: value } : x)) ?? list);
    set(selected);
    setToggling(true);
    calendar
      .setCalendarSelected(connectionId, c.calendarId, selected)
      .catch((e: unknown) => {
        console.error('[CalendarTab] selecting a calendar failed:', e);
        if (alive.current) set(!selected);
      })
      .finally(() => alive.current && setToggling(false));
  };

  if (calendars === null)
    return <div className="px-4 pb-3 pl-9 text-xs text-ink-3">{error ?? 'Loading calendars…'}</div>;

  const noneSelected = calendars.length > 0 && !calendars.some((c) => c.isSelected);
  return (
    <div data-testid={`calendars-${connectionId}`} className="pb-2">
      {calendars.length === 0 ? (
        <div className="px-4 py-2 pl-9 text-xs text-ink-3">{error ?? 'No calendars found for this account.'}</div>
      ) : (
        calendars.map((c) => {
          const label = c.label ?? c.calendarId;
          return (
            <div key={c.calendarId} className="flex items-center justify-between gap-3 px-4 py-1.5 pl-9">
              <div className="flex min-w-0 items-center gap-2 text-sm text-ink">
                <span className="truncate">{label}</span>
                {c.isPrimary && <Badge>Primary</Badge>}
              </div>
              <Switch checked={c.isSelected} disabled={toggling} onChange={(v) => toggle(c, v)} aria-label={`Sync ${label}`} />
            </div>
          );
        })
      )}
      <div className="flex items-center justify-between gap-3 px-4 pt-1.5 pl-9">
        <div className={cn('text-xs', noneSelected ? 'text-warn-ink' : 'text-rec-ink')}>
          {noneSelected
            ? "No calendars selected. vorma won't sync any events from this account until you pick at least one."
            : calendars.length > 0 && error}
        </div>
        <Button kind="ghost" size="sm" aria-label="Refresh calendar list" disabled={refreshing} onClick={() => void refreshFromProvider()}>
          {refreshing ? (
            <>
              <Spinner size={12} /> Refreshing…
            </>
          ) : (
            'Refresh'
          )}
        </Button>
      </div>
    </div>
  );
}
