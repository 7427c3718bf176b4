// The Calendar tab's live data: the connected accounts, reloaded on every
// calendar status change (with a counter the open calendar lists follow),
// the conferencing sources, and the platform permission, read on opening
// and checked again whenever the window regains focus.
import { useCallback, useEffect, useRef, useState } from 'react';
import { usePage } from '../../../windows/PageContext';
import { readConnections, type CalendarConnection } from './calendarRules';

export function useCalendarConnections() {
  const { bridge } = usePage();
  const calendar = bridge!.calendar;
  const [connections, setConnections] = useState<CalendarConnection[] | null>(null);
  const [loadError, setLoadError] = useState<unknown>(null);
  const [sources, setSources] = useState<string[]>([]);
  const [refresh, setRefresh] = useState(0);
  const loads = useRef(0);

  const reload = useCallback(() => {
    const mine = ++loads.current;
    calendar.listConnections().then(
      (list) => {
        if (mine !== loads.current) return;
        setConnections(readConnections(list));
        setLoadError(null);
      },
      (error: unknown) => {
        console.error('[CalendarTab] listing connections failed:', error);
        if (mine === loads.current) setLoadError(error);
      },
    );
  }, [calendar]);

  useEffect(() => {
    reload();
    calendar.listConferencingProviders().then(
      (list) => setSources(Array.isArray(list) ? list.filter((s): s is string => typeof s === 'string') : []),
      (error: unknown) => console.error('[CalendarTab] listing conferencing sources failed:', error),
    );
    // Nothing on this desktop depends on the platform permission; it is
    // read so the back end's view of it stays current.
    const logged = (what: string) => (error: unknown) => console.error(`[CalendarTab] ${what} failed:`, error);
    calendar.getPermission().catch(logged('reading the calendar permission'));
    const recheck = () => void calendar.recheckPermission().catch(logged('rechecking the calendar permission'));
    window.addEventListener('focus', recheck);
    const stopStatus = calendar.onStatus(() => {
      setRefresh((n) => n + 1);
      reload();
    });
    return () => {
      loads.current++;
      window.removeEventListener('focus', recheck);
      stopStatus();
    };
  }, [calendar, reload]);

  return { connections, loadError, sources, refresh, reload };
}
