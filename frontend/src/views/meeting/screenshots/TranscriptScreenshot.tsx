// A screenshot as an item of the transcript's timeline.
import type { Screenshot } from '../types';

export function TranscriptScreenshot(_props: { screenshot: Screenshot; meetingStart: number | null }) {
  return null;
}
