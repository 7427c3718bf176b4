import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { useToastStore } from '../../../stores/toastStore';
import { flush, refusal, renderInPage } from '../../meeting/testing/meetingPage';
import { durationReadout, nextCursor, readActivityPage, rowParts, type ActivityRow } from './activity';
import { ActivityList } from './ActivityList';

afterEach(() => {
  cleanup();
  useToastStore.setState({ toasts: [] });
});

const row = (id: number, over: Record<string, unknown> = {}) => ({
  id,
  startedAt: 2_000_000 - id,
  kind: 'llm',
  what: `Summarised “Weekly ${id}”`,
  why: 'You asked for it',
  durationMs: 950,
  outcome: 'ok',
  details: null,
  provider: 'ollama',
  model: 'llama3.2',
  dataFlow: 'local',
  contextTokens: null,
  clientName: null,
  clientVersion: null,
  meetingTitle: null,
  ...over,
});
const rows = (n: number, from = 1) => Array.from({ length: n }, (_, i) => row(from + i));

describe('activity paging', () => {
  it.each([
    ['a full page of 100 continues after its last row', 100, { cursorStartedAt: 2_000_000 - 100, cursorId: 100 }],
    ['a page of 99 ends the list', 99, undefined],
    ['an empty page ends the list', 0, undefined],
  ])('%s', (_name, n, expected) => {
    expect(nextCursor(readActivityPage(rows(n)))).toEqual(expected);
  });

  it('counts a full answer as full even when a malformed entry was left out', () => {
    const answer = [...rows(99), { id: 'bad' }];
    const page = readActivityPage(answer);
    expect(page).toHaveLength(99);
    expect(nextCursor(page, answer.length)).toEqual({ cursorStartedAt: 2_000_000 - 99, cursorId: 99 });
  });
});

describe('activity row texts', () => {
  it.each([
    [950, '950ms'],
    [0, '0ms'],
    [999, '999ms'],
    [1000, '1.0s'],
    [1240, '1.2s'],
    [61_250, '61.3s'],
  ])('a duration of %i ms reads %s', (ms, text) => {
    expect(durationReadout(ms)).toBe(text);
  });

  const read = (over: Record<string, unknown>) => readActivityPage([row(1, over)])[0] as ActivityRow;

  it.each([
    ['a local model row', {}, ['You asked for it', 'ollama llama3.2', 'On this computer', '950ms']],
    [
      'an external model row with its context',
      { dataFlow: 'external', provider: 'openAi', model: null, durationMs: 1240, contextTokens: 12345 },
      ['You asked for it', 'openAi', 'Sent to the provider', '1.2s', '12,345 token context'],
    ],
    ['a hosted data flow is not shown', { dataFlow: 'hosted' }, ['You asked for it', 'ollama llama3.2', '950ms']],
    [
      'a connector row shows its meeting and client, not the model',
      { kind: 'mcp', why: 'Requested through the connector', meetingTitle: 'Weekly', clientName: 'Claude', clientVersion: '1.2' },
      ['Requested through the connector', 'Weekly', 'Claude 1.2', '950ms'],
    ],
    ['an empty why is left out', { why: '', provider: null, model: null }, ['On this computer', '950ms']],
  ])('%s', (_name, over, parts) => {
    expect(rowParts(read(over), 'en-US')).toEqual(parts);
  });
});

describe('ActivityList', () => {
  it('offers "Show older" after exactly 100 rows; an empty next page ends the list', async () => {
    const page = renderInPage(<ActivityList kind="llm" />, {
      activity_list: (args) => (args.cursorId === null ? rows(100) : []),
    });
    expect(screen.getByText('Loading')).toBeTruthy();
    await act(flush);
    expect(screen.getAllByTestId('activity-row')).toHaveLength(100);
    fireEvent.click(screen.getByText('Show older'));
    await act(flush);
    expect(page.callsOf('activity_list')).toEqual([
      { kind: 'llm', cursorStartedAt: null, cursorId: null },
      { kind: 'llm', cursorStartedAt: 2_000_000 - 100, cursorId: 100 },
    ]);
    expect(screen.queryByText('Show older')).toBeNull();
    expect(screen.getAllByTestId('activity-row')).toHaveLength(100);
  });

  it('shows the outcome and the details on demand', async () => {
    renderInPage(<ActivityList kind="llm" />, {
      activity_list: [row(1, { outcome: 'error', details: '{"a":1}' }), row(2, { outcome: 'cancelled' })],
    });
    await act(flush);
    expect(screen.getByText('Failed')).toBeTruthy();
    expect(screen.getByText('Did not finish')).toBeTruthy();
    expect(screen.queryByText('{"a":1}')).toBeNull();
    fireEvent.click(screen.getByText('Details'));
    expect(screen.getByText('{"a":1}')).toBeTruthy();
    fireEvent.click(screen.getByText('Hide details'));
    expect(screen.queryByText('{"a":1}')).toBeNull();
  });

  it('clears after asking, and reloads the list', async () => {
    let stored = rows(2);
    const page = renderInPage(<ActivityList kind="mcp" />, {
      activity_list: () => stored.map((r) => ({ ...r, kind: 'mcp' })),
      activity_clear: () => {
        stored = [];
        return null;
      },
    });
    await act(flush);
    expect(screen.queryByText('Recent activity')).toBeNull();
    fireEvent.click(screen.getByText('Clear'));
    expect(screen.getByText('This deletes every connector row kept here.')).toBeTruthy();
    fireEvent.click(screen.getByText('Cancel'));
    expect(page.callsOf('activity_clear')).toEqual([]);
    fireEvent.click(screen.getByText('Clear'));
    fireEvent.click(screen.getByText('Clear it'));
    await act(flush);
    expect(page.callsOf('activity_clear')).toEqual([{ kind: 'mcp' }]);
    expect(screen.getByText('Nothing yet. Anything a connected app asks for will show up here.')).toBeTruthy();
  });

  it('toasts a failed clear and keeps the rows', async () => {
    renderInPage(<ActivityList kind="llm" />, { activity_list: rows(1), activity_clear: refusal('disk I/O error') });
    await act(flush);
    fireEvent.click(screen.getByText('Clear'));
    fireEvent.click(screen.getByText('Clear it'));
    await act(flush);
    expect(useToastStore.getState().toasts.map((t) => [t.title, t.message])).toEqual([["Couldn't clear activity", 'disk I/O error']]);
    expect(screen.getAllByTestId('activity-row')).toHaveLength(1);
  });
});
