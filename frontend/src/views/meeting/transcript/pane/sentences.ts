// What a pane says where there is nothing to show yet.
export type PaneKind = 'live' | 'historical';

export function emptyTranscriptText(kind: PaneKind, state: string | undefined): string {
  if (kind === 'live') return "Waiting for speech to come through. It'll appear here as people talk.";
  if (state === 'scheduled') return 'Nothing here yet. Once this recording starts, the transcript will fill in as people talk.';
  return 'No speech was picked up during this recording.';
}

export function noSummaryText(kind: PaneKind, state: string | undefined): string {
  if (kind === 'live') return "You'll be able to summarise this recording once it ends.";
  if (state === 'scheduled') return "You'll be able to summarise this recording after it's been recorded.";
  return 'No summary available for this recording.';
}
