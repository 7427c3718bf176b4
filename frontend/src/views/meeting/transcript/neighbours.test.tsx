import { cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TranscriptLine } from '../types';
import { HistoricalTranscriptPane } from './HistoricalTranscriptPane';
import { LiveTranscriptPane } from './LiveTranscriptPane';
import { paneDetail, segment } from '../testing/fixtures';
import { paneProps } from '../testing/paneProps';
import { renderInPage } from '../testing/meetingPage';
import { giveViewport } from '../testing/viewport';

const palette = vi.hoisted(() => ({ open: vi.fn(), close: vi.fn(), target: null as null | { line: { id: string } } }));
vi.mock('../speakers/palette/useSpeakerPalette', () => ({
  useSpeakerPalette: () => ({ ...palette, assign: () => {}, create: () => {}, rename: () => {}, unassign: () => {} }),
}));

// The candidate store proposes Pat for line "a" only.
vi.mock('../speakers/suggestions/SuggestedSection', () => ({
  useProposedSpeaker: (_meetingId: string, segmentId: string) => (segmentId === 'a' ? { speakerId: 'pat', label: 'Pat' } : null),
  SuggestedSection: () => null,
}));

beforeEach(() => {
  giveViewport();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  palette.open.mockClear();
  palette.close.mockClear();
  palette.target = null;
});

describe('the speaker palette from a line', () => {
  it('opens on the clicked line, anchored to its speaker cell, and leaves noting the tap to the palette', async () => {
    const detail = paneDetail({}, { segments: [segment('a', 'hello', { speakerId: 's1', speakerLabel: 'Ann' })] });
    const fake = renderInPage(<HistoricalTranscriptPane {...paneProps()} />, {}, { detail: detail });
    const cell = screen.getByLabelText('Reassign speaker: Ann');
    fireEvent.click(cell);
    await Promise.resolve();
    expect(palette.open).toHaveBeenCalledTimes(1);
    expect(palette.open).toHaveBeenCalledWith(expect.objectContaining({ id: 'a' }), cell);
    expect(fake.callsOf('db_note_segment_tap')).toEqual([]);
  });

  it('closes by itself when its line leaves the list', () => {
    palette.target = { line: { id: 'gone' } };
    renderInPage(<HistoricalTranscriptPane {...paneProps()} />, {}, { detail: paneDetail({}, { segments: [segment('a', 'hello')] }) });
    expect(palette.close).toHaveBeenCalled();
  });
});

describe('a proposed speaker in the live pane', () => {
  const lines = [
    { ...segment('a', 'who said this'), state: 'committed' },
    { ...segment('b', 'known voice', { speakerId: 'ann', speakerLabel: 'Ann', startTime: 2 }), state: 'committed' },
  ] as TranscriptLine[];

  it('is shown as "maybe" with confirm and dismiss in place of the time, and answers go to the back end', async () => {
    const fake = renderInPage(<LiveTranscriptPane {...paneProps()} lines={lines} committed={lines} pending={[]} />, {}, { detail: paneDetail({ state: 'recording' }) });
    expect(screen.getByText('Pat')).toBeTruthy();
    expect(screen.getAllByLabelText(/^Confirm /)).toHaveLength(1);
    fireEvent.click(screen.getByLabelText('Confirm Pat for this utterance'));
    fireEvent.click(screen.getByLabelText('Dismiss Pat suggestion'));
    await Promise.resolve();
    expect(fake.callsOf('db_accept_candidate')).toEqual([{ meetingId: 'm1', speakerId: 'pat' }]);
    expect(fake.callsOf('db_dismiss_candidate')).toEqual([{ meetingId: 'm1', speakerId: 'pat' }]);
  });
});
