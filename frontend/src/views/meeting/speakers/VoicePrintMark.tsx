// The small mark beside a person who lacks a voice print, or whose print was
// learned in this meeting.
import { AlertTriangle, AudioWaveform, HelpCircle, MicOff } from 'lucide-react';
import { Tooltip } from '../../../components/shared';

export type VoiceMarkKind = 'learned' | 'ask' | 'warn' | 'muted';

export const VOICE_MARK_TEXT: Record<VoiceMarkKind, { tooltip: string; name: string }> = {
  warn: {
    tooltip: 'No voice print yet, so this locked channel may attribute their speech to someone else.',
    name: 'No voice print yet',
  },
  ask: { tooltip: 'No voice print yet. Answer the question above to give them their lines.', name: 'No voice print yet' },
  muted: {
    tooltip: "No voice print yet. vorma can't recognise them by voice until you add one.",
    name: 'No voice print yet',
  },
  learned: {
    tooltip: "vorma learned this person's voice during this meeting. It can recognise them from now on.",
    name: 'Voice print learned this meeting',
  },
};

export const SEED_TEXT = {
  teaches: 'Long enough to teach vorma their voice. Assigning adds a reference.',
  tooShort: 'Too short to teach a voice (needs 7s).',
};

export function VoicePrintMark({ kind, seed }: { kind: VoiceMarkKind; seed?: 'teaches' | 'tooShort' }) {
  const text = VOICE_MARK_TEXT[kind];
  const tooltip = seed ? SEED_TEXT[seed] : text.tooltip;
  const icon =
    kind === 'learned' ? (
      <AudioWaveform size={12} className="text-good" />
    ) : kind === 'warn' ? (
      <AlertTriangle size={12} className="text-warn" />
    ) : kind === 'ask' ? (
      <HelpCircle size={12} className="text-warn" />
    ) : (
      <MicOff size={12} className="text-ink-4" />
    );
  return (
    <Tooltip content={tooltip}>
      <span role="img" aria-label={text.name} className="inline-flex items-center gap-1">
        {icon}
        {seed === 'teaches' && <span className="text-2xs text-good">learns voice</span>}
      </span>
    </Tooltip>
  );
}
