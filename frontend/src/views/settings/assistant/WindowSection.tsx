// The assistant's floating window: when it stays, appears and floats, and
// the voice pack that lets it talk.
import { Button, Switch } from '../../../components/shared';
import { DownloadProgressBar, SettingsRow, SettingsSection } from '../../../components/settings';
import type { Settings } from '../../../stores/settingsStore';
import { usePage } from '../../../windows/PageContext';
import { toastFailure } from '../failures';
import { VOICE_PACK_LABELS, voicePackControl, voicePackSentence, type VoicePackEntry } from './voicePack';

const TOGGLES = [
  { key: 'agentWindowKeepOnScreen', label: 'Keep on screen', hint: 'Stops the assistant leaving the screen between meetings.' },
  {
    key: 'agentWindowBeforeMeetings',
    label: 'Appear before scheduled meetings',
    hint: 'Five minutes before a scheduled meeting with a join link, the assistant comes on screen and shows how long is left.',
  },
  { key: 'agentWindowAlwaysOnTop', label: 'Float above other windows', hint: 'Keeps the assistant visible over the app you are in.' },
] as const;

export interface WindowSectionProps {
  settings: Settings;
  update(partial: Settings): void;
  pack: VoicePackEntry | null;
}

export function WindowSection({ settings, update, pack }: WindowSectionProps) {
  const { bridge } = usePage();
  const control = voicePackControl(pack?.status ?? null);
  const busy = control === 'downloading' || control === 'extracting';
  const retry = () => void bridge?.agent.downloadVoicePack().catch(toastFailure("Couldn't start download"));

  return (
    <SettingsSection title="Window" testId="assistant-window">
      {TOGGLES.map((t) => (
        <SettingsRow
          key={t.key}
          label={t.label}
          hint={t.hint}
          control={<Switch checked={settings[t.key] === true} onChange={(on) => update({ [t.key]: on })} aria-label={t.label} />}
        />
      ))}
      <SettingsRow
        label="Voice pack"
        hint={
          <>
            {voicePackSentence(pack?.zipBytes ?? 0)}
            {busy && pack && (
              <span className="mt-2 block">
                <DownloadProgressBar downloaded={pack.downloadedBytes} total={pack.totalBytes} readout={control === 'downloading'} />
              </span>
            )}
          </>
        }
        control={
          control === 'retry' ? (
            <Button size="sm" onClick={retry}>
              Retry
            </Button>
          ) : control === 'download' ? (
            <Button size="sm" kind="primary" onClick={() => update({ agentVoicePackWanted: true })}>
              Download
            </Button>
          ) : (
            <span className="text-xs text-ink-3" data-testid="voice-pack-state">
              {VOICE_PACK_LABELS[control]}
            </span>
          )
        }
      />
    </SettingsSection>
  );
}
