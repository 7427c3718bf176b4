import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, screen } from '@testing-library/react';
import { renderInPage } from '../testing/meetingPage';
import { InsightsTab, figureCards } from './InsightsTab';
import { readMeetingFigures } from './figures';

const review = vi.hoisted(() => vi.fn((_props: Record<string, unknown>) => null));
vi.mock('../speakers/review/SpeakerReviewSection', () => ({ SpeakerReviewSection: review }));

afterEach(() => {
  cleanup();
  review.mockClear();
});

const figures = (over: Record<string, unknown> = {}) => ({
  lengthSeconds: 3900,
  words: 8123,
  wordsPerMinute: 124.6,
  people: 3,
  notMatchedShare: 0.12,
  yourShare: 0.41,
  typical: { lengthSeconds: 1800, yourShare: 0.35 },
  peopleRows: [
    { speakerId: 's1', label: 'Ada', color: 3, words: 4000, turns: 12, averageTurnSeconds: 125, longestTurnSeconds: 120, questions: 4, wordsPerMinute: 130 },
    { speakerId: 's2', label: null, color: null, words: 900, turns: 3, averageTurnSeconds: 20, longestTurnSeconds: 45, questions: 0, wordsPerMinute: null },
  ],
  notMatched: { seconds: 95, utterances: 1, words: 210 },
  ...over,
});

const cardsOf = (value: unknown) => figureCards(readMeetingFigures(value)!).map((c) => [c.label, c.value, c.note]);

describe('meeting figure cards', () => {
  it('formats the four cards with their notes', () => {
    expect(cardsOf(figures())).toEqual([
      ['Length', '1h 05m', 'Typically 30m'],
      ['Words spoken', '8,123', '125 a minute'],
      ['Speakers', '3', '12% not matched'],
      ['Your share', '41%', 'Typically 35%'],
    ]);
  });

  it.each([
    ['the user not matched', { yourShare: null }, ['Your share', 'None', "You weren't matched"]],
    ['no typical values', { typical: null, yourShare: 0.5 }, ['Your share', '50%', null]],
  ])('with %s', (_name, over, card) => {
    expect(cardsOf(figures(over))).toContainEqual(card);
  });

  it.each([[0], [null]])('reads "Everyone matched" when the unmatched share is %s', (share) => {
    expect(cardsOf(figures({ notMatchedShare: share }))[2]).toEqual(['Speakers', '3', 'Everyone matched']);
  });

  it('leaves out the notes it has no value for', () => {
    expect(cardsOf(figures({ typical: { lengthSeconds: null, yourShare: null }, wordsPerMinute: null, lengthSeconds: 45 })).slice(0, 2)).toEqual([
      ['Length', '45s', null],
      ['Words spoken', '8,123', null],
    ]);
  });
});

describe('InsightsTab', () => {
  const show = (answer: () => unknown) => renderInPage(<InsightsTab meetingId="m1" />, { db_fetch_meeting_insights: answer });

  it('draws the people table in the given order, then the not-matched row', async () => {
    const page = show(() => figures());
    const rows = await screen.findAllByRole('row');
    expect(page.calls).toEqual([{ cmd: 'db_fetch_meeting_insights', args: { meetingId: 'm1' } }]);
    expect(rows.map((r) => Array.from(r.querySelectorAll("th, td"), (c) => c.textContent))).toEqual([
      ['Person', 'Words', 'Turns', 'Avg turn', 'Longest', 'Questions', 'Pace'],
      ['AAda', '4,000', '12', '2m 5s', '2m', '4', '130 wpm'],
      ['?Unnamed speaker', '900', '3', '20s', '45s', '0', '—'],
      ['Not matched1m, 1 utterance', '210', '—', '—', '—', '—', '—'],
    ]);
  });

  it('has no not-matched row when everyone was matched', async () => {
    show(() => figures({ notMatched: null, notMatchedShare: null }));
    expect(await screen.findByText('Everyone matched')).toBeTruthy();
    expect(screen.queryByText('Not matched')).toBeNull();
    expect(review.mock.lastCall?.[0]).toEqual({ meetingId: 'm1', hasUnmatchedSpeech: false });
  });

  it('tells the voices review that some speech was not matched', async () => {
    show(() => figures());
    await screen.findByText('Not matched');
    expect(review.mock.lastCall?.[0]).toEqual({ meetingId: 'm1', hasUnmatchedSpeech: true });
  });

  it('says so when nothing was said', async () => {
    show(() => null);
    expect(await screen.findByText('Nothing was said in this meeting.')).toBeTruthy();
  });

  it("shows the build's refusal as it stands while the figures' back end is missing", async () => {
    renderInPage(<InsightsTab meetingId="m1" />);
    const state = await screen.findByTestId('error-state');
    expect(state.dataset.pending).toBe('true');
    expect(state.textContent).toContain('db_fetch_meeting_insights is not available in this build yet');
  });

  it.each([
    ['the figures are refused as missing', undefined],
    ['the figures fail', { db_fetch_meeting_insights: () => Promise.reject('Failed to read insights: disk I/O error') }],
  ])('still draws the voices review when %s', async (_name, answers) => {
    renderInPage(<InsightsTab meetingId="m1" />, answers);
    await screen.findByTestId('error-state');
    expect(review.mock.lastCall?.[0]).toEqual({ meetingId: 'm1', hasUnmatchedSpeech: false });
  });

  it('shows its own sentence for any other failure', async () => {
    show(() => {
      throw 'Failed to read insights: disk I/O error';
    });
    expect(await screen.findByText("Couldn't load this meeting's figures.")).toBeTruthy();
  });
});
