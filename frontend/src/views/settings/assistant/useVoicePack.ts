// The voice pack's download entry, read once and kept current from
// `download:progress`. The shared download store keeps only each pack's
// status; this row also needs its sizes.
//   const pack = useVoicePack();   // null until the state is known
import { useEffect, useState } from 'react';
import { usePage } from '../../../windows/PageContext';
import { readVoicePack, type VoicePackEntry } from './voicePack';

export function useVoicePack(): VoicePackEntry | null {
  const { core } = usePage();
  const [entry, setEntry] = useState<VoicePackEntry | null>(null);
  useEffect(() => {
    if (!core) return;
    let alive = true;
    let eventSeen = false;
    const stop = core.listen('download:progress', (state) => {
      eventSeen = true;
      setEntry(readVoicePack(state));
    });
    core.call('download_get_state').then(
      (state) => alive && !eventSeen && setEntry(readVoicePack(state)),
      (error: unknown) => console.error('[AssistantTab] download state failed:', error),
    );
    return () => {
      alive = false;
      stop();
    };
  }, [core]);
  return entry;
}
