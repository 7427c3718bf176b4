// The user's own speaker, shared by every speaker view of the page: filled at
// boot and kept current by the speaker events.
//   const me = useUserSpeakerStore((s) => s.userSpeaker);
import { create } from 'zustand';
import { isRecord, listenQuietly, singleStart, str, type Backend } from '../../../../stores/backend';

export interface UserSpeaker {
  id: string;
  label: string | null;
  color: number | string | null;
}

export interface UserSpeakerState {
  userSpeaker: UserSpeaker | null;
  loaded: boolean;
}

export const useUserSpeakerStore = create<UserSpeakerState>()(() => ({ userSpeaker: null, loaded: false }));

export function readUserSpeaker(value: unknown): UserSpeaker | null {
  if (!isRecord(value)) return null;
  const id = str(value.id);
  if (!id) return null;
  const color = typeof value.color === 'number' || typeof value.color === 'string' ? value.color : null;
  return { id, label: str(value.label), color };
}

const start = singleStart('initUserSpeakerStore');

/** Resolves once the first answer (or its failure) is in, so boot may wait for `loaded`. */
export function initUserSpeakerStore(b: Backend): Promise<void> {
  start();
  const refresh = () =>
    b.invoke('db_get_user_speaker').then(
      (value) => useUserSpeakerStore.setState({ userSpeaker: readUserSpeaker(value), loaded: true }),
      (error: unknown) => {
        console.error('[userSpeakerStore] refresh failed:', error);
        useUserSpeakerStore.setState({ loaded: true });
      },
    );
  void listenQuietly(b, 'speaker:user-updated', () => void refresh());
  void listenQuietly(b, 'speaker:renamed', (p) => {
    const mine = useUserSpeakerStore.getState().userSpeaker;
    if (mine && isRecord(p) && p.speakerId === mine.id) void refresh();
  });
  void listenQuietly(b, 'speaker:color_updated', (p) => {
    const mine = useUserSpeakerStore.getState().userSpeaker;
    if (!mine || !isRecord(p) || p.speakerId !== mine.id) return;
    const color = typeof p.color === 'number' || typeof p.color === 'string' ? p.color : null;
    useUserSpeakerStore.setState({ userSpeaker: { ...mine, color } });
  });
  return refresh();
}
