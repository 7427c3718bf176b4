// The Meetings tab: how many meetings and how long, their sizes, the user's
// contribution by size, lengths, the apps they ran in and who said what.
import { useState, type ReactNode } from 'react';
import { cn } from '../../../components/shared/cn';
import { countOf, insightCount, insightLength, insightShare } from '../../../format/insights';
import { aboveEqualShare } from '../chartMath';
import { ColumnChart } from '../ColumnChart';
import { appName, FEW_MEETINGS, fewMeetingsNote } from '../figures';
import { PickedMeetings } from '../PickedMeetings';
import { Section } from '../Section';
import { axisLabels, periodLabels, perUnit } from '../series';
import { samePick, type InsightsSnapshot, type MeetingPoint, type Pick, type Selection } from '../snapshot';
import { SeriesCard } from '../SeriesCards';
import { StatCard } from '../StatCard';
import { DensityChart } from './DensityChart';
import {
  contributionAside,
  contributionPlot,
  LENGTH_TICKS,
  lengthDetail,
  sizeBandRows,
  typicalLengthNote,
  typicalSize,
  typicalSizeNote,
} from './meetingTexts';
import { ScatterChart } from './ScatterChart';
import { SpreadChart } from './SpreadChart';

export function MeetingsTab({ snapshot: s }: { snapshot: InsightsSnapshot }) {
  const [pick, setPick] = useState<Pick | null>(null);
  const choose = (next: Pick) => setPick(samePick(pick, next) ? null : next);
  const pickedIn = (...kinds: Selection['kind'][]) =>
    pick && kinds.includes(pick.selection.kind) ? <PickedMeetings range={s.range} pick={pick} onClear={() => setPick(null)} /> : null;
  const isPicked = (selection: Selection) => pick !== null && JSON.stringify(pick.selection) === JSON.stringify(selection);
  const labels = periodLabels(s);
  const { length, size, lengthDensity } = s.distributions;
  const enough = s.pointTotal >= FEW_MEETINGS;
  const sized = typicalSize(size);
  const withContribution = s.points.filter((p): p is MeetingPoint & { contribution: number } => p.contribution !== null);
  const plot = contributionPlot(withContribution);
  const aside = contributionAside(s.points.length, s.pointTotal);
  const bands = sizeBandRows(s.meetings.sizeBands);
  const bandMax = Math.max(1, ...bands.map((b) => b.count));

  return (
    <div className="flex flex-col gap-4" data-testid="insights-meetings">
      <div className="grid grid-cols-2 gap-3 lg:grid-cols-4">
        <SeriesCard snapshot={s} figure="meetingCount" />
        <SeriesCard snapshot={s} figure="meetingSeconds" />
        <StatCard
          label="Typical length"
          value={length ? insightLength(length.p50) : 'None'}
          range={s.range}
          chart={enough && length ? <SpreadChart spread={length} min={0} max={Math.max(7200, length.p90)} /> : undefined}
          note={enough && length ? typicalLengthNote(length) : null}
        />
        <StatCard
          label="Typical size"
          value={sized.value}
          unit={sized.unit}
          range={s.range}
          chart={enough && size ? <SpreadChart spread={size} min={1} max={Math.max(12, size.p90)} /> : undefined}
          note={enough && size ? typicalSizeNote(size) : null}
        />
      </div>

      <Section title="Time in meetings" aside={perUnit(s)}>
        <ColumnChart
          height={128}
          testId="meeting-columns"
          labels={axisLabels(s)}
          columns={s.series.map((e, i) => {
            const selection: Selection = { kind: 'period', key: e.key };
            return {
              value: e.meetingSeconds,
              future: e.future,
              tip: e.future ? `${labels[i]} · still to come` : `${labels[i]} · ${insightLength(e.meetingSeconds)}`,
              picked: isPicked(selection),
              onPick: e.meetingCount > 0 ? () => choose({ selection, title: labels[i]! }) : undefined,
            };
          })}
        />
        {pickedIn('period')}
      </Section>

      <div className="grid gap-4 lg:grid-cols-2">
        <Section title="Meeting size" aside="by how many spoke">
          <ul className="flex flex-col gap-1" data-testid="size-bands">
            {bands.map((b) => {
              const selection: Selection = { kind: 'sizeBand', band: b.band };
              return (
                <li key={b.band}>
                  <button
                    type="button"
                    disabled={b.count === 0}
                    aria-pressed={isPicked(selection)}
                    className={cn('flex w-full items-center gap-3 rounded px-1 py-1 text-left text-xs hover:bg-hover disabled:opacity-50 disabled:hover:bg-transparent', isPicked(selection) && 'ring-2 ring-ink')}
                    onClick={() => choose({ selection, title: b.name })}
                  >
                    <span className="w-28 shrink-0 text-ink-2">{b.name}</span>
                    <span className="h-2 flex-1 rounded-full bg-sunken">
                      <span className="block h-full rounded-full bg-accent" style={{ width: `${(b.count / bandMax) * 100}%` }} />
                    </span>
                    <span className="w-24 shrink-0 text-right text-ink-3">{countOf(b.count, 'meeting')}</span>
                  </button>
                </li>
              );
            })}
          </ul>
          {pickedIn('sizeBand')}
        </Section>

        <Section title="Your contribution" aside={aside}>
          {withContribution.length >= FEW_MEETINGS ? (
            <>
              <ScatterChart
                fromTwo
                max={plot.max}
                yTicks={plot.ticks}
                label="How much of each meeting was you, by how many spoke"
                curve={(p) => 1 / p}
                dots={withContribution.map((p) => ({
                  ...p,
                  value: p.contribution,
                  highlighted: aboveEqualShare(p.contribution, p.people),
                  detail: `${insightShare(p.contribution)}, ${countOf(p.people, 'person', 'people')}`,
                }))}
              />
              <Legend>
                <Swatch className="bg-accent" />
                more than an equal share ({insightCount(plot.above)})
                <Swatch className="ml-3 bg-ink-4" />
                less ({insightCount(plot.below)})
                <Swatch className="ml-3 border-t border-dashed border-ink-3" line />= equal contribution
              </Legend>
            </>
          ) : (
            <Few count={withContribution.length} />
          )}
        </Section>

        <Section title="Length and size" aside={aside}>
          {enough && length ? (
            <>
              <ScatterChart
                fromTwo={false}
                max={120}
                yTicks={LENGTH_TICKS}
                label="Each meeting by how many spoke and how long it ran"
                guide={length.p50 / 60}
                dots={s.points
                  .filter((p) => p.people > 0)
                  .map((p) => ({ ...p, value: (p.endedAt - p.startedAt) / 60, highlighted: true, detail: lengthDetail(p) }))}
              />
              <Legend>
                <Swatch className="border-t border-dashed border-ink-3" line />
                typical length
              </Legend>
            </>
          ) : (
            <Few count={s.points.length} />
          )}
        </Section>

        <Section title="How long they run" aside={enough && length ? `line: typical ${insightLength(length.p50)}` : undefined}>
          {enough && length ? (
            <>
              <DensityChart values={lengthDensity} length={length} />
              <p className="text-xs text-ink-3">
                Shaded: the middle half, {insightLength(length.p25)} to {insightLength(length.p75)}.
              </p>
            </>
          ) : (
            <Few count={s.pointTotal} />
          )}
        </Section>

        <Section title="Where you meet">
          <div className="flex flex-wrap gap-2">
            {s.meetings.apps.slice(0, 5).map((a) => {
              const selection: Selection = { kind: 'app', app: a.app };
              return (
                <button
                  key={a.app ?? 'unknown'}
                  type="button"
                  aria-pressed={isPicked(selection)}
                  className={cn('inline-flex items-center gap-2 rounded-md border border-line px-2.5 py-1 text-xs hover:bg-hover', isPicked(selection) && 'ring-2 ring-ink')}
                  onClick={() => choose({ selection, title: appName(a.app) })}
                >
                  <span className="text-ink">{appName(a.app)}</span>
                  <span className="text-ink-3">{insightCount(a.count)}</span>
                </button>
              );
            })}
          </div>
          {pickedIn('app')}
        </Section>

        <Section title="Who said it">
          <p>
            <span className="font-serif text-display-sm text-ink">{s.totals.matchedShare === null ? 'None' : insightShare(s.totals.matchedShare)}</span>
            <span className="ml-2 text-sm text-ink-3">matched to a person</span>
          </p>
          <ul className="flex flex-col divide-y divide-line text-sm">
            <li>
              <button
                type="button"
                disabled={!(s.totals.unassignedSeconds > 0)}
                aria-pressed={isPicked({ kind: 'mostUnmatched' })}
                className="flex w-full items-center justify-between py-2 text-left hover:bg-hover disabled:hover:bg-transparent"
                onClick={() => choose({ selection: { kind: 'mostUnmatched' }, title: 'Most speech not matched' })}
              >
                <span className="text-ink-3">Not matched</span>
                <span className="text-ink">{insightLength(s.totals.unassignedSeconds)}</span>
              </button>
            </li>
            <li className="flex items-center justify-between py-2">
              <span className="text-ink-3">Questions you asked</span>
              <span className="text-ink">{insightCount(s.totals.questionsAsked)}</span>
            </li>
          </ul>
          {pickedIn('mostUnmatched')}
        </Section>
      </div>
    </div>
  );
}

function Few({ count }: { count: number }) {
  return <p className="py-6 text-center text-sm text-ink-3">{fewMeetingsNote(count)}</p>;
}

function Legend({ children }: { children: ReactNode }) {
  return <p className="flex flex-wrap items-center gap-1.5 text-xs text-ink-3">{children}</p>;
}

function Swatch({ className, line = false }: { className?: string; line?: boolean }) {
  return <span aria-hidden className={cn(line ? 'inline-block w-4' : 'inline-block size-2 rounded-full', className)} />;
}
