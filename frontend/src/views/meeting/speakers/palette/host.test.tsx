import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import type { TranscriptLine } from '../../types';
import { detailOf } from '../../testing/fixtures';
import { meetingPage, settle } from '../../testing/meetingPage';
import { SpeakerPaletteHost } from './SpeakerPaletteHost';
import { useSpeakerPalette } from './useSpeakerPalette';

afterEach(cleanup);

const line = {
  id: 'seg1', source: 'mic', text: 'Morning all', startTime: 0, endTime: 2, speakerId: null, speakerColor: null,
  assignmentKind: null, confidence: null, runnerUp: null, wordTimings: null,
} as TranscriptLine;

function Pane({ target }: { target: TranscriptLine }) {
  const palette = useSpeakerPalette('m1');
  const { open } = palette;
  useEffect(() => open(target, null), [open, target]);
  return <SpeakerPaletteHost palette={palette} />;
}

describe('the palette of a transcript line', () => {
  it('notes the tap, ranks the line, and assigns the pick through the bridge', async () => {
    const r = meetingPage({
      db_find_speakers: [{ id: 'ada', label: 'Ada', color: 1 }],
      db_rank_speakers_for_segment: { speakers: [{ speakerId: 'roster-only', distance: 0.1 }], basis: 'references', removedSpeakerIds: [] },
    });
    const detail = detailOf({ speakers: [{ id: 'roster-only', label: 'Rosa', color: 4 }] });
    render(r.wrap(<Pane target={line} />, detail));
    await act(settle);
    expect(r.callsOf('db_note_segment_tap')).toEqual([{ segmentId: 'seg1' }]);
    expect(r.callsOf('db_rank_speakers_for_segment')).toEqual([{ segmentId: 'seg1' }]);
    await screen.findByRole('option', { name: 'Ada' });
    // Someone on the roster but not yet in the speaker list still shows, first as the closest voice.
    expect(screen.getAllByRole('option').map((o) => o.getAttribute('aria-label'))).toEqual(['Rosa', 'Ada']);
    fireEvent.keyDown(screen.getByRole('textbox'), { key: 'Enter' });
    await act(settle);
    expect(r.callsOf('db_reassign_segment_speaker')).toEqual([{ segmentId: 'seg1', speakerId: 'roster-only' }]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
