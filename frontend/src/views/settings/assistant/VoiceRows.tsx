// The assistant's voices: one row with a play button, or a list to choose
// from. Hidden while there are none; reloaded when the voice pack's status
// changes; one preview at a time.
//   <VoiceRows packStatus={pack?.status ?? null} choose={(voice) => patch({ voice })} />
import { useCallback, useEffect, useState } from 'react';
import { Check } from 'lucide-react';
import { Button, ErrorState } from '../../../components/shared';
import { SettingsRow, SettingsStackedRow } from '../../../components/settings';
import { errorText, isPendingCommand } from '../../../bridge/pending';
import { isRecord, str } from '../../../stores/backend';
import { usePage } from '../../../windows/PageContext';

interface Voice {
  name: string;
  label: string;
  chosen: boolean;
}

function readVoices(value: unknown): Voice[] {
  return (Array.isArray(value) ? value : [])
    .filter(isRecord)
    .map((v) => ({ name: str(v.name) ?? '', label: str(v.label) ?? str(v.name) ?? '', chosen: v.chosen === true }))
    .filter((v) => v.name !== '');
}

type Listing = { kind: 'loading' } | { kind: 'hidden' } | { kind: 'pending'; error: unknown } | { kind: 'voices'; voices: Voice[] };

const HINT = 'The voice the assistant speaks its answers in.';

export interface VoiceRowsProps {
  packStatus: string | null;
  /** Patches the identity's voice; rejects with the refusal. */
  choose(voice: string): Promise<unknown>;
}

export function VoiceRows({ packStatus, choose }: VoiceRowsProps) {
  const { bridge } = usePage();
  const [listing, setListing] = useState<Listing>({ kind: 'loading' });
  const [preview, setPreview] = useState<{ voice: string; playing: boolean } | null>(null);
  const [message, setMessage] = useState<string | null>(null);

  const load = useCallback(() => {
    if (!bridge) return;
    bridge.agent.voices().then(
      (value) => setListing({ kind: 'voices', voices: readVoices(value) }),
      (error: unknown) => {
        console.error('[AssistantTab] voices failed:', error);
        // A build without voices says so; any other failure hides the rows.
        setListing(isPendingCommand(error) ? { kind: 'pending', error } : { kind: 'hidden' });
      },
    );
  }, [bridge]);
  useEffect(load, [load, packStatus]);

  useEffect(() => {
    if (!bridge) return;
    return bridge.agent.onVoicePreviewStarted((voice) =>
      setPreview((p) => (p && p.voice === voice ? { voice: p.voice, playing: true } : p)),
    );
  }, [bridge]);

  if (listing.kind === 'pending')
    return (
      <SettingsStackedRow label="Voice" hint={HINT} testId="assistant-voices">
        <ErrorState error={listing.error} className="py-2!" />
      </SettingsStackedRow>
    );
  if (listing.kind !== 'voices' || listing.voices.length === 0) return null;

  const play = (voice: string) => {
    if (!bridge || preview) return;
    setMessage(null);
    setPreview({ voice, playing: false });
    bridge.agent.previewVoice(voice).then(
      () => setPreview(null),
      (error: unknown) => {
        setPreview(null);
        setMessage(errorText(error));
      },
    );
  };
  const pick = (voice: string) => {
    setMessage(null);
    choose(voice).then(load, (error: unknown) => setMessage(errorText(error)));
  };
  const playButton = (voice: Voice) => {
    const mine = preview?.voice === voice.name;
    return (
      <Button size="sm" kind="ghost" disabled={preview !== null} aria-label={`Play ${voice.label}`} onClick={() => play(voice.name)}>
        {mine ? (preview?.playing ? 'Playing' : 'Loading') : 'Play'}
      </Button>
    );
  };
  const { voices } = listing;
  const note = message && <p className="px-4 pb-3 text-xs text-rec-ink">{message}</p>;

  if (voices.length === 1) {
    const [only] = voices as [Voice];
    return (
      <div data-testid="assistant-voices">
        <SettingsRow label="Voice" hint={HINT} control={<>{<span className="text-sm text-ink-2">{only.label}</span>}{playButton(only)}</>} />
        {note}
      </div>
    );
  }
  return (
    <div data-testid="assistant-voices">
      <SettingsRow label="Voice" hint={HINT} />
      <div className="max-h-[18rem] overflow-y-auto">
        {voices.map((voice) => (
          <SettingsRow
            key={voice.name}
            nested
            label={voice.label}
            control={
              <>
                {playButton(voice)}
                {voice.chosen ? (
                  <span className="inline-flex items-center gap-1 text-xs text-ink-2">
                    <Check size={13} aria-hidden />
                    Chosen
                  </span>
                ) : (
                  <Button size="sm" onClick={() => pick(voice.name)}>
                    Choose
                  </Button>
                )}
              </>
            }
          />
        ))}
      </div>
      {note}
    </div>
  );
}
