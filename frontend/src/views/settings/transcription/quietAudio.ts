// "Ignore very quiet audio": the voice activity floor, −54 dBFS as an RMS level.
import type { Settings } from '../../../stores/settingsStore';

export const QUIET_AUDIO_FLOOR = 10 ** (-54 / 20);

export const ignoresQuietAudio = (vadMinRms: unknown) => typeof vadMinRms === 'number' && vadMinRms > 0;

export const quietAudioPartial = (on: boolean): Settings => ({ vadMinRms: on ? QUIET_AUDIO_FLOOR : 0 });
