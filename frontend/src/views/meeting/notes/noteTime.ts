// A note's time as the transcript shows times: the wall clock when the
// meeting has a start, else the offset into the recording.
import { meetingClock, offset } from '../../../format/durations';

export function noteTime(seconds: number, meetingStart: number | null): string {
  return meetingStart === null ? offset(seconds) : meetingClock(meetingStart, seconds);
}
