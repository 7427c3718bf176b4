// The Overview tab: the four stat cards, the week grid, the circle of people,
// everything the user said, the period's records and the days one by one.
import { useState } from 'react';
import { countOf, insightCount } from '../../../format/insights';
import { DayColumns } from '../days/DayColumns';
import { DayHeatMap } from '../days/DayHeatMap';
import { keyDate, weekdayDayMonth } from '../dates';
import { appName, outsideNote, weekAside } from '../figures';
import { PickedMeetings } from '../PickedMeetings';
import { Section } from '../Section';
import { samePick, type InsightsSnapshot, type Pick } from '../snapshot';
import { CircleChart } from './CircleChart';
import { OverviewCards } from './OverviewCards';
import { Records } from './Records';
import { WeekGrid } from './WeekGrid';

/** "1,200 in meetings" and "300 dictated, mostly into Slack and Notes". */
export function everythingSaid(s: InsightsSnapshot) {
  const apps = [...s.dictation.apps].sort((a, b) => b.words - a.words).slice(0, 2).map((a) => appName(a.app));
  const total = s.totals.yourWords + s.totals.dictationWords;
  return {
    total: insightCount(total),
    meetingShare: total > 0 ? s.totals.yourWords / total : 0,
    meetings: `${insightCount(s.totals.yourWords)} in meetings`,
    dictated: `${insightCount(s.totals.dictationWords)} dictated${apps.length > 0 ? `, mostly into ${apps.join(' and ')}` : ''}`,
  };
}

export function OverviewTab({ snapshot: s }: { snapshot: InsightsSnapshot }) {
  const [slotPick, setSlotPick] = useState<Pick | null>(null);
  const [dayPick, setDayPick] = useState<Pick | null>(null);
  const toggle = (set: (p: Pick | null) => void, current: Pick | null) => (pick: Pick) => set(samePick(current, pick) ? null : pick);
  const pickDay = (date: string) =>
    toggle(setDayPick, dayPick)({ selection: { kind: 'day', date }, title: weekdayDayMonth(keyDate(date)) });
  const pickedDay = dayPick?.selection.kind === 'day' ? dayPick.selection.date : null;
  const said = everythingSaid(s);
  const outside = outsideNote(s.week.outside);
  const dayWords = s.unit === 'day' && pickedDay ? (s.series.find((e) => e.key === pickedDay)?.dictationWords ?? 0) : 0;
  return (
    <div className="flex flex-col gap-4" data-testid="insights-overview">
      <OverviewCards snapshot={s} />
      <div className="grid gap-4 lg:grid-cols-2">
        <Section title="Your week" aside={weekAside(s.week.busiest)}>
          <WeekGrid counts={s.week.counts} picked={slotPick} onPick={toggle(setSlotPick, slotPick)} />
          {outside && <p className="text-xs text-ink-3">{outside}</p>}
          {slotPick && <PickedMeetings range={s.range} pick={slotPick} onClear={() => setSlotPick(null)} />}
        </Section>
        <Section title="Your circle" aside="who meets with whom">
          {s.circle.people.length === 0 ? (
            <p className="py-8 text-center text-sm text-ink-3">Nobody you know spoke in your meetings in this range.</p>
          ) : (
            <CircleChart snapshot={s} />
          )}
        </Section>
      </div>
      <Section title="Everything you said">
        <p>
          <span className="font-serif text-display-sm text-ink">{said.total}</span>
          <span className="ml-1 text-sm text-ink-3">words</span>
        </p>
        <div className="flex h-2 overflow-hidden rounded-full bg-sunken" aria-hidden>
          <div className="bg-accent" style={{ width: `${said.meetingShare * 100}%` }} />
          <div className="flex-1 bg-ink-2" />
        </div>
        <p className="text-xs text-ink-2">
          {said.meetings} · {said.dictated}
        </p>
      </Section>
      <Section title="Records in this range">
        <Records records={s.records} onPickDay={pickDay} />
      </Section>
      <Section
        title="Day by day"
        aside={`${countOf(s.totals.meetingCount, 'meeting')}${s.scheduled.length > 0 ? ` · ${insightCount(s.scheduled.length)} still to come` : ''}`}
      >
        {s.unit === 'month' ? (
          <DayHeatMap snapshot={s} pickedDay={pickedDay} onPickDay={pickDay} />
        ) : (
          <DayColumns snapshot={s} pickedDay={pickedDay} onPickDay={pickDay} />
        )}
        {dayPick && (
          <PickedMeetings
            range={s.range}
            pick={dayPick}
            onClear={() => setDayPick(null)}
            extraRow={
              dayWords > 0 ? (
                <li className="flex items-center gap-3 px-1 py-1 text-xs">
                  <span className="w-24 shrink-0 text-ink-3">Dictated</span>
                  <span className="flex-1 text-ink">{countOf(dayWords, 'word')}</span>
                </li>
              ) : undefined
            }
          />
        )}
      </Section>
    </div>
  );
}
