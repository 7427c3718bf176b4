// The main window's first page: the library of recorded meetings by date,
// the upcoming meetings above them, the filters, and a welcome when empty.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { CalendarPlus, FilterX } from 'lucide-react';
import { calendarIntegrationAvailable } from '../../components/calendar/providers';
import { gateText, useRecordGate } from '../../components/health/readiness';
import { Button, IconButton } from '../../components/shared/Buttons';
import { PageHeader } from '../../components/shared/Frame';
import { useNow, usePerfMark } from '../../components/shared/hooks';
import { useNavigationStore } from '../../stores/navigationStore';
import { useSettingsStore } from '../../stores/settingsStore';
import { usePage } from '../../windows/PageContext';
import { DateFilterButton, SpeakerFilterButton, TagFilterButton } from '../library/FilterControls';
import { useLibraryFilterView } from '../library/filterView';
import { useLibraryFilters } from '../library/libraryFilters';
import { WelcomePage } from './welcome/WelcomePage';
import { LibraryList } from './LibraryList';
import { mergeEligibility } from './mergeEligibility';
import { filterNotice, firstViewReady, selectHomePage, upcomingStripState, type PageInputs } from './pageSelection';
import { ScheduleDialog } from './upcoming/ScheduleDialog';
import { UpcomingStrip } from './upcoming/UpcomingStrip';
import { useHomeData, type HomeData } from './useHomeData';

export const CLOCK_MS = 10_000;

function NoMeetingsYet() {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 px-6 py-24 text-center">
      <h1 className="font-serif text-display-sm font-medium text-ink">No meetings yet</h1>
      <p className="max-w-md text-sm text-ink-3">
        Recordings you capture live show up here. Files you brought in live under Imports; move one across from there if
        it was really a meeting.
      </p>
      <Button onClick={() => useNavigationStore.getState().navigateImports()}>Go to imports</Button>
    </div>
  );
}

function Welcome() {
  return <WelcomePage importBlockedReason={gateText(useRecordGate())} />;
}

export function HomeView() {
  const { core, firstView, queries } = usePage();
  const data = useHomeData();
  const calendarAvailable = useMemo(() => calendarIntegrationAvailable(), []);
  const inputs: PageInputs = {
    recordingsLoading: data.recordingsLoading,
    upcomingLoading: data.upcomingLoading,
    calendarAvailable,
    connectionsKnown: data.connectionsKnown,
    recordings: data.recordings.length,
    upcoming: data.upcoming.length,
    importsLoading: data.importsLoading,
    importsExist: data.importsExist,
  };
  // A page without the window's queries (the preview) has nothing to wait for.
  const ready = firstViewReady(inputs) || queries === null;
  useEffect(() => {
    if (ready) firstView.resolve();
  }, [ready, firstView]);
  const sendMark = useCallback(
    (name: string, atEpochMs: number) => core?.call('perf_mark', { name, atEpochMs }) ?? Promise.resolve(),
    [core],
  );
  usePerfMark(sendMark, 'home_meetings', 'home', data.recordingsLoaded);

  const page = selectHomePage(inputs);
  return (
    <div data-testid="home-view" data-page={page} className="h-full">
      {page === 'noMeetings' && <NoMeetingsYet />}
      {page === 'welcome' && <Welcome />}
      {page === 'library' && <LibraryPage data={data} calendarAvailable={calendarAvailable} />}
    </div>
  );
}

function LibraryPage({ data, calendarAvailable }: { data: HomeData; calendarAvailable: boolean }) {
  const now = useNow(CLOCK_MS) / 1000;
  const view = useLibraryFilterView(data.recordings, data.upcoming, now);
  const clearAll = useLibraryFilters((s) => s.clearAll);
  const settingsLoaded = useSettingsStore((s) => s.settings !== null);
  const [scheduling, setScheduling] = useState(false);
  const merge = useMemo(() => mergeEligibility(data.recordings), [data.recordings]);
  const closeSchedule = useCallback(() => setScheduling(false), []);

  const strip = upcomingStripState({
    filteredUpcoming: view.filteredUpcoming.length,
    upcoming: data.upcoming.length,
    calendarAvailable,
    connectionsKnown: data.connectionsKnown,
    connections: data.connections,
  });
  const notice = filterNotice(view.activeKinds, view.visibleCount);

  return (
    <div className="mx-auto w-full max-w-[77.5rem] px-gutter pb-24">
      <PageHeader
        title="Meetings"
        actions={
          <>
            {view.anyActive && <IconButton icon={<FilterX size={15} />} label="Clear all filters" onClick={clearAll} />}
            <SpeakerFilterButton speakers={view.availableSpeakers} />
            <TagFilterButton tags={view.availableTags} />
            <DateFilterButton dates={view.availableDates} />
            <IconButton icon={<CalendarPlus size={15} />} label="Schedule a meeting" onClick={() => setScheduling(true)} />
          </>
        }
      />
      {settingsLoaded && strip && <UpcomingStrip state={strip} meetings={view.filteredUpcoming} now={now} maybes={data.maybes} />}
      {notice && (
        <p data-testid="filter-notice" className="px-3 py-6 text-sm text-ink-3">
          {notice}
        </p>
      )}
      <LibraryList groups={view.groups} now={now} merge={merge} maybes={data.maybes} />
      <ScheduleDialog open={scheduling} onClose={closeSchedule} />
    </div>
  );
}
