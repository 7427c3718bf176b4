// The side column of a profile: the speaker's eight latest meetings, each
// with the other people in it.
import { shortDate, time } from '../../../format/dates';
import { useNavigationStore } from '../../../stores/navigationStore';
import { SpeakerAvatar } from '../../meeting/speakers/SpeakerAvatar';
import type { ProfileMeeting } from './detail';

export const RECENT_MEETINGS = 8;

export const recentMeetings = (meetings: readonly ProfileMeeting[]) => [...meetings].sort((a, b) => b.date - a.date).slice(0, RECENT_MEETINGS);

export function RecentMeetings({ meetings }: { meetings: ProfileMeeting[] }) {
  const { selectMeeting, selectSpeaker } = useNavigationStore.getState();
  return (
    <aside className="w-full shrink-0 lg:w-72">
      <h2 className="mb-2 text-sm font-medium text-ink">Recent meetings</h2>
      <ul className="flex flex-col gap-1">
        {recentMeetings(meetings).map((m) => (
          <li key={m.meetingId} className="flex items-center gap-2 rounded-md px-2 py-1.5 hover:bg-hover">
            <button type="button" className="min-w-0 flex-1 text-left" onClick={() => selectMeeting(m.meetingId)}>
              <span className="block truncate text-sm text-ink">{m.title ?? 'Untitled meeting'}</span>
              <span className="block text-xs text-ink-3">{`${shortDate(m.date)} · ${time(m.date)}`}</span>
            </button>
            <span className="flex -space-x-1">
              {m.others.slice(0, 3).map((o) => (
                <button key={o.id} type="button" aria-label={o.label ?? 'Unnamed speaker'} onClick={() => selectSpeaker(o.id)}>
                  <SpeakerAvatar speaker={o} size={20} />
                </button>
              ))}
            </span>
          </li>
        ))}
      </ul>
    </aside>
  );
}
