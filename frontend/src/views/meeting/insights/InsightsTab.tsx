// The insights tab of an ended meeting: its figures.
import type { Id } from '../types';

export function InsightsTab(_props: { meetingId: Id }) {
  return null;
}
