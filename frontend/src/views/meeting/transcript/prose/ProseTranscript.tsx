// The transcript read as interleaved prose with a gutter of times and faces.
import type { TranscriptLayoutProps } from '../layout';

export function ProseTranscript(_props: TranscriptLayoutProps) {
  return null;
}
