// What each question shows while it is the active row (the summaries step has
// its own module).
import { useEffect, useRef, useState } from 'react';
import { Check, Mic, MicOff, Speaker, VolumeX } from 'lucide-react';
import { errorText } from '../../bridge/pending';
import { Button, ErrorState, SegmentedControl, cn } from '../../components/shared';
import { addToast } from '../../stores/toastStore';
import type { Behaviour } from './answers';
import { NAME_LIMIT } from './facts';
import type { Language, LanguageChoice } from './languages';
import { isGranted, permissionsText, type PermissionState } from './permissions';
import type { Onboarding } from './useOnboarding';

function PermissionRow({
  label,
  detail,
  state,
  icons,
  onAllow,
  onOpenSettings,
}: {
  label: string;
  detail: string;
  state: PermissionState;
  icons: { on: typeof Mic; off: typeof MicOff };
  onAllow(): void;
  onOpenSettings(): void;
}) {
  // The check pops only when the permission turns granted while the view is open.
  const before = useRef(state);
  const [popped, setPopped] = useState(false);
  useEffect(() => {
    if (state === 'authorized' && before.current !== 'authorized') setPopped(true);
    before.current = state;
  }, [state]);
  const Icon = state === 'denied' ? icons.off : icons.on;
  return (
    <div className="flex items-center gap-3 py-2" data-testid="permission-row" data-state={state}>
      <Icon aria-hidden size={18} className={isGranted(state) ? 'text-good' : 'text-ink-3'} />
      <div className="min-w-0 flex-1">
        <p className="text-sm font-medium text-ink">{label}</p>
        <p className="text-xs text-ink-3">{detail}</p>
      </div>
      {state === 'unknown' && (
        <Button size="sm" onClick={onAllow}>
          Allow
        </Button>
      )}
      {state === 'authorized' && (
        <span className="inline-flex items-center gap-1 text-xs text-good">
          <Check aria-hidden size={14} className={cn(popped && 'check-pop')} />
          Granted
        </span>
      )}
      {state === 'denied' && (
        <button type="button" className="text-xs text-accent-ink underline" onClick={onOpenSettings}>
          Open settings
        </button>
      )}
    </div>
  );
}

const logged = (what: string) => (error: unknown) => console.error(`[OnboardingView] ${what} failed:`, error);

/** A settings page that did not open is told as a notice naming what was asked for. */
const notOpened = (what: string) => (error: unknown) => {
  logged(`opening the ${what} settings`)(error);
  addToast('error', `Couldn't open the ${what} settings`, errorText(error));
};

export function PermissionsStep({ flow }: { flow: Onboarding }) {
  const { states, error, grantedAtFirstCheck } = flow.permissions;
  if (!states) return <ErrorState error={error ?? undefined} title="Couldn't check your audio permissions" />;
  const permissions = flow.bridge?.permissions;
  return (
    <div>
      <p className="mb-2 text-sm text-ink-2">{permissionsText(grantedAtFirstCheck)}</p>
      <PermissionRow
        label="Microphone"
        detail="Your voice during calls."
        state={states.microphone}
        icons={{ on: Mic, off: MicOff }}
        onAllow={() => permissions?.requestMicAccess().catch(logged('asking for the microphone'))}
        onOpenSettings={() => permissions?.openMicSettings().catch(notOpened('microphone'))}
      />
      <PermissionRow
        label="System audio"
        detail="Everyone else on the call."
        state={states.systemAudio}
        icons={{ on: Speaker, off: VolumeX }}
        onAllow={() => permissions?.requestSystemAudioAccess().catch(logged('asking for system audio'))}
        onOpenSettings={() => permissions?.openSystemAudioSettings().catch(notOpened('system audio'))}
      />
    </div>
  );
}

export function LanguageStep({
  language,
  choices,
  onChange,
}: {
  language: Language;
  choices: readonly LanguageChoice[];
  onChange(language: Language): void;
}) {
  const chosen = choices.find((c) => c.language === language);
  return (
    <div>
      <SegmentedControl fullWidth value={language} options={choices.map((c) => ({ value: c.language, label: c.label }))} onChange={onChange} />
      {chosen && <p className="mt-2 text-sm text-ink-2">{chosen.description}</p>}
    </div>
  );
}

const RECORDING_CHOICES: readonly { value: Behaviour; label: string; description: string }[] = [
  { value: 'record', label: 'Automatically', description: 'vorma watches for video-call apps and starts recording on its own.' },
  { value: 'ask', label: 'Ask first', description: 'vorma asks before it records.' },
  { value: 'off', label: 'Only when I say so', description: 'Nothing records until you start a recording yourself.' },
];

export function DetectionStep({ behaviour, onChange }: { behaviour: Behaviour | null; onChange(b: Behaviour): void }) {
  const chosen = RECORDING_CHOICES.find((c) => c.value === behaviour);
  return (
    <div>
      {/* No value matches while the apps are set differently, so no choice is marked. */}
      <SegmentedControl<Behaviour | 'mixed'>
        fullWidth
        value={behaviour ?? 'mixed'}
        options={RECORDING_CHOICES}
        onChange={(value) => value !== 'mixed' && onChange(value)}
      />
      {chosen && <p className="mt-2 text-sm text-ink-2">{chosen.description}</p>}
    </div>
  );
}

export function NameStep({ name, onChange, onSubmit }: { name: string; onChange(v: string): void; onSubmit(): void }) {
  return (
    <div>
      <input
        type="text"
        aria-label="Your name"
        placeholder="Your name"
        value={name}
        maxLength={NAME_LIMIT}
        autoFocus
        autoCapitalize="words"
        autoCorrect="off"
        spellCheck={false}
        className="h-9 w-full rounded-md border border-line bg-elevated px-3 text-sm text-ink placeholder:text-ink-4 focus:border-line-strong focus:outline-none"
        onChange={(e) => onChange(e.target.value)}
        onBlur={() => onChange(name.trim())}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && name.trim() !== '') {
            e.preventDefault();
            onSubmit();
          }
        }}
      />
      <p className="mt-2 text-xs text-ink-3">Your name stays on this computer. You can change it any time.</p>
    </div>
  );
}

const SPEAKER_TIPS = [
  'New voices appear as Unassigned. Click one to name the person.',
  'vorma may save a voice print and recognise them in later meetings.',
  'Name people early, and fix mistakes as you spot them.',
];

export function SpeakersStep() {
  return (
    <div className="text-sm text-ink-2">
      <p className="mb-2">vorma learns voices from you, one name at a time.</p>
      <ol className="mb-2 list-decimal space-y-1 pl-5">
        {SPEAKER_TIPS.map((tip) => (
          <li key={tip}>{tip}</li>
        ))}
      </ol>
      <p className="font-semibold text-ink">Voice prints are only ever stored on this computer.</p>
    </div>
  );
}

export function CompleteText({ name }: { name: string }) {
  const trimmed = name.trim();
  return (
    <div className="pb-2">
      <h2 className="text-xl font-semibold text-ink">{trimmed ? `You're all set, ${trimmed}.` : "You're all set."}</h2>
      <p className="mt-1 text-sm text-ink-2">Change anything here, or later in settings.</p>
    </div>
  );
}
