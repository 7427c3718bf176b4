import { act, cleanup, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SummaryTabProps, SummaryTabState } from '../summary/SummaryTab';
import { HistoricalTranscriptPane } from './HistoricalTranscriptPane';
import { paneDetail, segment } from '../testing/fixtures';
import { paneProps } from '../testing/paneProps';
import { renderInPage } from '../testing/meetingPage';

// The summary tab reports its state; the pane's toolbar button follows it.
const tab = vi.hoisted(() => ({ props: null as SummaryTabProps | null }));
vi.mock('../summary/SummaryTab', () => ({
  SummaryTab: (props: SummaryTabProps) => {
    tab.props = props;
    return null;
  },
}));
vi.mock('../summary/useSummaryModel', () => ({
  useSummaryModel: () => ({ usable: true, profile: { name: 'Local' }, recipe: { profileId: null, promptId: null } }),
}));

afterEach(() => {
  cleanup();
  tab.props = null;
});

describe('the toolbar summary button', () => {
  it.each<[string, SummaryTabState, { label: string; disabled: boolean }]>([
    ['loading', { phase: 'loading', complete: false, loaded: false }, { label: 'Generate summary', disabled: true }],
    ['empty', { phase: 'empty', complete: false, loaded: true }, { label: 'Generate summary', disabled: false }],
    ['complete', { phase: 'saved', complete: true, loaded: true }, { label: 'Regenerate', disabled: false }],
    ['streaming', { phase: 'streaming', complete: true, loaded: true, busy: true }, { label: 'Regenerate', disabled: true }],
  ])('while the summary is %s', async (_name, state, expected) => {
    renderInPage(<HistoricalTranscriptPane {...paneProps('summary')} />, {}, { detail: paneDetail({}, { segments: [segment('a', 'hello')] }) });
    await vi.waitFor(() => expect(tab.props).not.toBeNull());
    act(() => tab.props!.onStateChange(state));
    const button = screen.getByLabelText(expected.label) as HTMLButtonElement;
    expect(button.disabled).toBe(expected.disabled);
  });
});
