// The Speakers tab's choices, with the hint each one shows, and the system
// channel lock, stored as a participant count: any count above 0 reads as on.
import type { Settings } from '../../../stores/settingsStore';

export type KnownSpeakerSuggestions = 'off' | 'suggestOnly' | 'autoAdd';
export const SUGGESTION_MODES: readonly { value: KnownSpeakerSuggestions; label: string; hint: string }[] = [
  { value: 'off', label: 'Off', hint: "Past speakers aren't considered. Only people you've explicitly added to this meeting count." },
  { value: 'suggestOnly', label: 'Suggest', hint: "When a voice matches, surface the speaker as a suggestion. You confirm before they're added." },
  { value: 'autoAdd', label: 'Automatic', hint: 'When a voice matches, add the speaker as a participant silently. No confirmation step.' },
];

export type AssumeMeOnMic = 'off' | 'onCalls' | 'always';
export const MIC_LOCK_MODES: readonly { value: AssumeMeOnMic; label: string }[] = [
  { value: 'off', label: 'Never' },
  { value: 'onCalls', label: 'On calls' },
  { value: 'always', label: 'Always' },
];

export const locksSystemChannel = (value: unknown) => typeof value === 'number' && value > 0;

export const systemLockPartial = (on: boolean): Settings => ({ autoLockSystemMaxParticipants: on ? 1 : 0 });
