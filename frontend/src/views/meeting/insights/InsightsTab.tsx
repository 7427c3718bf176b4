// The insights tab of an ended meeting: four figure cards, who spoke how
// much, then the review of the meeting's voices. The back end computes every
// number; this tab only formats them.
import { useQuery } from '@tanstack/react-query';
import { isPendingCommand } from '../../../bridge/pending';
import { Avatar } from '../../../components/shared/Avatar';
import { ErrorState } from '../../../components/shared/ErrorState';
import { countOf, insightCount, insightLength, insightShare, turnLength } from '../../../format/insights';
import { usePage } from '../../../windows/PageContext';
import { meetingQueries } from '../queries';
import { SpeakerReviewSection } from '../speakers/review/SpeakerReviewSection';
import type { Id } from '../types';
import { readMeetingFigures, type MeetingFigures } from './figures';

export function InsightsTab({ meetingId }: { meetingId: Id }) {
  const { bridge } = usePage();
  const query = useQuery({
    ...meetingQueries(bridge!).insights(meetingId),
    select: readMeetingFigures,
    enabled: bridge !== null,
  });
  if (query.isError) {
    return isPendingCommand(query.error) ? (
      <ErrorState error={query.error} />
    ) : (
      <ErrorState message="Couldn't load this meeting's figures." />
    );
  }
  if (query.isPending) return null;
  const figures = query.data;
  if (!figures) return <p className="px-6 py-10 text-center text-sm text-ink-3">Nothing was said in this meeting.</p>;
  return (
    <div className="@container mx-auto flex w-full max-w-3xl flex-col gap-6 px-6 py-6">
      <FigureCards figures={figures} />
      <PeopleTable figures={figures} />
      <SpeakerReviewSection meetingId={meetingId} hasUnmatchedSpeech={figures.notMatched !== null} />
    </div>
  );
}

interface Card {
  label: string;
  value: string;
  note: string | null;
}

export function figureCards(f: MeetingFigures): Card[] {
  const typicalLength = f.typical?.lengthSeconds ?? null;
  const typicalShare = f.typical?.yourShare ?? null;
  return [
    { label: 'Length', value: insightLength(f.lengthSeconds), note: typicalLength === null ? null : `Typically ${insightLength(typicalLength)}` },
    {
      label: 'Words spoken',
      value: insightCount(f.words),
      note: f.wordsPerMinute === null ? null : `${insightCount(f.wordsPerMinute)} a minute`,
    },
    {
      label: 'Speakers',
      value: insightCount(f.people),
      note: f.notMatchedShare ? `${insightShare(f.notMatchedShare)} not matched` : 'Everyone matched',
    },
    {
      label: 'Your share',
      value: f.yourShare === null ? 'None' : insightShare(f.yourShare),
      note:
        f.yourShare === null ? "You weren't matched" : typicalShare === null ? null : `Typically ${insightShare(typicalShare)}`,
    },
  ];
}

function FigureCards({ figures }: { figures: MeetingFigures }) {
  return (
    <div className="grid grid-cols-2 gap-3 @[38rem]:grid-cols-4">
      {figureCards(figures).map((card) => (
        <section key={card.label} aria-label={card.label} className="rounded-lg border border-line bg-bg px-4 py-3">
          <h3 className="text-xs font-medium text-ink-3">{card.label}</h3>
          <p className="mt-1 text-xl font-semibold text-ink tabular-nums">{card.value}</p>
          {card.note && <p className="mt-0.5 text-xs text-ink-3">{card.note}</p>}
        </section>
      ))}
    </div>
  );
}

const HEADERS = ['Person', 'Words', 'Turns', 'Avg turn', 'Longest', 'Questions', 'Pace'];
const DASH = '—';

function PeopleTable({ figures }: { figures: MeetingFigures }) {
  const nm = figures.notMatched;
  return (
    <table className="w-full text-sm">
      <thead>
        <tr className="border-b border-line text-left text-xs text-ink-3">
          {HEADERS.map((h, i) => (
            <th key={h} scope="col" className={i === 0 ? 'py-2 font-medium' : 'py-2 text-right font-medium'}>
              {h}
            </th>
          ))}
        </tr>
      </thead>
      <tbody className="tabular-nums">
        {figures.peopleRows.map((row) => {
          const label = row.label?.trim() || 'Unnamed speaker';
          return (
            <tr key={row.speakerId} className="border-b border-line">
              <th scope="row" className="py-2 text-left font-normal">
                <span className="flex items-center gap-2">
                  <Avatar speaker={{ id: row.speakerId, label: row.label, color: row.color }} size={20} />
                  <span className="truncate text-ink">{label}</span>
                </span>
              </th>
              <Cell>{insightCount(row.words)}</Cell>
              <Cell>{insightCount(row.turns)}</Cell>
              <Cell>{turnLength(row.averageTurnSeconds)}</Cell>
              <Cell>{turnLength(row.longestTurnSeconds)}</Cell>
              <Cell>{insightCount(row.questions)}</Cell>
              <Cell>{row.wordsPerMinute === null ? DASH : `${insightCount(row.wordsPerMinute)} wpm`}</Cell>
            </tr>
          );
        })}
        {nm && (
          <tr className="border-b border-line">
            <th scope="row" className="py-2 text-left font-normal">
              <span className="flex items-center gap-2">
                <span aria-hidden className="inline-block size-5 shrink-0 rounded-full bg-sunken ring-1 ring-line" />
                <span className="flex flex-col">
                  <span className="text-ink">Not matched</span>
                  <span className="text-xs text-ink-3">
                    {insightLength(nm.seconds)}, {countOf(nm.utterances, 'utterance')}
                  </span>
                </span>
              </span>
            </th>
            <Cell>{insightCount(nm.words)}</Cell>
            {[1, 2, 3, 4, 5].map((i) => (
              <Cell key={i}>{DASH}</Cell>
            ))}
          </tr>
        )}
      </tbody>
    </table>
  );
}

function Cell({ children }: { children: React.ReactNode }) {
  return <td className="py-2 text-right text-ink-2">{children}</td>;
}
