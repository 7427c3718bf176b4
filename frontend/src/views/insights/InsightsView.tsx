// The statistics of the user's meetings, dictation and the people they meet,
// for a chosen period. Every number comes precomputed from the insights
// snapshot; the view formats and draws them.
//   <InsightsView />
import { isPendingCommand } from '../../bridge/pending';
import { Button } from '../../components/shared/Buttons';
import { cn } from '../../components/shared/cn';
import { ErrorState } from '../../components/shared/ErrorState';
import { PageFrame, PageHeader, Spinner } from '../../components/shared/Frame';
import { countOf } from '../../format/insights';
import { useSettingsStore } from '../../stores/settingsStore';
import { DictationTab } from './dictation/DictationTab';
import { rangeDescription } from './figures';
import { MeetingsTab } from './meetings/MeetingsTab';
import { OverviewTab } from './overview/OverviewTab';
import { PeopleTab } from './people/PeopleTab';
import { PeriodPicker } from './PeriodPicker';
import { readRange, readTab, type InsightsTab } from './periods';
import { useInsightsSnapshot, type InsightsSnapshot } from './snapshot';

const TAB_NAMES: { tab: InsightsTab; name: string }[] = [
  { tab: 'overview', name: 'Overview' },
  { tab: 'dictation', name: 'Dictation' },
  { tab: 'meetings', name: 'Meetings' },
  { tab: 'people', name: 'People' },
];

export function InsightsView() {
  const range = readRange(useSettingsStore((s) => s.settings?.insightsRange));
  const tab = readTab(useSettingsStore((s) => s.settings?.insightsTab));
  const update = useSettingsStore((s) => s.update);
  const query = useInsightsSnapshot(range);
  const snapshot = query.data;

  if (snapshot?.empty) return <EmptyInsights />;
  return (
    <PageFrame>
      <div data-testid="view-insights" className="flex flex-col gap-4">
        <PageHeader
          title="Insights"
          actions={
            snapshot && (
              <>
                <span className="text-xs text-ink-3">{rangeDescription(snapshot.range, snapshot.start, snapshot.end)}</span>
                <PeriodPicker range={range} onPick={(insightsRange) => update({ insightsRange })} />
              </>
            )
          }
        />
        {!snapshot && query.isError ? (
          <ErrorState
            error={query.error}
            title="Couldn't load your numbers"
            message={isPendingCommand(query.error) ? undefined : ''}
            action={
              <Button size="sm" onClick={() => void query.refetch()}>
                Try again
              </Button>
            }
          />
        ) : !snapshot ? (
          <div className="flex justify-center py-16">
            <Spinner />
          </div>
        ) : (
          <>
            <div className="flex items-center justify-between gap-4 border-b border-line">
              <div role="tablist" aria-label="Insights" className="flex gap-1">
                {TAB_NAMES.map(({ tab: id, name }) => (
                  <button
                    key={id}
                    type="button"
                    role="tab"
                    aria-selected={id === tab}
                    className={cn(
                      '-mb-px border-b-2 px-3 py-2 text-sm',
                      id === tab ? 'border-ink font-medium text-ink' : 'border-transparent text-ink-3 hover:text-ink',
                    )}
                    onClick={() => update({ insightsTab: id })}
                  >
                    {name}
                  </button>
                ))}
              </div>
              {snapshot.counting > 0 && (
                <span className="text-xs text-ink-3">Still counting {countOf(snapshot.counting, 'meeting')}</span>
              )}
            </div>
            {/* Keyed by the period: a new period starts the tabs' picks afresh. */}
            <TabContent key={range} tab={tab} snapshot={snapshot} />
          </>
        )}
      </div>
    </PageFrame>
  );
}

function TabContent({ tab, snapshot }: { tab: InsightsTab; snapshot: InsightsSnapshot }) {
  if (tab === 'dictation') return <DictationTab snapshot={snapshot} />;
  if (tab === 'meetings') return <MeetingsTab snapshot={snapshot} />;
  if (tab === 'people') return <PeopleTab snapshot={snapshot} />;
  return <OverviewTab snapshot={snapshot} />;
}

function EmptyInsights() {
  return (
    <PageFrame>
      <div data-testid="view-insights" className="flex flex-col items-center gap-2 py-24 text-center">
        <h1 className="font-serif text-display-sm text-ink">No insights yet</h1>
        <p className="text-sm text-ink-2">Record a meeting or dictate something and your numbers will show up here.</p>
        <p className="text-xs text-ink-3">All statistics are calculated and stored on this device.</p>
      </div>
    </PageFrame>
  );
}
