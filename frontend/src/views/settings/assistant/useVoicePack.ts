// The voice pack's entry in the shared download state, with its sizes.
//   const pack = useVoicePack();   // null until the state is known
import { useDownloadStore } from '../../../components/health/downloads';
import { readVoicePack, type VoicePackEntry } from './voicePack';

export const useVoicePack = (): VoicePackEntry | null => useDownloadStore((s) => (s.state ? readVoicePack(s.state.models) : null));
